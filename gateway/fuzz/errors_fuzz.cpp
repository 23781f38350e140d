// Upstream error bodies, stream payloads and ids from providers we do not control: the mapping
// never crashes, always yields a status the client can be given and a non-empty UTF-8 message,
// and ids stay inside Anthropic's alphabet.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/errors.hpp"
#include "gateway/events.hpp"
#include "gateway/text.hpp"

namespace {

// An empty string passes, so the message id check also asks for the "msg_" prefix.
bool id_alphabet(std::string_view s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first two bytes choose a status from 400 to 599: bytes 1 and 44 make 300, 300 % 200 is
    // 100, so the status is 500. Shorter inputs use 500 and serve whole as the body.
    std::uint16_t status = size >= 2 ? static_cast<std::uint16_t>(400 + (data[0] * 256 + data[1]) % 200) : 500;
    std::string_view body = size >= 2 ? text.substr(2) : text;

    auto mapped = gateway::upstream_error(status, body);
    // The mapping may keep the upstream status or turn it into 400, nothing else.
    if (mapped.status != status && mapped.status != 400) std::abort();
    if (mapped.message.empty() || !gateway::valid_utf8(mapped.message)) std::abort();
    (void)base::to_json(gateway::error_body(mapped.status, mapped.message));

    // The overflow checks get a repaired copy, while the mapping above and stream_error_event
    // below take the raw bytes.
    std::string lossy = base::utf8_lossy(body);
    (void)gateway::is_context_overflow(status, lossy);
    if (auto headroom = gateway::overflow_numbers(lossy); headroom && *headroom == 0) std::abort();
    if (auto e = gateway::stream_error_event(body)) {
        if (e->message.empty()) std::abort();
        // Status 0 stands for "none given" and is the one value allowed outside 400 to 599.
        if (e->status != 0 && (e->status < 400 || e->status > 599)) std::abort();
    }

    std::string id = gateway::message_id(body);
    if (!id.starts_with("msg_") || !id_alphabet(id)) std::abort();
    gateway::ToolIdSet ids;
    // The set must hold the new id afterwards. It is passed on to message_json below, which then
    // starts with this id already taken.
    std::string tool = gateway::tool_use_id(body.substr(0, 40), ids);
    if (!id_alphabet(tool) || !ids.contains(tool)) std::abort();

    // Every byte picks an event; the collected message always serialises.
    gateway::MessageCollector c;
    // At most 256 events keep a run short. Pieces of up to five bytes start at the choosing byte,
    // so they overlap and can cut a UTF-8 sequence in the middle.
    for (std::size_t i = 0; i < size && i < 256; ++i) {
        std::string piece(text.substr(i, 5));
        switch (data[i] % 10) {
            case 0: gateway::collect_event(c, gateway::event::MessageStart{piece, piece, {}}); break;
            case 1: gateway::collect_event(c, gateway::event::Text{piece}); break;
            case 2: gateway::collect_event(c, gateway::event::Thinking{piece}); break;
            case 3: gateway::collect_event(c, gateway::event::ThinkingBreak{}); break;
            case 4: gateway::collect_event(c, gateway::event::Signature{piece}); break;
            case 5: gateway::collect_event(c, gateway::event::ToolUse{piece, "t"}); break;
            case 6: gateway::collect_event(c, gateway::event::InputJson{piece}); break;
            // The modulo keeps the cast inside the four enum values: byte 7 gives 3, Refusal, and
            // byte 17 gives 1, MaxTokens.
            case 7: gateway::collect_event(c, gateway::event::Stop{static_cast<gateway::StopReason>(data[i] % 4)}); break;
            case 8: gateway::collect_event(c, gateway::event::UsageUpdate{{.input_tokens = data[i]}}); break;
            default: gateway::collect_event(c, gateway::event::Error{piece, 0}); break;
        }
    }
    (void)base::to_json(gateway::message_json(gateway::finish_collect(c), "m", ids));
    return 0;
}
