/*
 * Turns growing transcript files and hook traces into one list of tool calls, pairing the two
 * reports of a call so the second is not shown as new. TranscriptFollower::pass drives it: traces
 * go through the event rings first and also name the transcripts to follow. Once no more traces
 * wait, the tracker reads its files on from their stored offsets through tail_lines, and the
 * subagents' events are drained and matched against the same rings. Offsets and rings must
 * therefore outlive a pass. One ReadBudget is shared by the transcript reads of a pass, and its
 * cut flag ends up in behind_.
 */
#include "hive/transcripts.hpp"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/line_reader.hpp"
#include "platform/fd.hpp"

namespace hive {
namespace fs = std::filesystem;

namespace {

// Needs the line with its line feed still on, since one byte is removed unchecked. Blank lines and
// lines that do not parse are dropped without a sign to the caller.
void ingest_line(std::string_view bytes, Session& session, const CliAdapter& adapter) {
    bytes.remove_suffix(1);  // the line feed
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    if (bytes.empty()) return;
    const std::string text = base::utf8_lossy(bytes);
    if (auto doc = base::parse_json(text)) adapter.ingest_line(*doc, session);
}

// Stretches lo..hi to cover a and b; absent values change nothing, and an absent bound takes the
// first value it meets. With 10..20, a = 5 and b absent, the result is 5..20.
void widen(std::optional<std::int64_t>& lo, std::optional<std::int64_t>& hi, const std::optional<std::int64_t>& a,
           const std::optional<std::int64_t>& b) {
    for (const auto& v : {a, b}) {
        if (!v) continue;
        if (!lo || *v < *lo) lo = *v;
        if (!hi || *v > *hi) hi = *v;
    }
}

bool same_call(const PendingEvent& p, const std::string& cli, const Trace& t, const std::string& target) {
    if (p.cli != cli || p.tool != t.tool || p.target != target) return false;
    // The times are unsigned, so the smaller is taken from the larger to avoid wrapping. Times
    // 1000 and 301000 are 300000 apart and still match; 301001 does not.
    std::uint64_t d = p.at > t.at ? p.at - t.at : t.at - p.at;
    return d <= kMatchWindowMs;
}

// The default CLI name must be the one take_match uses, or a trace without a CLI would not pair
// with its other report.
PendingEvent pending_of(const Trace& t, std::uint64_t seq) {
    return PendingEvent{t.cli.value_or("claude"), t.tool, event_target(t), t.at, seq};
}

// Removes and returns the oldest entry of the ring that is the same call as the trace.
std::optional<PendingEvent> take_match(std::deque<PendingEvent>& ring, const Trace& t) {
    if (ring.empty()) return std::nullopt;  // nothing to match: the target is not worth building
    const std::string cli = t.cli.value_or("claude");
    const std::string target = event_target(t);
    auto it = std::find_if(ring.begin(), ring.end(), [&](const PendingEvent& p) { return same_call(p, cli, t, target); });
    if (it == ring.end()) return std::nullopt;
    PendingEvent found = std::move(*it);
    // A matched entry is used up, so one report pairs with one other report: two equal calls need
    // two entries to be matched twice.
    ring.erase(it);
    return found;
}

// The 513th entry pushes out the oldest. A call dropped here can no longer be paired, so its other
// report will count as new.
void push_capped(std::deque<PendingEvent>& ring, PendingEvent p) {
    ring.push_back(std::move(p));
    if (ring.size() > kMaxPending) ring.pop_front();
}

// An unknown CLI name falls back to the default adapter. The result may still be null, which pass
// checks before it takes a main transcript.
const CliAdapter* adapter_of(const Trace& t) {
    if (const CliAdapter* a = adapter_for(t.cli.value_or("claude"))) return a;
    return adapter_for("claude");
}

}  // namespace

namespace {

// The offset of the first line feed in [from, to), if any.
std::optional<std::uint64_t> find_line_feed(int fd, std::uint64_t from, std::uint64_t to) {
    char buf[65536];
    while (from < to) {
        // pread takes its own offset and leaves the descriptor's file position alone.
        const ssize_t n =
            ::pread(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, to - from)), static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        // A read error or an early end of file gives the same answer as a range without a line
        // feed.
        if (n <= 0) return std::nullopt;
        if (const void* hit = std::memchr(buf, '\n', static_cast<std::size_t>(n)))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - buf);
        from += static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// A huge transcript first met is read from near its end, from the first line that starts there.
void first_look(Session& session, int fd, std::uint64_t size) {
    // Set for small files too, so a file that grows past the limit later is not jumped ahead in.
    session.looked = true;
    if (session.offset != 0 || size <= kFirstLookBytes) return;
    // With the limit at 67108864 bytes, a file of 100000000 bytes starts at offset 32891136.
    session.offset = size - kFirstLookBytes;
    char before = 0;
    // The byte before the offset tells whether a line starts there. If it is no line feed, or
    // cannot be read, the bytes up to the next line feed are the rest of a cut line and must be
    // skipped.
    session.skipping = ::pread(fd, &before, 1, static_cast<off_t>(session.offset - 1)) != 1 || before != '\n';
}

}  // namespace

// The file is opened anew on each call; what carries over is the session's offset and its skipping
// flag. A file that cannot be opened gives false, like one with nothing new, and the session stays
// as it was.
bool tail_lines(Session& session, const CliAdapter& adapter, ReadBudget* budget) {
    // Any path may be named as a transcript: a FIFO must not hold the UI thread in open().
    auto opened = base::open_regular(session.path);
    if (!opened) return false;
    const platform::Fd& fd = *opened;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!session.looked) first_look(session, fd.get(), size);
    if (session.offset >= size) return false;
    // Checked after the offset, so a file already read to its end does not mark the budget as cut.
    if (budget && budget->left == 0) {
        budget->cut = true;
        return false;
    }

    const std::uint64_t left = budget ? budget->left : UINT64_MAX;
    const std::uint64_t start = session.offset;
    // How far this pass may look: the budget, and the rest of one line of at most the cap.
    const std::uint64_t reach = left > UINT64_MAX - kMaxLineBytes - 1 ? UINT64_MAX : left + kMaxLineBytes + 1;
    // Compares the distance rather than start + reach, which could overflow when reach is
    // UINT64_MAX.
    const std::uint64_t end = size - start > reach ? start + reach : size;
    bool found = false;
    if (session.skipping) {
        if (auto lf = find_line_feed(fd.get(), start, end)) {
            session.offset = *lf + 1;
            session.skipping = false;
        } else {
            // No line feed in this range: move past it and keep skipping, so the next call does
            // not scan the same bytes again.
            session.offset = end;
        }
    }
    std::uint64_t scanned_to = session.offset;
    // Bytes skipped above count towards the budget, so lines are read only if some of it is left
    // after them.
    if (!session.skipping && session.offset < end && session.offset - start < left) {
        LineReader reader(fd.get(), session.offset, end);
        LineReader::Line line;
        bool spent = false;
        while (reader.next(line)) {
            found = true;
            if (!line.too_long) ingest_line(line.bytes, session, adapter);
            // Tested after the line is handed over, so a pass with any budget left can finish the
            // line that uses it up.
            if (reader.consumed() - start >= left) {
                spent = true;
                break;
            }
        }
        // What was handed over stays handed over; an unfinished line is read whole next time,
        // unless it already ran past the cap.
        session.offset = reader.consumed();
        scanned_to = spent ? session.offset : end;
        // When the window ends before the file and the budget was not spent, consumed is below
        // start + left, so more than kMaxLineBytes always remain. The offset then moves to end,
        // and a pass cannot stall on one huge line.
        if (!spent && end - session.offset > kMaxLineBytes) {
            session.offset = end;
            session.skipping = true;
        }
    }
    if (budget) {
        // The tail of an unfinished line is charged although the offset stays before it. The scan
        // may run past the budget, hence the min that stops left from wrapping.
        budget->left -= std::min(budget->left, scanned_to - start);
        // An unfinished last line that was scanned to the end of the file is not a cut: another
        // pass would find nothing more until the file grows.
        if (budget->left == 0 && session.offset < size && (end < size || scanned_to < end)) budget->cut = true;
    }
    return found;
}

// Keeps the adapter's address, so the adapter must outlive the tracker. The budget pointer is
// cleared before returning because it belongs to the caller's pass.
SessionTracker scan_sessions(const fs::path& main_transcript, const CliAdapter& adapter, ReadBudget* budget) {
    SessionTracker tracker;
    tracker.adapter = &adapter;
    tracker.main_path = main_transcript;
    tracker.main = open_session(main_transcript, std::nullopt, std::nullopt);
    tracker.budget = budget;
    scan_subagent_transcripts(tracker);
    tracker.budget = nullptr;
    return tracker;
}

void tail_transcript(SessionTracker& tracker, const fs::path& path, const std::string& agent,
                     const std::optional<std::string>& agent_kind) {
    // A retired path stays out for good: its counts are already in the retired totals, and reading
    // it again would add them twice.
    if (path == tracker.main_path || tracker.retired.contains(path)) return;
    for (Session& s : tracker.subagents) {
        if (s.path == path) {
            if (!s.agent_kind && agent_kind) s.agent_kind = agent_kind;
            return;
        }
    }
    if (tracker.subagents.size() >= kMaxSubagentSessions) {
        // Retire the session that was active longest ago.
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < tracker.subagents.size(); ++i) {
            const auto& a = tracker.subagents[i].last_at;
            const auto& b = tracker.subagents[oldest].last_at;
            // A session without a time counts as older than one with a time, and ties keep the
            // earlier index. Times 50, absent, 20 pick index 1.
            if (b && (!a || *a < *b)) oldest = i;
        }
        Session gone = std::move(tracker.subagents[oldest]);
        // The last session fills the gap, so retiring one can change the list order. When the
        // oldest is itself last, the pop alone is enough.
        if (oldest + 1 != tracker.subagents.size()) tracker.subagents[oldest] = std::move(tracker.subagents.back());
        tracker.subagents.pop_back();
        tracker.retired_responses += gone.responses;
        tracker.retired_input_tokens += gone.input_tokens;
        tracker.retired_output_tokens += gone.output_tokens;
        tracker.retired_cache_read_tokens += gone.cache_read_tokens;
        tracker.retired_cache_creation_tokens += gone.cache_creation_tokens;
        tracker.retired_thinking_tokens += gone.thinking_tokens;
        widen(tracker.retired_first_at, tracker.retired_last_at, gone.first_at, gone.last_at);
        tracker.retired.insert(gone.path);
    }
    Session s = open_session(path, agent, agent_kind);
    tail_lines(s, *tracker.adapter, tracker.budget);
    tracker.subagents.push_back(std::move(s));
}

namespace {

// Uses the real-time clock because the result is compared with file modification times.
std::int64_t wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

SessionTracker::FolderStamp stamp_of(const fs::path& folder) {
    SessionTracker::FolderStamp s;
    s.path = folder;
    struct stat st{};
    // A missing folder keeps the time -1, so it equals its earlier stamp while it stays missing
    // and differs once it appears.
    if (::stat(folder.c_str(), &st) != 0) return s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

// Whether the subagent list must be read again: a folder changed, or one was stamped within the
// last second, when an entry added in the same clock tick would leave its time as it was.
bool folders_changed(SessionTracker& tracker) {
    // True on the first scan, and on every scan for an adapter that names no folders.
    if (tracker.folders.empty()) return true;
    const std::int64_t now = wall_ns();
    for (const auto& old : tracker.folders) {
        // A modification time ahead of the clock gives a negative age and also counts as recent.
        if (old.mtime_ns >= 0 && now - old.mtime_ns < 1'000'000'000) return true;
        if (stamp_of(old.path) != old) return true;
    }
    return false;
}

}  // namespace

bool scan_subagent_transcripts(SessionTracker& tracker) {
    const CliAdapter& adapter = *tracker.adapter;
    // The main transcript is read first and so has the first claim on the budget.
    bool found = tail_lines(tracker.main, adapter, tracker.budget);
    std::vector<fs::path> listed;
    if (folders_changed(tracker)) {
        // Stamped before the listing, so an entry that comes in meanwhile is listed next time.
        tracker.folders.clear();
        for (const fs::path& f : adapter.transcript_folders(tracker.main_path)) tracker.folders.push_back(stamp_of(f));
        listed = adapter.extra_transcripts(tracker.main_path);
    }
    for (const fs::path& p : listed) {
        // tail_transcript would ignore these paths as well, but without the checks here found
        // would be set for them.
        if (p == tracker.main_path || tracker.retired.contains(p)) continue;
        bool known = std::any_of(tracker.subagents.begin(), tracker.subagents.end(),
                                 [&](const Session& s) { return s.path == p; });
        if (known) continue;
        auto label = adapter.transcript_label(p);
        tail_transcript(tracker, p, label.label, label.kind);
        found = true;
    }
    for (Session& s : tracker.subagents)
        if (tail_lines(s, adapter, tracker.budget)) found = true;

    SessionTracker& t = tracker;
    // Sessions hold running totals, so the summary is rebuilt from scratch; adding to the old one
    // would count twice. Main 100, retired 40 and subagents 10 and 5 input tokens give 155.
    t.first_at.reset();
    t.last_at.reset();
    widen(t.first_at, t.last_at, t.main.first_at, t.main.last_at);
    widen(t.first_at, t.last_at, t.retired_first_at, t.retired_last_at);
    t.title = t.main.title;
    t.model = t.main.model;
    // Title and prompts come from the main session alone, while responses and tokens also include
    // retired and current subagents.
    t.prompts = t.main.prompts;
    t.responses = t.main.responses + t.retired_responses;
    t.input_tokens = t.main.input_tokens + t.retired_input_tokens;
    t.output_tokens = t.main.output_tokens + t.retired_output_tokens;
    t.cache_read_tokens = t.main.cache_read_tokens + t.retired_cache_read_tokens;
    t.cache_creation_tokens = t.main.cache_creation_tokens + t.retired_cache_creation_tokens;
    t.thinking_tokens = t.main.thinking_tokens + t.retired_thinking_tokens;
    for (const Session& s : t.subagents) {
        widen(t.first_at, t.last_at, s.first_at, s.last_at);
        // The main session's model wins; otherwise the first subagent in the list that has one
        // supplies it.
        if (!t.model && s.model) t.model = s.model;
        t.responses += s.responses;
        t.input_tokens += s.input_tokens;
        t.output_tokens += s.output_tokens;
        t.cache_read_tokens += s.cache_read_tokens;
        t.cache_creation_tokens += s.cache_creation_tokens;
        t.thinking_tokens += s.thinking_tokens;
    }
    return found;
}

std::vector<Trace> drain_session_events(SessionTracker& tracker) {
    std::vector<Trace> out;
    for (Session& s : tracker.subagents) {
        std::move(s.events.begin(), s.events.end(), std::back_inserter(out));
        // Moving leaves the emptied elements in place, so they must be cleared or the next drain
        // would return them again.
        s.events.clear();
    }
    return out;
}

std::string event_target(const Trace& trace) {
    if (trace.path) return base::utf8_lossy(trace.path->native());
    if (trace.command) return *trace.command;
    // Two traces with neither path nor command have equal targets and match on CLI, tool and time
    // alone.
    return {};
}

// The set answers the lookup and the deque keeps the order of arrival; both hold the same ids. A
// trace without an id always passes.
bool remember_event_id(EventRings& rings, const Trace& trace) {
    if (!trace.id) return true;
    if (rings.recent_set.contains(*trace.id)) return false;
    rings.recent_set.insert(*trace.id);
    rings.recent_ids.push_back(*trace.id);
    if (rings.recent_ids.size() > kMaxRecentIds) {
        // Erase from the set first: front() refers to the string that pop_front destroys.
        rings.recent_set.erase(rings.recent_ids.front());
        rings.recent_ids.pop_front();
    }
    return true;
}

bool push_trace_event(EventRings& rings, const Trace& trace, std::uint64_t seq) {
    if (trace.tool.empty() || !remember_event_id(rings, trace)) return false;
    // A trace with an id or an agent is shown without entering trace_ring, so no session event can
    // later complete it.
    if (trace.id || trace.agent) return true;
    // The transcript reported this call first and it is already shown, so the hook's report is
    // dropped.
    if (take_match(rings.session_ring, trace)) return false;
    push_capped(rings.trace_ring, pending_of(trace, seq));
    return true;
}

PushResult push_session_event(EventRings& rings, const Trace& trace, std::uint64_t seq) {
    if (trace.tool.empty() || !remember_event_id(rings, trace)) return {PushKind::Repeat, 0};
    // The hook trace was shown first; its seq lets the caller add details to that event instead of
    // showing a second one.
    if (auto match = take_match(rings.trace_ring, trace)) return {PushKind::Completes, match->seq};
    push_capped(rings.session_ring, pending_of(trace, seq));
    return {PushKind::New, 0};
}

std::vector<TranscriptFollower::Update> TranscriptFollower::pass(const std::vector<Trace>& traces, bool traces_behind,
                                                                ReadBudget* budget) {
    std::vector<Update> out;

    for (const Trace& t : traces) {
        const CliAdapter* adapter = adapter_of(t);
        if (!earliest_at_ || t.at < *earliest_at_) earliest_at_ = t.at;
        if (t.transcript) {
            if (!t.agent) {
                if (adapter && (!main_path_ || *main_path_ != *t.transcript)) {
                    main_path_ = *t.transcript;
                    main_adapter_ = adapter;
                    main_changed_ = true;
                    // Requests gathered so far came with the previous main transcript and do not
                    // carry over to the new one.
                    gathered_.clear();
                }
            } else {
                bool dup = std::any_of(gathered_.begin(), gathered_.end(),
                                       [&](const Request& r) { return r.path == *t.transcript; });
                if (!dup) gathered_.push_back({*t.transcript, *t.agent, t.agent_kind});
            }
        }
        // The seq is the number the event will have if shown; logged_ only advances then, so shown
        // events are numbered from 1 without gaps.
        if (push_trace_event(rings_, t, logged_ + 1)) {
            ++logged_;
            out.push_back({std::nullopt, t});
        }
    }
    behind_ = traces_behind;
    // gathered_ and main_changed_ keep their contents, so the pass that sees the last traces acts
    // on all of them.
    if (traces_behind) return out;

    std::vector<Request> gathered = std::move(gathered_);
    gathered_.clear();
    if (std::exchange(main_changed_, false)) {
        SessionTracker fresh = scan_sessions(*main_path_, *main_adapter_, budget);
        fresh.budget = budget;
        // Subagent transcripts named before a main transcript was known join the new tracker here.
        for (const Request& r : stored_) tail_transcript(fresh, r.path, r.agent, r.agent_kind);
        fresh.budget = nullptr;
        stored_.clear();
        tracker_ = std::move(fresh);
    }

    if (!tracker_) {
        for (Request& r : gathered) {
            if (stored_.size() >= kMaxStoredRequests) break;
            bool dup = std::any_of(stored_.begin(), stored_.end(), [&](const Request& s) { return s.path == r.path; });
            if (!dup) stored_.push_back(std::move(r));
        }
        return out;
    }

    tracker_->budget = budget;
    for (const Request& r : gathered) tail_transcript(*tracker_, r.path, r.agent, r.agent_kind);
    scan_subagent_transcripts(*tracker_);
    tracker_->budget = nullptr;
    behind_ = budget && budget->cut;

    std::uint64_t cutoff = 0;
    // The comparison keeps the subtraction from wrapping. An earliest trace at 1000000 gives a
    // cutoff of 990000; one at 5000 leaves it at 0.
    if (earliest_at_ && *earliest_at_ > kTranscriptLeadMs) cutoff = *earliest_at_ - kTranscriptLeadMs;
    for (Trace& e : drain_session_events(*tracker_)) {
        if (e.at < cutoff) continue;
        PushResult r = push_session_event(rings_, e, logged_ + 1);
        if (r.kind == PushKind::New) {
            ++logged_;
            out.push_back({std::nullopt, std::move(e)});
        } else if (r.kind == PushKind::Completes && e.agent) {
            out.push_back({r.seq, std::move(e)});
        }
    }
    return out;
}

}  // namespace hive
