// Upstream event data, one event per line, through both OpenAI-wire translators, the event-stream
// encoder and the collector. The first byte picks the wire.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gateway/chat_stream.hpp"
#include "gateway/responses_stream.hpp"
#include "gateway/sse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    gateway::ChatTranslator chat;
    gateway::ResponsesTranslator responses;
    gateway::StreamTranslator& translator =
        (data[0] & 1) ? static_cast<gateway::StreamTranslator&>(responses) : chat;

    gateway::SseEncoder encoder("model", {});
    gateway::MessageCollector collector;
    // Bit 1 picks the output side as bit 0 picks the wire: a first byte of 3 runs the Responses
    // translator with the encoder.
    bool stream = data[0] & 2;
    gateway::EventSink sink = [&](gateway::AnthropicEvent e) {
        gateway::emit_event(stream, encoder, collector, std::move(e));
    };
    while (!input.empty()) {
        auto nl = input.find('\n');
        // Without a newline nl is npos and substr takes the whole rest. The break must come before
        // remove_prefix, because npos + 1 wraps to 0 and the loop would never end.
        translator.feed(input.substr(0, nl), sink);
        if (nl == std::string_view::npos) break;
        input.remove_prefix(nl + 1);
    }
    // The translator may still hold events, so it finishes before the encoder or collector is
    // closed.
    translator.finish(sink);
    if (stream) {
        gateway::finish_sse(encoder);
    } else {
        gateway::ToolIdSet ids;
        (void)gateway::message_json(gateway::finish_collect(collector), "model", ids);
    }
    return 0;
}
