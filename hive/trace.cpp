#include "hive/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"

namespace hive {
namespace {

// A line longer than this is dropped whole, so a crafted file cannot make the reader hold an
// ever-growing partial line.
constexpr std::size_t kMaxLine = 1 << 20;
constexpr std::size_t kChunk = 1 << 20;

bool has_non_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Optional text fields: a string, or null meaning absent; anything else spoils the line.
bool take_text(const base::Json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool take_path(const base::Json& v, std::optional<std::filesystem::path>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = std::filesystem::path(v.get<std::string>());
    return true;
}

std::optional<Trace> trace_from_json(const base::Json& doc) {
    if (!doc.is_object()) return std::nullopt;
    Trace t;
    bool have_at = false, have_tool = false;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& k = it.key();
        const base::Json& v = it.value();
        bool ok = true;
        if (k == "at") {
            if (v.is_number_unsigned()) t.at = v.get<std::uint64_t>();
            else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) t.at = static_cast<std::uint64_t>(v.get<std::int64_t>());
            else return std::nullopt;
            have_at = true;
        } else if (k == "tool") {
            if (!v.is_string()) return std::nullopt;
            t.tool = v.get<std::string>();
            have_tool = true;
        } else if (k == "cli") ok = take_text(v, t.cli);
        else if (k == "path") ok = take_path(v, t.path);
        else if (k == "command") ok = take_text(v, t.command);
        else if (k == "cwd") ok = take_path(v, t.cwd);
        else if (k == "transcript") ok = take_path(v, t.transcript);
        else if (k == "id") ok = take_text(v, t.id);
        else if (k == "agent") ok = take_text(v, t.agent);
        else if (k == "agent_kind") ok = take_text(v, t.agent_kind);
        if (!ok) return std::nullopt;
    }
    if (!have_at || !have_tool) return std::nullopt;
    return t;
}

// One complete line (without its line feed) into `out`, when it is a valid record.
void take_line(std::string_view line, std::vector<Trace>& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto t = trace_from_line(line)) out.push_back(std::move(*t));
}

}  // namespace

std::string trace_to_line(const Trace& t) {
    base::Json j = base::Json::object();
    j["at"] = t.at;
    if (t.cli) j["cli"] = *t.cli;
    j["tool"] = t.tool;
    if (t.path) j["path"] = t.path->string();
    if (t.command) j["command"] = *t.command;
    if (t.cwd) j["cwd"] = t.cwd->string();
    if (t.transcript) j["transcript"] = t.transcript->string();
    if (t.id) j["id"] = *t.id;
    if (t.agent) j["agent"] = *t.agent;
    if (t.agent_kind) j["agent_kind"] = *t.agent_kind;
    return base::to_json(j);
}

namespace {

// The common line, as the hook writes it: known keys, plain ASCII strings without escapes, "at"
// as plain digits. Anything else is left to the JSON reader; `ok` false means "not decided here".
struct Fast {
    bool ok = false;
    std::optional<Trace> trace;
};

Fast fast_line(std::string_view s) {
    Fast undecided;
    std::size_t i = 0, n = s.size();
    auto ws = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    };
    // A string without escapes, control characters or non-ASCII bytes.
    auto plain_string = [&](std::string_view& out) {
        if (i >= n || s[i] != '"') return false;
        std::size_t start = ++i;
        while (i < n) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') break;
            if (c == '\\' || c < 0x20 || c >= 0x80) return false;
            ++i;
        }
        if (i >= n) return false;
        out = s.substr(start, i - start);
        ++i;
        return true;
    };
    Trace t;
    unsigned seen = 0;
    ws();
    if (i >= n || s[i] != '{') return undecided;
    ++i;
    ws();
    if (i < n && s[i] == '}') return undecided;
    for (;;) {
        std::string_view key;
        if (!plain_string(key)) return undecided;
        ws();
        if (i >= n || s[i] != ':') return undecided;
        ++i;
        ws();
        static constexpr std::string_view kKeys[] = {"at", "cli", "tool", "path", "command", "cwd",
                                                    "transcript", "id", "agent", "agent_kind"};
        unsigned k = 0;
        while (k < std::size(kKeys) && kKeys[k] != key) ++k;
        if (k == std::size(kKeys) || (seen & (1u << k))) return undecided;
        seen |= 1u << k;
        if (k == 0) {
            std::size_t start = i;
            std::uint64_t v = 0;
            while (i < n && s[i] >= '0' && s[i] <= '9') {
                if (i - start >= 19) return undecided;  // may not fit; let the reader judge
                v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
                ++i;
            }
            if (i == start || (s[start] == '0' && i - start > 1)) return undecided;
            if (i < n && (s[i] == '.' || s[i] == 'e' || s[i] == 'E')) return undecided;
            t.at = v;
        } else if (i + 4 <= n && s.substr(i, 4) == "null") {
            if (k == 2) return undecided;
            i += 4;
        } else {
            std::string_view v;
            if (!plain_string(v)) return undecided;
            std::string text(v);
            switch (k) {
                case 1: t.cli = std::move(text); break;
                case 2: t.tool = std::move(text); break;
                case 3: t.path = std::filesystem::path(std::move(text)); break;
                case 4: t.command = std::move(text); break;
                case 5: t.cwd = std::filesystem::path(std::move(text)); break;
                case 6: t.transcript = std::filesystem::path(std::move(text)); break;
                case 7: t.id = std::move(text); break;
                case 8: t.agent = std::move(text); break;
                case 9: t.agent_kind = std::move(text); break;
            }
        }
        ws();
        if (i < n && s[i] == ',') {
            ++i;
            ws();
            continue;
        }
        if (i < n && s[i] == '}') {
            ++i;
            break;
        }
        return undecided;
    }
    ws();
    if (i != n || !(seen & 1u) || !(seen & 4u)) return undecided;
    return {true, std::move(t)};
}

}  // namespace

std::optional<Trace> trace_from_line_slow(std::string_view line) {
    // Cheap rejection of blank lines before the JSON reader runs.
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    base::Result<base::Json> doc = base::parse_json(line);
    // The reader rejects invalid UTF-8; such text is read with U+FFFD in its place.
    if (!doc && has_non_ascii(line)) doc = base::parse_json(base::utf8_lossy(line));
    if (!doc) return std::nullopt;
    return trace_from_json(*doc);
}

std::optional<Trace> trace_from_line(std::string_view line) {
    if (Fast f = fast_line(line); f.ok) return std::move(f.trace);
    return trace_from_line_slow(line);
}

std::vector<Trace> read_new_traces(TraceTail& tail, std::uint64_t budget) {
    std::vector<Trace> out;
    // A FIFO put in the file's place must not hold the caller in open().
    auto opened = base::open_regular(tail.path);
    if (!opened) return out;
    const int fd = opened->get();
    struct stat st{};
    if (::fstat(fd, &st) != 0) return out;
    std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    if (length < tail.offset) {
        tail.offset = 0;
        tail.partial.clear();
        tail.skipping = false;
        tail.rewound = true;
    }
    tail.behind = false;
    if (length == tail.offset) return out;
    if (::lseek(fd, static_cast<off_t>(tail.offset), SEEK_SET) < 0) return out;

    // Work on copies so that a failed read leaves the state as it was.
    std::string partial = tail.partial;
    bool skipping = tail.skipping;
    std::uint64_t consumed = 0;
    // Sized to what is new, so that a read of one appended line stays cheap.
    const std::size_t size =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(length - tail.offset + 1, 4096, kChunk));
    std::unique_ptr<char[]> buf(new char[size]);
    for (;;) {
        if (consumed >= budget) break;
        ssize_t n = ::read(fd, buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size, budget - consumed)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        consumed += static_cast<std::uint64_t>(n);
        std::string_view chunk(buf.get(), static_cast<std::size_t>(n));
        // Only the new bytes are searched for line feeds; the carried partial line never is.
        while (!chunk.empty()) {
            std::size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos) {
                if (!skipping) {
                    if (partial.size() + chunk.size() > kMaxLine) {
                        partial.clear();
                        skipping = true;
                    } else {
                        partial.append(chunk);
                    }
                }
                break;
            }
            std::string_view piece = chunk.substr(0, lf);
            chunk.remove_prefix(lf + 1);
            if (skipping) {
                skipping = false;
                continue;
            }
            if (partial.empty()) {
                if (piece.size() <= kMaxLine) take_line(piece, out);
            } else {
                if (partial.size() + piece.size() <= kMaxLine) {
                    partial.append(piece);
                    take_line(partial, out);
                }
                partial.clear();
            }
        }
    }
    tail.offset += consumed;
    tail.partial = std::move(partial);
    tail.skipping = skipping;
    tail.behind = tail.offset < length;
    return out;
}

}  // namespace hive
