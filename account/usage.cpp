/*
 * Keeps the usage record on disk and answers questions about it. load_ledger builds a UsageStore
 * from `ledger.json` (marks, day counts, what was sent) and `seen.bin` (the ids of counted
 * replies), setting the folder and clock that the other store functions rely on; save_ledger
 * writes both back. The two files belong together: ids are appended before the counts are
 * replaced, and a ledger without ids is thrown away on loading. SeenSet is a hash table split into
 * regions, so that a large id file can be loaded by several threads. The day functions turn day
 * numbers into sortable text keys and back.
 */
#include "account/usage.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "account/json_cursor.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace account {
namespace fs = std::filesystem;
using detail::JsonCursor;
using detail::Number;

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Limits how many days one unsent_days call returns.
constexpr std::size_t kMaxSent = 62;

// --- writing ---------------------------------------------------------------------------------

void put_u64(std::string& out, std::uint64_t v) {
    // Digits are written from the back of the buffer, the lowest first. 24 bytes suffice for the
    // 20 digits of the largest value, and the do-while writes a digit even for 0.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    out.append(p, end);
}

void put_i64(std::string& out, std::int64_t v) {
    if (v < 0) {
        out += '-';
        // Negating as unsigned also works for INT64_MIN, whose positive value does not fit an
        // int64: it gives 9223372036854775808.
        put_u64(out, static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v));
    } else {
        put_u64(out, static_cast<std::uint64_t>(v));
    }
}

// The member names have to match those in read_day, which skips names it does not know.
void put_day(std::string& out, const Day& d) {
    out += "{\"input\":";
    put_u64(out, d.input);
    out += ",\"output\":";
    put_u64(out, d.output);
    out += ",\"cache_creation\":";
    put_u64(out, d.cache_creation);
    out += ",\"cache_read\":";
    put_u64(out, d.cache_read);
    out += ",\"messages\":";
    put_u64(out, d.messages);
    out += '}';
}

void put_days(std::string& out, const DayMap& days) {
    out += '{';
    bool first = true;
    for (const auto& [key, day] : days) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, key);
        out += ':';
        put_day(out, day);
    }
    out += '}';
}

// --- reading ---------------------------------------------------------------------------------

bool read_u64(JsonCursor& c, std::uint64_t& v) {
    c.ws();
    Number n;
    if (!c.number(n) || !n.integer || n.overflow) return false;
    // Accepts `-0` as zero and refuses other negative numbers.
    if (n.negative && n.magnitude != 0) return false;
    v = n.magnitude;
    return true;
}

bool read_i64(JsonCursor& c, std::int64_t& v) {
    c.ws();
    Number n;
    if (!c.number(n) || !n.integer || n.overflow) return false;
    if (n.negative) {
        // The negative side reaches one further than the positive: 2^63 is allowed here and
        // becomes INT64_MIN through the unsigned subtraction below, while a positive 2^63 fails.
        if (n.magnitude > (std::uint64_t{1} << 63)) return false;
        v = static_cast<std::int64_t>(std::uint64_t{0} - n.magnitude);
    } else {
        if (n.magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
        v = static_cast<std::int64_t>(n.magnitude);
    }
    return true;
}

// The members of a record: each of its names at most once; other names are skipped.
template <std::size_t N>
struct Names {
    std::string_view names[N];
    bool seen[N] = {};
    // The index of a known name (-1 for others); false when it came before.
    bool take(std::string_view key, int& index) {
        index = -1;
        for (std::size_t k = 0; k < N; ++k) {
            if (names[k] != key) continue;
            // A repeated known name makes the caller fail; unknown names are not tracked and may
            // repeat.
            if (seen[k]) return false;
            seen[k] = true;
            index = static_cast<int>(k);
        }
        return true;
    }
};

bool read_day(JsonCursor& c, int depth, Day& d) {
    Names<5> names{{"input", "output", "cache_creation", "cache_read", "messages"}};
    // Must stay in the order of `names`, as the index from take picks the field.
    std::uint64_t* fields[] = {&d.input, &d.output, &d.cache_creation, &d.cache_read, &d.messages};
    return c.object(depth, [&](std::string_view key) {
        int k;
        if (!names.take(key, k)) return false;
        if (k < 0) return c.skip_value(depth + 1);
        return read_u64(c, *fields[k]);
    });
}

bool read_mark(JsonCursor& c, int depth, Mark& m) {
    // Two forms are accepted. ledger_json writes the object, whose members may come in any order
    // or be missing; the array needs all five numbers in the order offset, mtime, timed, last,
    // active.
    if (c.peek() == '[') {
        // The five fields in order.
        if (!c.eat('[')) return false;
        return read_u64(c, m.offset) && c.eat(',') && read_u64(c, m.mtime) && c.eat(',') && read_u64(c, m.timed) &&
               c.eat(',') && read_i64(c, m.last) && c.eat(',') && read_u64(c, m.active) && c.eat(']');
    }
    Names<5> names{{"offset", "mtime", "timed", "last", "active"}};
    return c.object(depth, [&](std::string_view key) {
        int k;
        if (!names.take(key, k)) return false;
        switch (k) {
            case 0: return read_u64(c, m.offset);
            case 1: return read_u64(c, m.mtime);
            case 2: return read_u64(c, m.timed);
            case 3: return read_i64(c, m.last);
            case 4: return read_u64(c, m.active);
            default: return c.skip_value(depth + 1);
        }
    });
}

// A map keeps the last value of a repeated key.
bool read_days(JsonCursor& c, int depth, DayMap& days) {
    return c.object(depth, [&](std::string_view key) {
        // Each entry is read into a fresh Day, so a repeated day replaces the earlier one as a
        // whole and no members are mixed.
        Day d;
        if (!read_day(c, depth + 1, d)) return false;
        days.insert_or_assign(std::string(key), d);
        return true;
    });
}

// The 8-byte records of `seen.bin` (a shorter remainder ignored); empty when it cannot be read.
std::vector<std::uint64_t> read_ids(const fs::path& path) {
    std::vector<std::uint64_t> ids;
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ids;
    // One record more than the size suggests leaves room for a remainder. For 20 bytes that is 3
    // records or 24 bytes; 20 are read and the resize below keeps 2.
    ids.resize(static_cast<std::size_t>(st.st_size) / 8 + 1);
    auto* bytes = reinterpret_cast<char*>(ids.data());
    const std::size_t cap = ids.size() * 8;
    std::size_t got = 0;
    while (got < cap) {
        const ssize_t n = ::read(fd.get(), bytes + got, cap - got);
        if (n < 0 && errno == EINTR) continue;
        // After a read error nothing is returned rather than part of the ids, and load_ledger then
        // treats the set as lost.
        if (n < 0) return {};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ids.resize(got / 8);
    // The file stores the lowest byte first, as save_ledger writes it, so big-endian machines have
    // to swap.
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint64_t& id : ids) id = std::byteswap(id);
    return ids;
}

fs::path file_in(const UsageStore& store, const char* name) { return store.dir / name; }

std::int64_t today_number(const UsageStore& store) {
    // The UTC day number, with 1970-01-01 as 0. It needs `store.clock`, which load_ledger sets.
    return static_cast<std::int64_t>(store.clock->now_ms() / static_cast<std::uint64_t>(kMsPerDay));
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A short write continues with the rest; a write of 0 bytes counts as failure, as retrying
        // it could loop forever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void sync_dir(const fs::path& dir) {
    // A rename is sure to survive a crash only once the folder itself has been synced. Failure
    // here is ignored.
    platform::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

namespace {

// Table sizes are this value doubled any number of times. They must remain powers of two, because
// the probing masks and the shift depend on it.
constexpr std::size_t kMinSlots = 1024;
// An uninitialised table.
std::uint64_t* alloc_slots(std::size_t n) {
    // Memory from malloc holds arbitrary values, so whoever calls this must fill the slots before
    // the first probe: 0 marks an empty slot.
    void* p = std::malloc(n * sizeof(std::uint64_t));
    if (!p) throw std::bad_alloc();
    return static_cast<std::uint64_t*>(p);
}

// Linear probing stays short while a region is at most three quarters full.
bool fits(std::size_t count, std::size_t region_slots) { return count * 4 <= region_slots * 3; }

}  // namespace

// The slots come from malloc, so they must go back through free, not delete[].
void SeenSet::Free::operator()(std::uint64_t* p) const { std::free(p); }

SeenSet::SeenSet(const SeenSet& other)
    : capacity_(other.capacity_), has_zero_(other.has_zero_), size_(other.size_), shift_(other.shift_) {
    // An id's position depends on the capacity and shift, which are copied too, so the slots can
    // be copied as they are without placing the ids anew.
    std::copy(std::begin(other.region_size_), std::end(other.region_size_), region_size_);
    if (capacity_) {
        slots_.reset(alloc_slots(capacity_));
        std::copy(other.slots_.get(), other.slots_.get() + capacity_, slots_.get());
    }
}

SeenSet& SeenSet::operator=(const SeenSet& other) {
    // The copy is complete before anything is replaced, so running out of memory leaves this set
    // as it was. The assignment from a temporary relies on move assignment; without one this
    // operator would call itself.
    if (this != &other) *this = SeenSet(other);
    return *this;
}

bool SeenSet::room_for(std::size_t total, const std::size_t* per_region, std::size_t slots) const {
    // The table as a whole may be at most half full, and each region at most three quarters. With
    // 1024 slots that allows 512 ids in total. The limit per region also guarantees a free slot,
    // which is what ends a probe.
    if (slots == 0 || total * 2 > slots) return false;
    for (std::size_t r = 0; r < kRegions; ++r)
        if (!fits(per_region[r], slots / kRegions)) return false;
    return true;
}

bool SeenSet::place(std::uint64_t id) {
    // Probing wraps inside the id's region. With 16 slots per region and first = 46, base is 32
    // and the order is 46, 47, 32, 33. Because a probe does not leave its region, threads working
    // on different regions do not meet. The id must not be 0 and the region must have a free slot;
    // the counters are left to the caller.
    const std::size_t mask = capacity_ / kRegions - 1;
    const std::size_t first = slot_of(id);
    const std::size_t base = first & ~mask;
    for (std::size_t i = first;; i = base | ((i + 1) & mask)) {
        if (slots_[i] == id) return false;
        if (slots_[i] == 0) {
            slots_[i] = id;
            return true;
        }
    }
}

void SeenSet::rebuild(std::size_t slots) {
    std::unique_ptr<std::uint64_t[], Free> old = std::move(slots_);
    const std::size_t old_capacity = capacity_;
    slots_.reset(alloc_slots(slots));
    std::fill_n(slots_.get(), slots, 0);
    capacity_ = slots;
    // For 1024 slots countr_zero gives 10 and the shift becomes 54. Capacity and shift must both
    // be set before slot_of is used below, or ids would land where contains does not look.
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    std::fill(std::begin(region_size_), std::end(region_size_), 0);
    for (std::size_t k = 0; k < old_capacity; ++k) {
        const std::uint64_t id = old[k];
        // 0 marks a free slot. The id 0 lives in `has_zero_` and needs no move, and `size_` does
        // not change either.
        if (id == 0) continue;
        place(id);
        ++region_size_[region_of_slot(slot_of(id))];
    }
}

bool SeenSet::insert(std::uint64_t id) {
    // 0 cannot be stored in the table, where it means empty, so a flag stands for it.
    if (id == 0) {
        if (has_zero_) return false;
        has_zero_ = true;
        ++size_;
        return true;
    }
    // Checked before the room test, so a known id does not make the table grow.
    if (contains(id)) return false;
    // Counts as if the id were already added, and enlarges the table until that fits. The region
    // is worked out again each round because it depends on the capacity. The 513th id in 1024
    // slots gives 1026 > 1024 and doubles the table to 2048.
    for (;;) {
        std::size_t counts[kRegions];
        std::copy(std::begin(region_size_), std::end(region_size_), counts);
        if (capacity_) ++counts[region_of_slot(slot_of(id))];
        if (capacity_ && room_for(size_ + 1, counts, capacity_)) break;
        rebuild(capacity_ ? capacity_ * 2 : kMinSlots);
    }
    place(id);
    ++region_size_[region_of_slot(slot_of(id))];
    ++size_;
    return true;
}

bool SeenSet::contains(std::uint64_t id) const {
    if (id == 0) return has_zero_;
    if (!capacity_) return false;
    const std::size_t mask = capacity_ / kRegions - 1;
    const std::size_t first = slot_of(id);
    const std::size_t base = first & ~mask;
    // Follows the same path as place. Stopping at the first empty slot is right only while ids are
    // not removed from the table.
    for (std::size_t i = first;; i = base | ((i + 1) & mask)) {
        if (slots_[i] == id) return true;
        if (slots_[i] == 0) return false;
    }
}

void SeenSet::insert_all(std::span<const std::uint64_t> ids) {
    const unsigned threads = std::min(platform::processor_count(), 8u);
    // Below 65'536 ids, with a single processor or with a set already in use, ids are added one by
    // one. The parallel way replaces the table and would lose existing ids.
    if (!empty() || ids.size() < (std::size_t{1} << 16) || threads < 2) {
        for (std::uint64_t id : ids) insert(id);
        return;
    }
    // An empty set and many ids: size the table once, split the ids by region, and let each
    // thread fill the regions of its own.
    std::size_t slots = kMinSlots;
    while (slots < ids.size() * 2) slots *= 2;
    std::vector<std::vector<std::uint64_t>> parts;
    std::size_t counts[kRegions];
    // slot_of works from the capacity and shift, so both are set before counting, although the
    // slots are not allocated yet. A region that would be too full doubles the size and the count
    // starts over. Repeated ids are included, so the counts are upper bounds.
    for (;;) {
        capacity_ = slots;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
        std::fill(std::begin(counts), std::end(counts), 0);
        for (std::uint64_t id : ids)
            if (id != 0) ++counts[region_of_slot(slot_of(id))];
        if (room_for(0, counts, slots)) break;
        slots *= 2;
    }
    parts.resize(kRegions);
    for (std::size_t r = 0; r < kRegions; ++r) parts[r].reserve(counts[r]);
    // Sorting by region first is what lets each thread fill its regions without locks.
    for (std::uint64_t id : ids) {
        if (id == 0) {
            has_zero_ = true;
            continue;
        }
        parts[region_of_slot(slot_of(id))].push_back(id);
    }
    slots_.reset(alloc_slots(slots));
    const std::size_t region_slots = slots / kRegions;
    {
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (std::size_t r; (r = next.fetch_add(1)) < kRegions;) {
                    // The region is cleared by the thread that fills it, and this must come before
                    // the first place call.
                    std::fill_n(slots_.get() + r * region_slots, region_slots, 0);
                    std::size_t placed = 0;
                    const auto& part = parts[r];
                    for (std::size_t k = 0; k < part.size(); ++k) {
                        // Asks for the slot needed eight ids later, so that it may be in the cache
                        // by the time it is probed.
                        if (k + 8 < part.size()) __builtin_prefetch(&slots_[slot_of(part[k + 8])], 1);
                        // place returns false for a repeated id, so `placed` holds the number of
                        // distinct ids, which may be less than the part's length.
                        placed += place(part[k]) ? 1 : 0;
                    }
                    region_size_[r] = placed;
                }
            });
    }
    // The threads have been joined at the end of the block above, so the region sizes are final
    // here.
    size_ = has_zero_ ? 1 : 0;
    for (std::size_t r = 0; r < kRegions; ++r) size_ += region_size_[r];
}

bool operator==(const SeenSet& a, const SeenSet& b) {
    if (a.size_ != b.size_ || a.has_zero_ != b.has_zero_) return false;
    // With equal sizes, finding every id of one set in the other is enough. Slots are not compared
    // directly, since equal sets may differ in capacity and position.
    for (std::size_t k = 0; k < a.capacity_; ++k)
        if (a.slots_[k] != 0 && !b.contains(a.slots_[k])) return false;
    return true;
}

std::string ledger_json(const Ledger& ledger) {
    std::string out;
    // Only an estimate to save reallocations; the text may grow past it.
    out.reserve(64 + ledger.files.size() * 160 + ledger.days.size() * 110);
    // The names written from here on are those read_ledger_json and read_mark look for, so both
    // sides have to change together.
    out += "{\"files\":{";
    bool first = true;
    for (const auto& [path, m] : ledger.files) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, path);
        out += ":{\"offset\":";
        put_u64(out, m.offset);
        out += ",\"mtime\":";
        put_u64(out, m.mtime);
        out += ",\"timed\":";
        put_u64(out, m.timed);
        out += ",\"last\":";
        put_i64(out, m.last);
        out += ",\"active\":";
        put_u64(out, m.active);
        out += '}';
    }
    out += "},\"days\":";
    put_days(out, ledger.days);
    out += ",\"sent\":{";
    first = true;
    for (const auto& [user, days] : ledger.sent) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, user);
        out += ':';
        put_days(out, days);
    }
    out += "},\"longest\":";
    put_u64(out, ledger.longest);
    out += '}';
    return out;
}

// All or nothing: a wrong value anywhere, a repeated top-level name or text after the object gives
// none. Missing members stay empty, and for a repeated path or user the last entry holds.
std::optional<Ledger> read_ledger_json(std::string_view text) {
    Ledger ledger;
    JsonCursor c(text);
    Names<4> names{{"files", "days", "sent", "longest"}};
    c.ws();
    const bool ok = c.object(0, [&](std::string_view key) {
        int k;
        if (!names.take(key, k)) return false;
        switch (k) {
            case 0:
                return c.object(1, [&](std::string_view path) {
                    Mark m;
                    if (!read_mark(c, 2, m)) return false;
                    ledger.files.insert_or_assign(std::string(path), m);
                    return true;
                });
            case 1: return read_days(c, 1, ledger.days);
            case 2:
                return c.object(1, [&](std::string_view user) {
                    DayMap days;
                    if (!read_days(c, 2, days)) return false;
                    ledger.sent.insert_or_assign(std::string(user), std::move(days));
                    return true;
                });
            case 3: return read_u64(c, ledger.longest);
            default: return c.skip_value(1);
        }
    });
    if (!ok || !c.at_end()) return std::nullopt;
    return ledger;
}

UsageStore load_ledger(fs::path dir, const base::Clock& clock) {
    UsageStore store;
    store.dir = std::move(dir);
    // Only the address is stored, so the clock must outlive the store.
    store.clock = &clock;
    const fs::path ledger_path = file_in(store, "ledger.json");
    const fs::path seen_path = file_in(store, "seen.bin");

    std::optional<Ledger> ledger;
    auto text = base::read_file(ledger_path);
    if (text) ledger = read_ledger_json(*text);
    if (!ledger) {
        // Kept aside rather than overwritten by the next save, for whoever wants to look.
        struct stat st {};
        // When no ledger exists yet, lstat fails and nothing is renamed. A link is left in place,
        // and an earlier `ledger.json.bad` is replaced.
        if (::lstat(ledger_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::rename(ledger_path.c_str(), file_in(store, "ledger.json.bad").c_str());
        ledger.emplace();
    }
    store.ledger = std::move(*ledger);

    if (!store.ledger.files.empty() || !store.ledger.days.empty()) {
        if (auto ids = read_ids(seen_path); ids.size() >= 1) store.seen.insert_all(ids);
    }
    // Marks without ids would leave replies unrecognised when they turn up again. The store
    // therefore starts from nothing, including `sent` and `longest`, and the next scan reads the
    // transcripts from their beginning. The id file goes too, so the next save starts a new one. A
    // first run also ends up here.
    if (store.seen.empty()) {
        store.ledger = Ledger{};
        ::unlink(seen_path.c_str());
    }
    return store;
}

void save_ledger(UsageStore& store, std::span<const std::uint64_t> new_ids) {
    (void)base::create_dirs(store.dir, 0700);
    // `seen.bin` is only appended to, so callers pass just the ids added since the last save. A
    // crash after this step leaves ids without counts: those replies are then skipped, not counted
    // twice.
    if (!new_ids.empty()) {
        std::string bytes(new_ids.size() * 8, '\0');
        for (std::size_t i = 0; i < new_ids.size(); ++i)
            for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<char>((new_ids[i] >> (8 * b)) & 0xFF);
        platform::Fd fd(
            ::open(file_in(store, "seen.bin").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // The ids reach the disk before the counts they stand for.
        if (fd && write_all(fd.get(), bytes.data(), bytes.size())) ::fsync(fd.get());
    }
    // The ledger is replaced as a whole, so a reader finds either the old text or the new one. The
    // folder is synced only if the replacement succeeded.
    base::WriteOptions options;
    options.temp_name = "ledger.json.tmp";
    options.mode = 0600;
    options.exact_mode = true;
    options.sync = true;
    if (base::write_file_atomic(file_in(store, "ledger.json"), ledger_json(store.ledger), options)) sync_dir(store.dir);
}

std::vector<DayEntry> unsent_days(const UsageStore& store, std::string_view user_id) {
    const std::int64_t today = today_number(store);
    const DayMap* sent = nullptr;
    if (auto it = store.ledger.sent.find(user_id); it != store.ledger.sent.end()) sent = &it->second;
    // A user with nothing recorded as sent gets the last 61 days considered; otherwise 399, so
    // that late changes to older days are noticed too.
    const std::int64_t look_back = sent && !sent->empty() ? 399 : 61;
    const std::string start = day_text(today - look_back);
    const std::string end = day_text(today + 1);

    std::vector<DayEntry> out;
    const auto& days = store.ledger.days;
    // Runs from the newest day to the oldest, so the limit cuts off the oldest ones; they come up
    // in a later call once newer days have been marked as sent. Comparing keys as text works
    // because the dates are zero-padded.
    for (auto it = days.rbegin(); it != days.rend() && out.size() < kMaxSent; ++it) {
        const std::string& key = it->first;
        if (key < start || key > end) continue;
        if (sent) {
            auto s = sent->find(key);
            // Skips a day only if its counts equal those sent. A day that has grown since is
            // returned again, with its full counts rather than the difference.
            if (s != sent->end() && s->second == it->second) continue;
        }
        out.push_back(DayEntry{key, it->second});
    }
    return out;
}

void mark_sent(UsageStore& store, std::string_view user_id, std::span<const DayEntry> sent) {
    auto [it, added] = store.ledger.sent.try_emplace(std::string(user_id));
    // Records the counts that were sent, not the current ones, so a day that grew in the meantime
    // still differs and is picked up by unsent_days.
    for (const DayEntry& e : sent) it->second.insert_or_assign(e.day, e.counts);
    save_ledger(store, {});
}

namespace {

bool unicode_space(char32_t c) {
    // The characters with the Unicode property White_Space. The zero-width space U+200B lies just
    // past the range ending at 200A and is not trimmed.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character at text[i]; false for an invalid sequence.
bool decode(std::string_view text, std::size_t& i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    // Lead bytes C0 and C1 could only start overlong forms, and those above F4 lie beyond Unicode,
    // so they fall through to false.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        cp = c & 0x07;
    } else {
        return false;
    }
    // `i + n` is the index of the last byte of the character, which must still lie within the
    // text.
    if (i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest value allowed for each number of following bytes refuses overlong forms: E0 80
    // 80 decodes to 0, below 0x800. Surrogates are refused as well. A valid E2 82 AC gives 0x20AC
    // and moves `i` on by 3.
    static constexpr char32_t min_of[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
    return true;
}

}  // namespace

// None means invalid UTF-8 anywhere in the text, even between valid words; blank text gives an
// empty view instead. The result points into `text` and must not outlive it. For ` a b `, first is
// 1 and last is 4, which leaves `a b`.
std::optional<std::string_view> detail::trim_unicode(std::string_view text) {
    std::size_t first = std::string_view::npos, last = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        char32_t cp;
        if (!decode(text, i, cp)) return std::nullopt;
        if (!unicode_space(cp)) {
            if (first == std::string_view::npos) first = at;
            last = i;
        }
    }
    if (first == std::string_view::npos) return std::string_view{};
    return text.substr(first, last - first);
}

std::string load_device_id(const UsageStore& store) {
    const fs::path path = file_in(store, "device_id");
    if (auto text = base::read_file(path)) {
        // Any non-blank valid text is taken as the id; its form is not checked. A blank or invalid
        // file is replaced by a new id.
        if (auto id = detail::trim_unicode(*text); id && !id->empty()) return std::string(*id);
    }
    std::uint8_t b[16];
    platform::random_bytes(b);
    // Sets the version and variant bits of a random (version 4) UUID: 0xAB in byte 6 becomes 0x4B,
    // and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        fmt::format_to(std::back_inserter(id), "{:02x}", b[i]);
    }
    (void)base::create_dirs(store.dir, 0700);
    base::WriteOptions options;
    options.mode = 0600;
    options.exact_mode = true;
    (void)base::write_file_atomic(path, id, options);
    return id;
}

UsageSummary usage_summary(const UsageStore& store) {
    UsageSummary s;
    for (const auto& [key, day] : store.ledger.days)
        if (auto n = day_number(key)) s.days.insert_or_assign(*n, day);
    s.today = today_number(store);
    // Milliseconds become whole seconds, rounded down.
    s.longest = store.ledger.longest / 1000;
    return s;
}

WeekTotals week_totals(const UsageStore& store) {
    const std::int64_t today = today_number(store);
    // 1970-01-01 was a Thursday: three days after a Monday.
    const std::int64_t weekday = ((today + 3) % 7 + 7) % 7;
    const std::string today_key = day_text(today);
    // The week begins on Monday. Day 0 has weekday (0 + 3) % 7 = 3, so its week starts at day -3,
    // 1969-12-29.
    const std::string monday_key = day_text(today - weekday);
    WeekTotals t;
    for (const auto& [key, day] : store.ledger.days) {
        t.total += day;
        // There is no upper limit, so a day dated after today also counts towards the week.
        if (key >= monday_key) t.week += day;
        if (key == today_key) t.today += day;
    }
    return t;
}

// Civil dates from and to day numbers (proleptic Gregorian calendar).
std::string day_text(std::int64_t z) {
    // Shifts the start to 0000-03-01. With years beginning in March the leap day comes last, and
    // the month lengths follow the 153-day pattern used below. One era is 400 years or 146097
    // days. For day 0: era 4, yoe 369, doy 306, mp 10, which gives 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

namespace detail {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The inverse of day_text; the date has to be valid already, as nothing is checked here. For
    // 2024-02-29 the year becomes 2023, doy is 337 + 28 = 365, and the result is 19782.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool valid_date(std::int64_t y, unsigned m, unsigned d) {
    static constexpr unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    // Full centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= len[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace detail

std::optional<std::int64_t> day_number(std::string_view t) {
    // Unlike the helper in the scan, this one does not check the length; the test for exactly 10
    // characters must come before the calls.
    const auto digits = [&](std::size_t at, std::size_t n, unsigned& v) {
        v = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            v = v * 10 + static_cast<unsigned>(t[k] - '0');
        }
        return true;
    };
    unsigned y, m, d;
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d))
        return std::nullopt;
    // Refuses dates such as 2023-02-30, which days_from_civil would turn into some other day.
    if (!detail::valid_date(y, m, d)) return std::nullopt;
    return detail::days_from_civil(y, m, d);
}

}  // namespace account
