// Request bodies from a client we do not control: the parser must never crash, and whatever it
// accepts must translate to both OpenAI wires for every provider and serialise.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/chat_request.hpp"
#include "gateway/responses_request.hpp"

namespace {

gateway::Route route(const char* id, const char* base_url, const char* effort) {
    gateway::Route r;
    r.provider = id;
    r.base_url = base_url;
    r.model = "m";
    if (effort) r.effort = effort;
    return r;
}

bool has_inner_nul(std::string_view s) {
    auto p = s.find('\0');
    return p != std::string_view::npos && p != 0 && p + 1 != s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // Tool ids round-trip for every valid UTF-8 text without an inner NUL.
    std::string_view id = text.substr(0, 64);
    if (!has_inner_nul(id) && base::utf8_lossy(id) == id) {
        if (gateway::restore_tool_id(gateway::safe_tool_id(id)) != id) std::abort();
    }
    (void)gateway::restore_tool_id(id);
    (void)gateway::base64url_decode(id);

    auto reply = gateway::count_tokens_reply(text);
    if (reply.status != 200 && reply.status != 400) std::abort();

    auto req = gateway::parse_messages_request(text);
    if (!req) return 0;
    static const gateway::Route routes[] = {
        route("openai", "https://api.openai.com/v1", nullptr),
        route("kimi", "https://api.moonshot.ai/v1", nullptr),
        route("minimax", "https://api.minimax.io/v1", " high "),
        route("other", "https://h.example", nullptr),
    };
    for (const gateway::Route& r : routes) {
        for (const char* model : {"kimi-k2.5", "deepseek-reasoner"}) {
            (void)base::to_json(gateway::to_chat_request(*req, r, model));
            (void)base::to_json(gateway::to_responses_request(*req, r, model));
        }
    }
    return 0;
}
