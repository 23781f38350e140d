#pragma once
// OpenAI Responses replies back into Anthropic events: one translator per upstream reply reads
// each event payload (or a plain reply turned into payloads). Reasoning items travel back to the
// client inside thinking signatures; interleaved function calls are recorded and replayed one
// after another; arguments streamed live are checked against the complete ones reported at the
// end of the call, so the client receives each call's arguments exactly once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/chat_stream.hpp"
#include "gateway/events.hpp"
#include "base/json.hpp"

namespace gateway {

struct DeferredCall {
    std::string item_id;
    std::vector<std::string> events;  // raw payloads, the announcing one first
    std::int64_t output_index = 0;
    bool done = false;
};

class ResponsesTranslator final : public StreamTranslator {
public:
    void feed(std::string_view data, const EventSink& sink) override;
    void finish(const EventSink& sink) override;

    std::string emitted;
    std::string held_args;
    std::string final_args;
    std::vector<DeferredCall> deferred_calls;
    JsonTracker args_tracker;
    std::map<std::int64_t, std::string> reasoning_ids;
    bool started = false;
    bool tool_emitted = false;
    bool call_live = false;
    bool replaying = false;
};

void responses_stream_events(ResponsesTranslator& t, std::string_view data, const EventSink& sink);
void finish_responses_stream(ResponsesTranslator& t, const EventSink& sink);

// A plain reply as the event payloads the translator reads like a streamed reply.
std::vector<std::string> responses_reply_events(const base::Json& reply);

// The better complete one of the streamed and the reported arguments.
std::string choose_arguments(std::string_view streamed, std::string_view reported);

Usage responses_usage(const base::Json& usage);

}  // namespace gateway
