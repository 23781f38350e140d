// Bytes from a peer we do not control: the request reader and the upstream event-stream reader
// must never crash, never exceed their limits, and hand on only well-formed text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "gateway/http.hpp"
#include "gateway/text.hpp"
#include "gateway/upstream.hpp"

namespace {

void read_request(std::string_view bytes) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    // Small inputs fit the socket buffer, so one write and a shutdown give the reader a clean end.
    if (::send(sv[1], bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::shutdown(sv[1], SHUT_WR);
    gateway::SocketReader reader(sv[0]);
    auto head = gateway::read_request_head(reader);
    if (head) {
        if (head->path.find('?') != std::string::npos) std::abort();
        if (head->method.empty()) std::abort();
        if (!gateway::valid_utf8(head->method) || !gateway::valid_utf8(head->path)) std::abort();
        auto body = gateway::read_request_body(reader, head->headers);
        if (body && body->size() > gateway::kBodyLimit) std::abort();
        if (body && body->size() > bytes.size()) std::abort();
    }
    ::close(sv[0]);
    ::close(sv[1]);
}

void read_events(std::string_view bytes, std::size_t piece, bool fail_at_end) {
    auto [producer, consumer] = gateway::make_upstream_queue(1 << 16);
    std::size_t at = 0;
    gateway::ByteSource src = [&](char* dst, std::size_t n) -> base::Result<std::size_t> {
        if (at == bytes.size()) {
            if (fail_at_end) return base::fail("reset");
            return std::size_t{0};
        }
        std::size_t take = std::min({n, piece, bytes.size() - at});
        std::memcpy(dst, bytes.data() + at, take);
        at += take;
        return take;
    };
    {
        gateway::QueueProducer p = std::move(producer);
        gateway::pump_event_stream(src, p);
    }
    bool broken = false;
    for (;;) {
        auto w = consumer.wait(std::chrono::steady_clock::now());
        if (w.kind != gateway::QueueWait::Kind::Item) break;
        if (broken) std::abort();  // nothing follows a Broken item
        if (auto* d = std::get_if<gateway::UpstreamData>(&w.item)) {
            if (d->text.empty() || !gateway::valid_utf8(d->text)) std::abort();
        } else {
            broken = true;
        }
    }
    if (fail_at_end && !broken) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 65536));
    read_request(text);
    std::size_t piece = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[0]) % 17;
    read_events(text, piece, false);
    read_events(text, 8192, true);
    return 0;
}
