/*
 * Turns the JSON body of a Messages call into a MessagesRequest and holds the id, base64, effort
 * and token-count helpers around it. parse_messages_request owns the parsed document and passes
 * its sections to helpers that move strings out of it, so a member has to be inspected before it
 * is taken. Most malformed pieces fall back to defaults or are dropped, while unreadable JSON and
 * message content of an unusable type end in an error. Block ids go through restore_tool_id on the
 * way in, but tool_use_ids keeps the raw form. count_tokens_reply runs the same parser and feeds
 * its result to estimate_tokens.
 */
#include "gateway/request.hpp"

#include <array>

#include "gateway/events.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

using base::Json;

// A character's position is its 6-bit value: 'A' is 0, 'a' is 26, '0' is 52. base64url_decode
// builds its reverse table from this order, so reordering the string breaks decoding.
constexpr std::string_view kB64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An empty string passes too, so safe_tool_id tests for emptiness first.
bool all_id_chars(std::string_view s) {
    for (char c : s)
        if (!is_id_char(c)) return false;
    return true;
}

// Lossy decoding replaces malformed sequences, so its result equals the input exactly when nothing
// had to be replaced.
bool is_utf8(std::string_view s) { return base::utf8_lossy(s) == s; }

// A null pointer or a non-string value reads as an empty string. The text is moved out, so the
// same member can't be read a second time.
std::string take_string(Json* v) {
    if (!v || !v->is_string()) return {};
    return std::move(v->get_ref<std::string&>());
}

// Gives a pointer into the object, or null when the key is absent or the value isn't an object, so
// callers need no object check first.
Json* member(Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool is_type(const Json& object, std::string_view type) {
    const Json* t = base::find_key(object, "type");
    return t && t->is_string() && t->get_ref<const std::string&>() == type;
}

// Accepts non-negative integers of either signedness; -1, 1024.0 and "1024" give nullopt, which
// reads like an absent field. The sign is tested before the cast, which would otherwise turn -1
// into a huge count.
std::optional<std::uint64_t> as_u64(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

std::optional<double> as_number(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// Moving variant of content_text for the parser, which owns its document.
std::string take_content_text(Json* value, std::string_view separator) {
    if (!value) return {};
    if (value->is_string()) return take_string(value);
    // Arrays go through the copying reader because their parts have to be joined into a new string
    // anyway.
    return content_text(*value, separator);
}

// Nullopt makes parse_messages drop the block: non-objects, unknown types and images without a
// usable source. A missing string inside a known block becomes empty instead.
std::optional<ContentBlock> parse_block(Json& el) {
    if (!el.is_object()) return std::nullopt;
    Json* type = member(el, "type");
    if (!type || !type->is_string()) return std::nullopt;
    // The reference stays valid because the branches below move from other members and leave
    // "type" alone.
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "text") return block::Text{take_string(member(el, "text"))};
    if (t == "image") {
        Json* source = member(el, "source");
        if (!source) return std::nullopt;
        auto image = parse_image_source(*source);
        if (!image) return std::nullopt;
        return block::Image{std::move(*image)};
    }
    if (t == "document") {
        Json* source = member(el, "source");
        // Inline text documents become ordinary text. Other documents shrink to a note such as
        // "[attachment application/pdf]", without their data.
        if (source && source->is_object() && is_type(*source, "text")) return block::Text{take_string(member(*source, "data"))};
        std::string media;
        if (source) media = take_string(member(*source, "media_type"));
        return block::Text{"[attachment " + media + "]"};
    }
    if (t == "tool_use") {
        block::ToolUse use;
        use.id = restore_tool_id(take_string(member(el, "id")));
        use.name = take_string(member(el, "name"));
        Json* input = member(el, "input");
        // A missing or null input becomes an empty object, so the field holds JSON text in either
        // case.
        use.input = (!input || input->is_null()) ? std::string("{}") : base::to_json(*input);
        return use;
    }
    if (t == "tool_result") {
        block::ToolResult result;
        Json* content = member(el, "content");
        if (content && content->is_array()) {
            // Images are collected separately because content_text skips image parts.
            for (Json& part : *content) {
                if (!part.is_object() || !is_type(part, "image")) continue;
                if (Json* source = member(part, "source"))
                    if (auto image = parse_image_source(*source)) result.images.push_back(std::move(*image));
            }
        }
        result.tool_use_id = restore_tool_id(take_string(member(el, "tool_use_id")));
        result.content = take_content_text(content, "\n");
        Json* err = member(el, "is_error");
        result.is_error = err && err->is_boolean() && err->get<bool>();
        return result;
    }
    if (t == "thinking") {
        return block::Thinking{take_string(member(el, "thinking")), take_string(member(el, "signature"))};
    }
    return std::nullopt;
}

// Adds one message per element, so positions match the client's list: a non-object element gives
// an empty user message, and null or missing content gives an empty one with its role. A number,
// boolean or object as content fails the whole request.
base::Result<void> parse_messages(Json& list, MessagesRequest& req) {
    if (!list.is_array()) return {};
    req.messages.reserve(list.size());
    for (Json& el : list) {
        RequestMessage msg;
        if (!el.is_object()) {
            req.messages.push_back(std::move(msg));
            continue;
        }
        Json* content = member(el, "content");
        if (content && content->is_array()) {
            // The ids are gathered before parse_block moves the id strings out of these same
            // parts. They are stored unrestored, and a missing id is recorded as an empty string.
            for (const Json& part : *content) {
                if (!part.is_object() || !is_type(part, "tool_use")) continue;
                const Json* id = base::find_key(part, "id");
                req.tool_use_ids.insert(id && id->is_string() ? id->get<std::string>() : std::string());
            }
        }
        Json* role = member(el, "role");
        if (role && role->is_string() && role->get_ref<const std::string&>() == "assistant") msg.role = Role::Assistant;
        if (!content || content->is_null()) {
        } else if (content->is_string()) {
            // An empty string adds no block, whereas an empty text part inside an array is kept as
            // one.
            if (!content->get_ref<const std::string&>().empty()) msg.content.push_back(block::Text{take_string(content)});
        } else if (content->is_array()) {
            msg.content.reserve(content->size());
            for (Json& part : *content)
                if (auto b = parse_block(part)) msg.content.push_back(std::move(*b));
        } else {
            return base::fail(std::string("invalid message content"));
        }
        req.messages.push_back(std::move(msg));
    }
    return {};
}

void parse_tools(Json& list, MessagesRequest& req) {
    if (!list.is_array()) return;
    for (Json& el : list) {
        if (!el.is_object()) continue;
        Json* type = member(el, "type");
        Json* schema = member(el, "input_schema");
        if (type && type->is_string()) {
            const std::string& t = type->get_ref<const std::string&>();
            // A tool with a type other than "custom" is kept only if it brings an input_schema. An
            // empty type counts as no type.
            if (!t.empty() && t != "custom" && !schema) continue;
        }
        Json* name = member(el, "name");
        if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
        if (name->get_ref<const std::string&>() == "DeferredToolPlaceholder") continue;
        ToolDef tool;
        tool.name = take_string(name);
        // The schema is moved out of the document; a tool without one gets the bare object schema.
        tool.input_schema = schema ? std::move(*schema) : Json::object({{"type", "object"}});
        tool.description = take_string(member(el, "description"));
        req.tools.push_back(std::move(tool));
    }
}

// An unknown type leaves tool_choice unset, yet the parallel flag is still read. When that flag is
// false or absent, parallel_tool_calls stays empty rather than becoming true.
void parse_tool_choice(Json& choice, MessagesRequest& req) {
    if (!choice.is_object()) return;
    Json* type = member(choice, "type");
    if (type && type->is_string()) {
        const std::string& t = type->get_ref<const std::string&>();
        if (t == "auto") req.tool_choice = ToolChoice{ToolChoice::Kind::Auto, {}};
        else if (t == "none") req.tool_choice = ToolChoice{ToolChoice::Kind::None, {}};
        else if (t == "any") req.tool_choice = ToolChoice{ToolChoice::Kind::Any, {}};
        else if (t == "tool") req.tool_choice = ToolChoice{ToolChoice::Kind::Tool, take_string(member(choice, "name"))};
    }
    Json* dis = member(choice, "disable_parallel_tool_use");
    if (dis && dis->is_boolean() && dis->get<bool>()) req.parallel_tool_calls = false;
}

// Takes root as well because output_config sits beside "thinking", not inside it. Any type but
// "enabled" or "adaptive" returns early, so output_config then has no influence on effort.
void parse_thinking(Json& root, Json& thinking, MessagesRequest& req) {
    if (!thinking.is_object()) return;
    Json* type = member(thinking, "type");
    if (!type || !type->is_string()) return;
    const std::string& t = type->get_ref<const std::string&>();
    if (t != "enabled" && t != "adaptive") return;
    req.thinking_enabled = true;
    Json* budget = member(thinking, "budget_tokens");
    if (budget && (budget->is_number_unsigned() || budget->is_number_integer())) {
        // A zero or negative budget leaves effort unset, though thinking stays enabled.
        bool positive = budget->is_number_unsigned() ? budget->get<std::uint64_t>() > 0 : budget->get<std::int64_t>() > 0;
        if (positive) {
            std::uint64_t b = as_u64(budget).value_or(0);
            // The bounds are inclusive: 4096 gives low, 4097 medium, 12001 high and 24001 xhigh.
            if (b <= 4096) req.effort = "low";
            else if (b <= 12000) req.effort = "medium";
            else if (b <= 24000) req.effort = "high";
            else req.effort = "xhigh";
        }
    }
    // The explicit word is read last so that it overrides the budget: budget 2000 with effort
    // "high" ends as high. An unrecognised word leaves the budget's choice standing.
    if (Json* config = member(root, "output_config"))
        if (Json* effort = member(*config, "effort"); effort && effort->is_string())
            if (auto word = normalize_effort(effort->get_ref<const std::string&>())) req.effort = std::move(*word);
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
    // Built once, on the first call. The value -1 marks characters outside the alphabet, '=' among
    // them.
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (std::size_t i = 0; i < kB64Alphabet.size(); ++i) t[static_cast<unsigned char>(kB64Alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    // A single leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // No more than 6 bits wait between rounds, so whatever is shifted off the top of acc has
        // already been written out.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, which gives each byte string one accepted spelling: "QQ" decodes
    // to "A" with four zero bits left, while "QR" leaves a 1 and fails.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string safe_tool_id(std::string_view id) {
    if (id.empty()) return {};
    // An id that already starts with "gw_" is encoded too, or restore_tool_id couldn't tell it
    // from an encoded one. "call_1" passes through, and "a.b" becomes "gw_YS5i".
    if (all_id_chars(id) && !id.starts_with("gw_")) return std::string(id);
    return "gw_" + base64url_encode(id);
}

std::string restore_tool_id(std::string_view id) {
    if (id.size() < 3 || !id.starts_with("gw_") || !all_id_chars(id)) return std::string(id);
    auto decoded = base64url_decode(id.substr(3));
    if (!decoded || !is_utf8(*decoded)) return std::string(id);
    std::size_t nul = decoded->find('\0');
    // A NUL strictly inside the decoded text ends the id, so "a", NUL, "b" gives "a". This has to
    // return before the round-trip test below, which the shortened id would fail.
    if (nul != std::string::npos && nul != 0 && nul + 1 != decoded->size()) return decoded->substr(0, nul);
    if (decoded->empty()) return std::string(id);
    // Encoding again must reproduce the id. "gw_YWJj" decodes to "abc", which safe_tool_id would
    // have left bare, so that id is kept as it came.
    if (safe_tool_id(*decoded) == id) return std::move(*decoded);
    return std::string(id);
}

std::optional<std::string> normalize_effort(std::string_view word) {
    std::string w = lower_ascii(trim_ws(word));
    if (w.empty()) return std::nullopt;
    if (w == "low" || w == "medium" || w == "high" || w == "xhigh" || w == "max") return w;
    if (w == "none" || w == "minimal") return std::string("low");
    return std::nullopt;
}

std::string content_text(const Json& value, std::string_view separator) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_array()) return {};
    std::string out;
    bool first = true;
    // Parts of other types are skipped without a separator, but an empty text part still counts:
    // "a", "", "b" joined by a newline gives two newlines between the letters.
    for (const Json& el : value) {
        if (!el.is_object()) continue;
        const Json* type = base::find_key(el, "type");
        if (!type || !type->is_string()) continue;
        const std::string& t = type->get_ref<const std::string&>();
        std::string_view part;
        // Lives as long as part, which may view into it until the append below.
        std::string loaded;
        if (t == "text") {
            const Json* text = base::find_key(el, "text");
            if (text && text->is_string()) part = text->get_ref<const std::string&>();
        } else if (t == "tool_reference") {
            const Json* name = base::find_key(el, "tool_name");
            loaded = "Tool " + (name && name->is_string() ? name->get<std::string>() : std::string()) + " loaded.";
            part = loaded;
        } else {
            continue;
        }
        if (!first) out += separator;
        out += part;
        first = false;
    }
    return out;
}

std::optional<ImageSource> parse_image_source(const Json& source) {
    if (!source.is_object()) return std::nullopt;
    ImageSource img;
    img.media_type = base::get_string(source, "media_type").value_or("");
    img.data = base::get_string(source, "data").value_or("");
    img.url = base::get_string(source, "url").value_or("");
    // A URL is enough by itself; without one there must be data. If both were sent, both are kept.
    if (!img.url.empty()) return img;
    if (img.data.empty()) return std::nullopt;
    return img;
}

base::Result<MessagesRequest> parse_messages_request(std::string_view body) {
    auto doc = base::parse_json(body);
    if (!doc) return base::fail("invalid request: " + doc.error().to_string());
    MessagesRequest req;
    Json& root = *doc;
    // Valid JSON that isn't an object, such as [], yields a request full of defaults rather than
    // an error.
    if (!root.is_object()) return req;
    req.model = take_string(member(root, "model"));
    if (Json* system = member(root, "system")) req.system = take_content_text(system, "\n\n");
    req.max_tokens = as_u64(member(root, "max_tokens"));
    req.temperature = as_number(member(root, "temperature"));
    req.top_p = as_number(member(root, "top_p"));
    if (Json* stops = member(root, "stop_sequences"); stops && stops->is_array())
        for (Json& s : *stops)
            if (s.is_string()) req.stop_sequences.push_back(take_string(&s));
    Json* stream = member(root, "stream");
    req.stream = stream && stream->is_boolean() && stream->get<bool>();
    if (Json* messages = member(root, "messages"))
        if (auto ok = parse_messages(*messages, req); !ok) return std::unexpected(std::move(ok.error()));
    if (Json* tools = member(root, "tools")) parse_tools(*tools, req);
    if (Json* choice = member(root, "tool_choice")) parse_tool_choice(*choice, req);
    if (Json* thinking = member(root, "thinking")) parse_thinking(root, *thinking, req);
    return req;
}

// Images and ids add nothing. The division rounds down, so 7 bytes count as 1 token and 3 bytes as
// 0.
std::uint64_t estimate_tokens(const MessagesRequest& request) {
    std::uint64_t bytes = request.system.size();
    for (const RequestMessage& msg : request.messages) {
        for (const ContentBlock& b : msg.content) {
            if (auto* t = std::get_if<block::Text>(&b)) bytes += t->text.size();
            else if (auto* u = std::get_if<block::ToolUse>(&b)) bytes += u->name.size() + u->input.size();
            else if (auto* r = std::get_if<block::ToolResult>(&b)) bytes += r->content.size();
            else if (auto* th = std::get_if<block::Thinking>(&b)) bytes += th->thinking.size();
        }
    }
    for (const ToolDef& tool : request.tools)
        bytes += tool.name.size() + tool.description.size() + base::to_json(tool.input_schema).size();
    return bytes / 4;
}

CountTokensReply count_tokens_reply(std::string_view body) {
    CountTokensReply reply;
    auto req = parse_messages_request(body);
    if (!req) {
        reply.status = 400;
        reply.message = req.error().to_string();
        return reply;
    }
    reply.body = Json::object({{"input_tokens", estimate_tokens(*req)}});
    return reply;
}

}  // namespace gateway
