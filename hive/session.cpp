/*
 * Keeps the running record of one transcript and reads its time stamps. open_session() makes the
 * record, and mark_seen(), add_event() and note_time() change it in place. The two time parsers
 * hold no state; parse_time_secs() gives seconds of the kind note_time() takes. Nothing here
 * locks, so calls on one Session must not overlap.
 */
#include "hive/session.hpp"

#include <charconv>

namespace hive {

Session open_session(std::filesystem::path path, std::optional<std::string> agent,
                     std::optional<std::string> agent_kind) {
    Session s;
    s.path = std::move(path);
    s.agent = std::move(agent);
    s.agent_kind = std::move(agent_kind);
    return s;
}

bool mark_seen(Session& session, std::string_view id) {
    // The test runs before the insert, so the set can reach 65536 ids and is emptied by the call
    // after that. An id from before the clearing then counts as new again.
    if (session.seen.size() > kMaxSeenIds) session.seen.clear();
    if (id.empty()) return false;
    return session.seen.emplace(id).second;
}

void add_event(Session& session, Trace trace, std::string_view cli) {
    // At the cap the new call is dropped and the waiting ones stay.
    if (!session.agent || session.events.size() >= kMaxSessionEvents) return;
    trace.cli = std::string(cli);
    trace.agent = session.agent;
    // The agent is overwritten from the session, but a kind the trace already carries is kept.
    if (!trace.agent_kind) trace.agent_kind = session.agent_kind;
    session.events.push_back(std::move(trace));
}

void note_time(Session& session, std::int64_t secs) {
    // The first time sets both ends. Later ones may move either end, so lines need not come in
    // time order.
    if (!session.first_at || secs < *session.first_at) session.first_at = secs;
    if (!session.last_at || secs > *session.last_at) session.last_at = secs;
}

namespace {

bool is_boundary(std::string_view s, std::size_t i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; a cut in front of one would split it.
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// A decimal integer with an optional sign, and nothing else.
std::optional<std::int64_t> field(std::string_view s, std::size_t from, std::size_t to) {
    if (!is_boundary(s, from) || !is_boundary(s, to)) return std::nullopt;
    std::string_view f = s.substr(from, to - from);
    bool negative = false;
    if (!f.empty() && (f[0] == '+' || f[0] == '-')) {
        negative = f[0] == '-';
        f.remove_prefix(1);
    }
    // from_chars accepts a minus sign itself, so without this test "+-5" would pass as -5 once the
    // plus is removed.
    if (f.empty() || f[0] < '0' || f[0] > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size()) return std::nullopt;
    return negative ? -v : v;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969
    // with era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_time_secs(std::string_view text) {
    // The last field ends at byte 19, so this also keeps each substr in range.
    if (text.size() < 19) return std::nullopt;
    auto year = field(text, 0, 4), month = field(text, 5, 7), day = field(text, 8, 10);
    auto hour = field(text, 11, 13), minute = field(text, 14, 16), second = field(text, 17, 19);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::int64_t secs = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // Times before 1970 are refused, which lets parse_time_ms() cast the result to unsigned.
    if (secs < 0) return std::nullopt;
    return secs;
}

std::optional<std::uint64_t> parse_time_ms(std::string_view text) {
    auto secs = parse_time_secs(text);
    if (!secs) return std::nullopt;
    std::uint64_t frac = 0;
    int digits = 0;
    if (text.size() > 19 && text[19] == '.') {
        for (std::size_t i = 20; i < text.size() && digits < 3 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            frac = frac * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // Pads to milliseconds: ".5" reads one digit and becomes 500, while ".1239" stops at 123.
    for (; digits < 3; ++digits) frac *= 10;
    return static_cast<std::uint64_t>(*secs) * 1000 + frac;
}

}  // namespace hive
