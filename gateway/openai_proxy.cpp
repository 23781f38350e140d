/*
 * Answers one message request through an upstream that speaks either the Chat or the Responses
 * format. The request is parsed, translated and posted, with at most one retry at a smaller token
 * limit. The reply, an event stream or plain JSON turned into events, runs through a translator
 * into one sink, which serves an SSE encoder or a collector depending on whether the client asked
 * for a stream. Errors found before the response head goes out get an HTTP status of their own;
 * later ones reach a streaming client as events.
 */
#include "gateway/openai_proxy.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "gateway/chat_request.hpp"
#include "gateway/chat_stream.hpp"
#include "gateway/errors.hpp"
#include "gateway/request.hpp"
#include "gateway/responses_request.hpp"
#include "gateway/responses_stream.hpp"
#include "gateway/sse.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

constexpr std::uint64_t kLeastRoom = 8192;
constexpr std::uint64_t kLeastHint = 1024;
// Only returned to the caller, never written to the socket, since the client is no longer there to
// read it.
constexpr std::uint16_t kClientGone = 499;
constexpr std::uint16_t kBadGateway = 502;

bool send_chunk(int fd, std::string_view bytes) { return write_chunk(fd, bytes).has_value(); }

// " (text/html)", when the type is short printable ASCII; the reply's own bytes are not repeated.
std::string shown_type(std::string_view type) {
    if (type.empty() || type.size() > 80) return {};
    for (char c : type) {
        if (c < 0x21 || c > 0x7e) return {};
    }
    return fmt::format(" ({})", type);
}

// Why a plain reply gives nothing to answer with: it holds no choices (Chat) or no output
// (Responses) and reports no error either. An empty message would read as a finished turn.
std::optional<std::string> missing_answer(const base::Json& reply, bool responses) {
    if (!reply.is_object()) return "the upstream reply is not a JSON object";
    const base::Json* error = base::find_key(reply, "error");
    // A reported error goes on to the translator instead of being replaced by the generic texts
    // below. An "error" that is null counts as none.
    if (error && !error->is_null()) return std::nullopt;
    if (responses) {
        const base::Json& output = base::json_member(reply, "output");
        // A reply cut off before it produced anything is still an answer: an empty output array
        // passes with the status "incomplete" and is refused with any other.
        bool incomplete = base::string_or_empty(base::json_member(reply, "status")) == "incomplete";
        if (output.is_array() && (!output.empty() || incomplete)) return std::nullopt;
        return "the upstream reply holds no output";
    }
    const base::Json& choices = base::json_member(reply, "choices");
    if (choices.is_array() && !choices.empty()) return std::nullopt;
    return "the upstream reply holds no choices";
}

std::optional<std::uint64_t> retry_max_tokens(std::string_view body, std::uint64_t current) {
    // With a current limit of 64000, a room of 20000 is taken as the new limit. A room of 5000 is
    // below kLeastRoom, and max_tokens_hint then declines as well, because the text holds overflow
    // numbers; the refusal goes to the client.
    if (auto room = overflow_numbers(body); room && *room >= kLeastRoom && *room < current) return room;
    return max_tokens_hint(body, current);
}

}  // namespace

// Picks the largest number in the text that is at least kLeastHint and below the current limit.
// For "max_tokens: 64000 > 32000" with a current limit of 64000, the 64000 is not smaller, so
// 32000 is the result. Small numbers, such as a version digit in a model name, fall below the
// minimum.
std::optional<std::uint64_t> max_tokens_hint(std::string_view text, std::uint64_t current) {
    std::string lower = lower_ascii(text);
    bool named = false;
    for (std::string_view field : {"max_tokens", "max_output_tokens", "max_completion_tokens"}) {
        if (lower.find(field) != std::string::npos) {
            named = true;
            break;
        }
    }
    if (!named) return std::nullopt;
    // Numbers in a context overflow message describe the prompt and the window, so none of them
    // may be taken for an output limit.
    if (overflow_numbers(text)) return std::nullopt;
    std::optional<std::uint64_t> best;
    std::size_t i = 0;
    while (i < lower.size()) {
        if (lower[i] < '0' || lower[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t v = 0;
        bool fits = true;
        for (; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i) {
            auto d = static_cast<std::uint64_t>(lower[i] - '0');
            // Tests before multiplying, so v never wraps. A number that is too large is still read
            // to its last digit; otherwise its tail would be taken for a number of its own.
            if (v > (UINT64_MAX - d) / 10) fits = false;
            if (fits) v = v * 10 + d;
        }
        if (fits && v >= kLeastHint && v < current && (!best || v > *best)) best = v;
    }
    return best;
}

std::uint16_t proxy_openai(ServeState& st, const HttpRequest& req, int fd, const OpenaiProxyOptions& opts) {
    auto parsed = parse_messages_request(req.body);
    if (!parsed) return error_reply(fd, 400, parsed.error().to_string());
    MessagesRequest& request = *parsed;
    const std::string model = pick_model(st.route, request.model);
    // Lowers a limit that the client sent but adds none when it sent none.
    if (st.route.max_output && request.max_tokens) request.max_tokens = std::min(*request.max_tokens, *st.route.max_output);
    auto key = key_or_401(fd, st.key_source);
    if (!key) return 401;

    const bool responses = st.route.wire == hive::Wire::OpenaiResponses;
    const std::vector<std::pair<std::string, std::string>> extra{{"Accept", "text/event-stream"}};
    if (auto bad = unsendable_header(*key, extra)) {
        return error_reply(fd, 400, fmt::format("invalid request: the {} header holds a control byte", *bad));
    }
    auto client_gone = [fd] { return client_hung_up(fd); };
    std::optional<UpstreamReply> reply;
    // The body is rebuilt on each pass so that a lowered max_tokens takes effect. Only the first
    // pass can continue; the other ways out either fill the reply or return, so the reply is set
    // after the loop.
    for (int attempt = 0; attempt < 2 && !reply; ++attempt) {
        base::Json body = responses ? to_responses_request(request, st.route, model) : to_chat_request(request, st.route, model);
        auto answer = post_upstream(*st.agent, st.route, body, *key, extra, client_gone);
        if (answer) {
            reply.emplace(std::move(*answer));
            break;
        }
        if (auto* u = std::get_if<Unreachable>(&answer.error())) return error_reply(fd, kBadGateway, u->message);
        auto& refused = std::get<Refused>(answer.error());
        if (attempt == 0 && refused.status == 400) {
            // Without a max_tokens in the request the current limit is 0. No number is below that,
            // so such a request is not retried.
            if (auto smaller = retry_max_tokens(refused.body, request.max_tokens.value_or(0))) {
                request.max_tokens = *smaller;
                continue;
            }
        }
        UpstreamError mapped = upstream_error(refused.status, refused.body);
        std::optional<std::string_view> retry;
        // This view points into the refusal, which lives until the end of this pass; the reply is
        // sent before then.
        if (refused.retry_after) retry = *refused.retry_after;
        return error_reply(fd, mapped.status, mapped.message, retry);
    }

    std::unique_ptr<StreamTranslator> translator;
    if (responses) {
        translator = std::make_unique<ResponsesTranslator>();
    } else {
        translator = std::make_unique<ChatTranslator>();
    }
    const bool stream = request.stream;
    SseEncoder encoder(model, request.tool_use_ids, *opts.clock);
    MessageCollector collector;
    // Whether the upstream reached its own end (a stop reason, or an error), so a stream that
    // merely stops is not passed off as a complete reply.
    bool ended = false;
    // An error ends the reply: nothing the upstream sends after it is passed on.
    bool failed = false;
    EventSink sink = [&](AnthropicEvent e) {
        if (failed) return;
        if (std::holds_alternative<event::Stop>(e)) ended = true;
        // An error also counts as an end, so the check after the read loop does not report a
        // second one.
        if (std::holds_alternative<event::Error>(e)) ended = failed = true;
        emit_event(stream, encoder, collector, std::move(e));
    };

    std::string content_type = reply->header("content-type").value_or("");
    // Drops parameters: "text/event-stream; charset=utf-8" becomes "text/event-stream". Without a
    // semicolon the whole value stays.
    content_type = content_type.substr(0, content_type.find(';'));
    const bool event_stream = content_type.find("event-stream") != std::string::npos;

    // A plain reply is replayed straight into the translator, in order.
    std::vector<std::string> replay;
    std::shared_ptr<std::atomic<bool>> cancel = reply->cancel_flag();
    if (!event_stream) {
        // A reply cut short or past the size limit is an upstream failure, not an empty message.
        auto text = reply->read_text();
        if (!text) {
            if (cancel->load()) return kClientGone;
            return error_reply(fd, kBadGateway, fmt::format("the upstream reply cannot be read: {}", text.error().to_string()));
        }
        auto doc = base::parse_json(*text);
        if (!doc) {
            return error_reply(fd, kBadGateway, fmt::format("the upstream reply{} is not JSON: {}", shown_type(content_type),
                                                            doc.error().to_string()));
        }
        if (auto why = missing_answer(*doc, responses)) return error_reply(fd, kBadGateway, *why);
        const base::Json& value = *doc;
        if (responses) {
            replay = responses_reply_events(value);
        } else {
            // The converted Chat reply is fed as one event followed by the usual end marker, so
            // the translator sees the same sequence as from a stream.
            replay.push_back(base::to_json(chat_reply_events(value)));
            replay.emplace_back("[DONE]");
        }
        reply.reset();
    }

    // Sent only after a plain reply has been read and checked, so that a failure there can still
    // be answered with a 502.
    if (stream && !write_head(fd, 200, "text/event-stream", {}, std::nullopt)) return kClientGone;
    auto send_out = [&]() -> bool {
        if (!stream) return true;
        std::string bytes = std::move(encoder.out);
        // A moved-from string has unspecified contents; clearing it keeps bytes already taken from
        // being sent twice.
        encoder.out.clear();
        return send_chunk(fd, bytes);
    };

    for (auto& item : replay) translator->feed(item, sink);
    if (event_stream) {
        // The event stream is read on this thread: what one read brings is translated and sent
        // as one chunk, so events go out as they arrive with one write per burst, and a client
        // that reads slowly holds the upstream back. A plain client hears nothing until the end,
        // so it is checked once a second; once it has gone the upstream request is given up.
        reply->forget_client();
        auto slice = std::chrono::milliseconds(stream ? opts.keepalive_ms : std::min<std::uint64_t>(opts.keepalive_ms, 1000));
        auto keepalive_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.keepalive_ms);
        auto next_check = std::chrono::steady_clock::now() + slice;
        EventStreamParser parser;
        std::vector<std::string> events;
        std::string error;
        char buf[16384];
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            if (!stream && now >= next_check) {
                if (client_hung_up(fd)) return kClientGone;
                next_check = now + slice;
            }
            auto got = reply->read_until(buf, sizeof buf, std::min(next_check, keepalive_due));
            std::optional<std::string> broken;
            bool at_end = false;
            if (!got) {
                broken = fmt::format("the upstream stream broke: {}", got.error().to_string());
            } else if (!*got) {
                if (std::chrono::steady_clock::now() < keepalive_due) continue;
                if (stream) sse_keepalive(encoder);
            } else if (**got == 0) {
                // The loop does not stop right here, so events that finish adds are still
                // translated below.
                parser.finish(events);
                at_end = true;
            } else if (!parser.feed(std::string_view(buf, **got), events, error)) {
                broken = fmt::format("the upstream stream broke: {}", error);
            }
            for (auto& data : events) {
                // Only Chat streams end with this marker. A Responses stream must bring a stop or
                // error event to count as ended.
                if (!responses && trim_ws(data) == "[DONE]") ended = true;
                translator->feed(data, sink);
            }
            events.clear();
            // Comes after the events of the same read, so the client gets what arrived before the
            // break and then the error.
            if (broken) sink(event::Error{std::move(*broken), kBadGateway});
            // Leaves before send_out: what is still in the encoder goes out after the loop
            // together with the closing chunk.
            if (at_end || broken || failed) break;
            keepalive_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.keepalive_ms);
            if (!send_out()) return kClientGone;
        }
        reply.reset();
        translator->finish(sink);
        // Without this, a connection closed halfway through would look like a finished but short
        // answer.
        if (!ended) sink(event::Error{"the upstream stream ended before the reply was complete", kBadGateway});
    } else {
        translator->finish(sink);
    }

    if (stream) {
        finish_sse(encoder);
        std::string rest = std::move(encoder.out);
        // A chunk of size zero ends a chunked body, so empty bytes must not be framed.
        if (!rest.empty()) rest = chunk_frame(rest);
        (void)end_chunked(fd, rest);
        return 200;
    }
    // Nothing has been sent to a plain client yet, so an error can still set the HTTP status, even
    // when part of the message was already collected. An error without a status of its own becomes
    // a 502.
    if (collector.error) {
        std::uint16_t status = collector.error->status != 0 ? collector.error->status : kBadGateway;
        return error_reply(fd, status, collector.error->message);
    }
    ToolIdSet ids = request.tool_use_ids;
    json_reply(fd, message_json(finish_collect(collector), model, ids));
    return 200;
}

}  // namespace gateway
