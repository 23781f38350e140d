#pragma once
// The usage ledger: per-day token counts from Claude Code transcripts, the read mark of every
// transcript, what was uploaded for each user, and the device id. Four files in the account
// folder: `ledger.json` (replaced through `ledger.json.tmp`), `seen.bin` (the counted reply ids,
// append-only), `device_id`. Nothing here reports errors: failed reads fall back, failed writes
// leave the in-memory store whole for the next save. "Today" is always the UTC date.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace account {

struct Mark {
    std::uint64_t offset = 0;  // past the last complete line considered for counting
    std::uint64_t mtime = 0;   // ns since 1970 when last examined
    std::uint64_t timed = 0;   // past the last complete line the timing has seen
    std::int64_t last = 0;     // latest reply time seen, ms since 1970
    std::uint64_t active = 0;  // ms of activity
    friend bool operator==(const Mark&, const Mark&) = default;
};

struct Day {
    std::uint64_t input = 0, output = 0, cache_creation = 0, cache_read = 0, messages = 0;
    Day& operator+=(const Day& d) {
        input += d.input;
        output += d.output;
        cache_creation += d.cache_creation;
        cache_read += d.cache_read;
        messages += d.messages;
        return *this;
    }
    friend bool operator==(const Day&, const Day&) = default;
};

using DayMap = std::map<std::string, Day, std::less<>>;

struct Ledger {
    std::map<std::string, Mark, std::less<>> files;
    DayMap days;
    std::map<std::string, DayMap, std::less<>> sent;  // user id -> day -> counts when uploaded
    std::uint64_t longest = 0;                         // ms, the largest `active` of any Mark
    friend bool operator==(const Ledger&, const Ledger&) = default;
};

// The set of counted reply ids: open addressing over one flat array split into 64 regions (a
// region's slots hold only ids whose hash falls in it), so the million ids of a large `seen.bin`
// are put in place by several threads at once, each region small enough to stay in cache.
class SeenSet {
public:
    SeenSet() = default;
    SeenSet(const SeenSet& other);
    SeenSet& operator=(const SeenSet& other);
    SeenSet(SeenSet&&) noexcept = default;
    SeenSet& operator=(SeenSet&&) noexcept = default;

    bool insert(std::uint64_t id);  // false when it was there
    bool contains(std::uint64_t id) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void insert_all(std::span<const std::uint64_t> ids);
    friend bool operator==(const SeenSet& a, const SeenSet& b);

    static constexpr unsigned kRegionBits = 6;
    static constexpr std::size_t kRegions = std::size_t{1} << kRegionBits;

private:
    std::size_t slot_of(std::uint64_t id) const { return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15u) >> shift_); }
    std::size_t region_of_slot(std::size_t slot) const { return slot >> (64 - shift_ - kRegionBits); }
    bool room_for(std::size_t total, const std::size_t* per_region, std::size_t slots) const;
    void rebuild(std::size_t slots);
    bool place(std::uint64_t id);  // into a table known to have room

    struct Free {
        void operator()(std::uint64_t* p) const;
    };
    std::unique_ptr<std::uint64_t[], Free> slots_;  // 0 marks an empty slot; the id 0 is kept aside
    std::size_t capacity_ = 0;
    std::size_t region_size_[kRegions] = {};
    bool has_zero_ = false;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

struct UsageStore {
    std::filesystem::path dir;
    SeenSet seen;
    Ledger ledger;
    const base::Clock* clock = &base::system_clock();
};

struct DayEntry {
    std::string day;
    Day counts;
    friend bool operator==(const DayEntry&, const DayEntry&) = default;
};

struct UsageSummary {
    std::int64_t today = 0;           // days since 1970-01-01
    std::map<std::int64_t, Day> days;  // ledger days whose key is a valid date
    std::uint64_t longest = 0;         // whole seconds
};

struct WeekTotals {
    Day today, week, total;
    friend bool operator==(const WeekTotals&, const WeekTotals&) = default;
};

// The exact bytes of `ledger.json`.
std::string ledger_json(const Ledger& ledger);
// A `ledger.json` text read back; none when it is invalid.
std::optional<Ledger> read_ledger_json(std::string_view text);

// The store of the account folder `dir`. An invalid `ledger.json` is moved to
// `ledger.json.bad`; counts without the ids that made them (or ids without counts) start over.
UsageStore load_ledger(std::filesystem::path dir, const base::Clock& clock = base::system_clock());
// Appends `new_ids` to `seen.bin`, then replaces `ledger.json`.
void save_ledger(UsageStore& store, std::span<const std::uint64_t> new_ids);
// The days to upload for the user, newest first, at most 62.
std::vector<DayEntry> unsent_days(const UsageStore& store, std::string_view user_id);
void mark_sent(UsageStore& store, std::string_view user_id, std::span<const DayEntry> sent);
// The id in `device_id`, or a new random UUID written there.
std::string load_device_id(const UsageStore& store);
UsageSummary usage_summary(const UsageStore& store);
WeekTotals week_totals(const UsageStore& store);

// "%Y-%m-%d" of a day number and back (none for a text that is no date).
std::string day_text(std::int64_t day_number);
std::optional<std::int64_t> day_number(std::string_view text);

}  // namespace account
