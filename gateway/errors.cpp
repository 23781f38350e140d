/*
 * Turns a provider's failure into what the client is told. A failed reply goes through
 * upstream_error, which picks a message out of the body and asks is_context_overflow whether
 * status and wording mean an oversized prompt. A stream payload goes through stream_error_event,
 * which yields an event only when the payload reports an error. overflow_numbers stands apart and
 * works out the token room left from the message text. The regular expressions behind the text
 * tests are compiled on first use and then kept.
 */
#include "gateway/errors.hpp"
#include "base/verify.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "gateway/text.hpp"

namespace gateway {
namespace {

constexpr std::string_view kInputPattern =
    R"re((?i)input length and .{0,3}max_tokens.{0,3} exceed context limit:\s*(\d+)\s*\+\s*\d+\s*>\s*(\d+))re";
// Group 1 is the limit. The prompt size lands in group 2 or group 3 depending on the wording, and
// the other one stays unset.
constexpr std::string_view kWindowPattern =
    R"re((?is)maximum context length is (\d+) tokens.{0,200}?(?:\((\d+) in the messages, \d+ in the completion\)|your prompt contains at least (\d+) input tokens))re";
constexpr std::string_view kPacePattern =
    R"re((?i)rate.?limit|per (minute|hour|day)|\bTP[MD]\b|please wait|try again later|throttl|速率|频繁|频率|限流|并发|每(秒|分钟|小时|天|日)|稍后(再试|重试))re";
// Where a subject is followed by 超过 or 超出, the gap between them is short and free of commas and
// full stops, so both must stand in one clause.
constexpr std::string_view kTooLongPattern =
    R"re((?i)context_length_exceeded|prompt is too long|input is too long|(exceeds?|exceeded|over|beyond)( the)?( model'?s?)?( maximum)? context|context (length|limit|window) (exceeded|is exceeded)|context (window )?(is )?full\b|maximum context length|too many (input |prompt )?tokens|上下文(长度)?(超|过长)|超(过|出)(了)?(模型)?(的)?(最大)?上下文|input token count.*exceeds the maximum|maximum prompt length is \d|reduce the length of the messages|maximum allowed input length|longer than the model'?s? context length|available context size|greater than the context length|prompt token count of [\d,]+ exceeds the limit|context window exceeds limit|exceeded model token limit|configured context size|prompt too long|prompt exceeds max length|context_window_exceeded|exceeded (max |maximum )?context length|range of input length should be|token limit exceeded|input tokens? (count )?(exceeds?|exceeded) (the )?(max(imum)? )?limit|(内容|输入|文本|提示词?|prompt|问题|对话|消息)(内容|文本)?(长度)?\s*(太长|过长|超长)|字数(太多|过多)|(内容|输入|文本|提示词?|prompt|问题|对话|消息)[^，。,.;；!！]{0,12}超(过|出)[^，。,.;；!！]{0,12}(长度|token|令牌|字数)|(输入|提示词?|prompt)\s*的?\s*(长度|token|令牌|字数)[^，。,.;；!！]{0,8}超(过|出))re";

// One compiled pattern, shared read-only by every thread once built.
class Pattern {
public:
    Pattern(std::string_view source, const char* name) {
        int err = 0;
        PCRE2_SIZE offset = 0;
        // UTF makes the bounded gaps count characters, not bytes. UCP widens \d to all Unicode
        // digits, so a captured number may hold digits that read_decimal then refuses.
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                              &err, &offset, nullptr);
        NB_VERIFY(code_, "bees: the {} does not compile (error {} at {})", name, err, static_cast<std::size_t>(offset));
    }
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Capture texts of the leftmost match (group 0 first; an unset group is nullopt), or an
    // empty vector when there is no match. A subject that is not UTF-8 or that exhausts the
    // match limits counts as no match.
    std::vector<std::optional<std::string_view>> search(std::string_view subject) const {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
            pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md.get(),
                             nullptr);
        if (rc <= 0) return {};
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        std::uint32_t groups = pcre2_get_ovector_count(md.get());
        // Sized by the pattern's groups, not by rc, which stops at the last group that matched.
        // With only group 2 of the window pattern set, m[3] can still be read.
        std::vector<std::optional<std::string_view>> out(groups);
        for (std::uint32_t g = 0; g < groups && static_cast<int>(g) < rc; ++g) {
            if (ov[2 * g] == PCRE2_UNSET) continue;
            // The views point into the subject, so they are valid only as long as its text lives.
            out[g] = subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
        }
        return out;
    }
    bool matches(std::string_view subject) const { return !search(subject).empty(); }

private:
    pcre2_code* code_ = nullptr;
};

const Pattern& input_pattern() {
    static const Pattern p(kInputPattern, "input pattern");
    return p;
}
const Pattern& window_pattern() {
    static const Pattern p(kWindowPattern, "window pattern");
    return p;
}
const Pattern& pace_pattern() {
    static const Pattern p(kPacePattern, "pace pattern");
    return p;
}
const Pattern& too_long_pattern() {
    static const Pattern p(kTooLongPattern, "too-long pattern");
    return p;
}

// Decimal digits only with an optional leading "+", no overflow.
std::optional<std::uint64_t> read_decimal(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d against the maximum without computing it. For 18446744073709551615 the
        // last step has v = 1844674407370955161 and d = 5, and the quotient equals v, so it
        // passes; d = 6 lowers the quotient by one and is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A JSON pointer lookup ("/errors/0/message"); nullptr when any step is missing.
const base::Json* at_pointer(const base::Json& doc, std::string_view pointer) {
    const base::Json* cur = &doc;
    while (!pointer.empty()) {
        // Drops the leading slash, so a non-empty pointer must start with one. /errors/0/message
        // yields the parts errors, 0 and message, and the empty rest then ends the loop.
        pointer.remove_prefix(1);
        std::size_t slash = pointer.find('/');
        std::string_view part = pointer.substr(0, slash);
        pointer = slash == std::string_view::npos ? std::string_view{} : pointer.substr(slash);
        if (cur->is_object()) {
            cur = base::find_key(*cur, part);
            if (!cur) return nullptr;
        } else if (cur->is_array()) {
            auto index = read_decimal(part);
            if (!index || *index >= cur->size()) return nullptr;
            cur = &(*cur)[static_cast<std::size_t>(*index)];
        } else {
            // A string or number has no members: with {"error":"busy"}, /error/message ends here
            // and upstream_error finds the text through /error.
            return nullptr;
        }
    }
    return cur;
}

// The first `max_chars` Unicode characters of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one: aéb with a limit of 2 is cut at byte 3.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            if (chars == max_chars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::optional<std::uint64_t> non_negative_integer(const base::Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace

std::string_view error_type(std::uint16_t status) {
    switch (status) {
        case 400:
        case 422: return "invalid_request_error";
        case 401: return "authentication_error";
        case 403: return "permission_error";
        case 404: return "not_found_error";
        case 413: return "request_too_large";
        case 429: return "rate_limit_error";
        case 529: return "overloaded_error";
        default: return "api_error";
    }
}

base::Json error_body(std::uint16_t status, std::string_view message) {
    base::Json inner = base::Json::object();
    inner["type"] = error_type(status);
    inner["message"] = std::string(message);
    base::Json outer = base::Json::object();
    outer["type"] = "error";
    outer["error"] = std::move(inner);
    return outer;
}

UpstreamError upstream_error(std::uint16_t status, std::string_view body) {
    std::optional<std::string> message;
    if (auto doc = base::parse_json(body)) {
        // Tried in this order, and the first string that is not blank wins. An object or number
        // found at a path is passed over.
        for (std::string_view source : {"/error/message", "/error", "/message", "/msg", "/detail",
                                        "/base_resp/status_msg", "/errors/0/message"}) {
            const base::Json* v = at_pointer(*doc, source);
            if (!v || !v->is_string()) continue;
            std::string_view trimmed = trim_ws(v->get_ref<const std::string&>());
            if (trimmed.empty()) continue;
            message = std::string(trimmed);
            break;
        }
    }
    if (!message) {
        // Reached when the body is not JSON or names no message. first_chars counts on valid
        // UTF-8, so the raw bytes are converted before the cut.
        std::string text = base::utf8_lossy(body);
        std::string_view trimmed = trim_ws(text);
        message = trimmed.empty() ? fmt::format("upstream answered HTTP {}", status)
                                  : std::string(first_chars(trimmed, 1000));
    }
    // An overflow leaves as 400 whatever 4xx it came with. Status 413 with "context length
    // exceeded" becomes 400 with "prompt is too long: context length exceeded"; text that already
    // says so gets no second prefix.
    if (is_context_overflow(status, *message)) {
        if (lower_ascii(*message).find("prompt is too long") == std::string::npos) {
            message = "prompt is too long: " + *message;
        }
        return {400, std::move(*message)};
    }
    return {status, std::move(*message)};
}

bool is_context_overflow(std::uint16_t status, std::string_view text) {
    if (status < 400 || status > 499 || status == 429) return false;
    std::string lower = lower_ascii(text);
    // A message naming the output budget is not treated as an oversized prompt, even when it
    // mentions the context limit; overflow_numbers may still find room in it.
    for (std::string_view word : {"max_tokens", "max_output_tokens", "max_completion_tokens"}) {
        if (lower.find(word) != std::string::npos) return false;
    }
    // Checked first because the patterns overlap: "too many tokens per minute" fits both, and the
    // pace reading wins.
    if (pace_pattern().matches(text)) return false;
    return too_long_pattern().matches(text);
}

std::optional<std::uint64_t> overflow_numbers(std::string_view text) {
    std::optional<std::uint64_t> limit, prompt;
    if (auto m = window_pattern().search(text); !m.empty()) {
        limit = read_decimal(m[1]);
        prompt = read_decimal(m[2] ? m[2] : m[3]);
    } else if (auto m = input_pattern().search(text); !m.empty()) {
        prompt = read_decimal(m[1]);
        limit = read_decimal(m[2]);
    } else {
        return std::nullopt;
    }
    if (!limit || !prompt) return std::nullopt;
    // A prompt at or above the limit leaves no room, and for a larger one the unsigned subtraction
    // would wrap. A limit of 8192 with 7000 in the messages gives 1192; "190000 + 20000 > 200000"
    // gives 10000.
    if (*prompt == 0 || *prompt >= *limit) return std::nullopt;
    return *limit - *prompt;
}

std::optional<event::Error> stream_error_event(std::string_view data) {
    auto doc = base::parse_json(data);
    if (!doc || !doc->is_object()) return std::nullopt;
    std::string type = base::get_string(*doc, "type").value_or("");
    const base::Json* err = base::find_key(*doc, "error");
    if (err && err->is_null()) err = nullptr;
    if (!err) {
        const base::Json* response = base::find_key(*doc, "response");
        if (response && response->is_object()) {
            err = base::find_key(*response, "error");
            // A finished response carries "error": null; that is no error.
            if (err && err->is_null()) err = nullptr;
        }
    }
    // One of three signs is enough: the type error, the type response.failed, or a non-null error
    // at the top level or inside response.
    if (type != "error" && type != "response.failed" && !err) return std::nullopt;

    std::optional<std::string> message;
    // The closest text wins: the error itself when it is a string, then its message, then the
    // top-level message. Blank text is replaced by a fixed sentence.
    if (err && err->is_string()) {
        message = err->get<std::string>();
    } else if (err && err->is_object() && base::get_string(*err, "message")) {
        message = base::get_string(*err, "message");
    } else {
        message = base::get_string(*doc, "message");
    }
    std::string text = message ? std::string(trim_ws(*message)) : std::string();
    if (text.empty()) text = "the upstream reported an error";

    // Stays 0 unless an integer from 400 to 599 is found. The status field is read only when code
    // is not a non-negative integer: code "overloaded" with status 529 gives 529.
    std::uint16_t status = 0;
    if (err && err->is_object()) {
        auto n = non_negative_integer(base::find_key(*err, "code"));
        if (!n) n = non_negative_integer(base::find_key(*err, "status"));
        if (n && *n >= 400 && *n <= 599) status = static_cast<std::uint16_t>(*n);
    }
    return event::Error{std::move(text), status};
}

event::Error unreadable_event(const base::Error& why) {
    return event::Error{fmt::format("the upstream sent an event that is not JSON: {}", why.to_string()), 502};
}

}  // namespace gateway
