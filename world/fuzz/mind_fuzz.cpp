// Random tool calls and sub-agent assignments into one mind: whatever arrives, parents stay below
// their children, places stay in the disc and every ring keeps its bound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hive/shell.hpp"
#include "world/mind.hpp"

namespace {

// Aborting, rather than returning an error, is what makes libFuzzer report the input as a crash;
// unlike assert it still works with NDEBUG set.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mind_fuzz: %s\n", what);
        std::abort();
    }
}

// Hands out the input front to back. Once the bytes run out, byte() gives 0 and text() gives a
// shorter string, so decoding never reads past the end and the same input decodes the same way
// each time.
struct Reader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(std::size_t max) {
        std::size_t n = byte() % (max + 1);
        std::string out;
        for (; n > 0 && at < size; --n) out += static_cast<char>(data[at++]);
        return out;
    }
};

const char* const kTools[] = {"Read", "Edit", "Write", "MultiEdit", "Bash", "Grep", "Glob", "Task", "WebFetch",
                              "NotebookEdit", "mcp__x__y", "LS"};
const char* const kParts[] = {"src", "docs", "a", "..", ".", "", ".git", "x.rs", "\xff", "a\\b", "deep"};

// Bits of the first byte choose the shape: bit 1 a path under /p/proj, else bit 2 one under
// /p/other, else a relative one. Bit 4 multiplies up to 11 parts by 20, for at most 220.
std::string path_of(Reader& r) {
    const std::uint8_t shape = r.byte();
    std::string p = (shape & 1) ? "/p/proj" : (shape & 2) ? "/p/other" : "rel";
    std::size_t parts = r.byte() % 12;
    if (shape & 4) parts *= 20;  // deep paths (the tests take the deepest ones)
    for (std::size_t i = 0; i < parts; ++i) {
        p += '/';
        // Deep paths repeat "a" without spending input on each part. Elsewhere a pick of 14 gives
        // 14 % 11 = 3, which is "..", and picks from 200 up take free text.
        const std::uint8_t pick = (shape & 4) ? 2 : r.byte();
        p += pick < 200 ? kParts[pick % std::size(kParts)] : r.text(12);
    }
    if (shape & 8) p += std::string(5000, 'z');  // past the place cap
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    world::Mind mind;
    std::uint64_t pushed = 0;
    std::uint64_t at = 1000;
    std::size_t links_seen = 0, places_seen = 0;
    // The step cap bounds the time a single long input can take.
    for (int steps = 0; !r.done() && steps < 2000; ++steps) {
        const std::uint8_t op = r.byte();
        // The low three bits choose the operation and the higher bits serve as flags, so the two
        // vary independently.
        if (op % 8 == 7) {
            const std::uint64_t call = r.byte() % 64;
            std::optional<std::string> kind;
            if (op & 16) kind = r.text(8);
            world::assign_agent(mind, call, "sub" + std::to_string(r.byte() % 48), kind);
        } else {
            hive::Trace t;
            at += r.byte();
            // Without bit 64 the stamp steps back by up to 255, so calls also arrive out of order.
            // Starting at 1000 keeps the subtraction above zero.
            t.at = (op & 64) ? at : at - r.byte();
            const std::uint8_t tool = r.byte();
            t.tool = tool < 240 ? kTools[tool % std::size(kTools)] : r.text(10);
            if (op & 8) t.path = path_of(r);
            if (op & 16) t.command = (op & 32) ? "ls a && cat " + path_of(r) : r.text(40);
            if (op & 32) t.cwd = std::filesystem::path("/p/proj");
            if (op & 128) t.agent = "sub" + std::to_string(r.byte() % 48);
            // Counted here independently of the mind, as the expected value for the events_total
            // check; a call with an empty tool name is expected to add nothing.
            if (!t.tool.empty()) pushed += hive::summarize_tool_call(t).size();
            world::ingest_activity(mind, t, "/p/proj");
        }
        // Places and links are only ever appended: each is checked once.
        for (; links_seen < mind.links.size(); ++links_seen) {
            const world::Link& l = mind.links[links_seen];
            if (l.kind == 0) require(l.from < l.to, "a parent after its child");
        }
        for (; places_seen < mind.places.size(); ++places_seen) {
            const world::Place& p = mind.places[places_seen];
            require(std::sqrt(p.x * p.x + p.y * p.y) <= world::kDiscRadius + 1e-5f, "a place outside the disc");
        }
        require(mind.events.size() <= world::kMaxEvents, "more than 400 events");
        require(mind.moves.size() <= world::kMaxMoves, "more than 480 moves");
        std::size_t subs = 0;
        // Records without an id are not sub-agents and stay out of the bound. The input can name
        // 48 different ones, more than the limit of 32.
        for (const world::AgentRecord& a : mind.agents) subs += a.id.has_value();
        require(subs <= world::kMaxSubagents, "more than 32 sub-agents");
        require(mind.events_total == pushed, "events_total is not the events pushed");
    }
    return 0;
}
