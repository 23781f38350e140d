/*
 * Finds the link under a terminal cell and decides which file URLs may be read. link_at takes the
 * emulator's lock and either returns an OSC 8 hyperlink from the row or copies the wrapped rows
 * into cells, which find_link analyses once the lock is released. find_link grows a token around
 * the pointer, looks for a URL scheme first and a path second, and accepts a path only if it
 * resolves to an existing file. file_url_to_read and link_target_label take just a URL string and
 * need no emulator.
 */
#include "app/terminal/links.hpp"

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/system.hpp"

namespace terminal {

namespace {

// A logical line may wrap over many rows; a line printed without a line feed could fill the history.
constexpr int kMaxRowsAround = 100;

bool ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters and digits of any script: beyond ASCII every character but white space counts.
bool alnum(char32_t c) { return ascii_alnum(c) || (c >= 0x80 && !is_link_delimiter(c)); }

std::string utf8(const std::vector<LineCell>& cells, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) base::append_utf8(out, cells[i].ch);
    return out;
}

// The end of [from, to) without trailing punctuation and unbalanced closing brackets.
std::size_t trim_end(const std::vector<LineCell>& cells, std::size_t from, std::size_t to) {
    while (to > from) {
        const char32_t c = cells[to - 1].ch;
        if (c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?') {
            --to;
            continue;
        }
        char32_t open = 0;
        if (c == ')') open = '(';
        else if (c == ']') open = '[';
        else if (c == '}') open = '{';
        if (!open) break;
        // Counted again for the shortened range on each pass. "x_(y)" has one bracket of each kind
        // and keeps its end, while "x_(y))" loses the last one.
        std::size_t closes = 0, opens = 0;
        for (std::size_t i = from; i < to; ++i) closes += cells[i].ch == c, opens += cells[i].ch == open;
        if (closes <= opens) break;
        --to;
    }
    return to;
}

// Digits with an optional plus sign, up to 4294967295. The limit is tested after each digit, so
// the 64-bit sum cannot overflow however long the input is.
std::optional<std::uint32_t> line_number(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return std::uint32_t(n);
}

// A cheap test before the file system is asked. Digits and dots alone, such as "1.2.3", are
// refused. With a slash, one letter or digit anywhere is enough; without one, the extension must
// be 1 to 8 ASCII letters or digits with at least one letter, so "v1.25" fails.
bool path_shape_ok(const std::u32string& t) {
    if (t.empty()) return false;
    if (t.find(U"://") != std::u32string::npos) return false;
    if (std::all_of(t.begin(), t.end(), [](char32_t c) { return (c >= '0' && c <= '9') || c == '.'; })) return false;
    if (t.find(U'/') != std::u32string::npos) return std::any_of(t.begin(), t.end(), alnum);
    const auto dot = t.rfind(U'.');
    if (dot == std::u32string::npos || dot == 0) return false;
    const std::u32string ext = t.substr(dot + 1);
    return !ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), ascii_alnum) &&
           std::any_of(ext.begin(), ext.end(), ascii_letter);
}

}  // namespace

// White space, quotes, angle brackets and drawn frame lines end a token. Round, square and curly
// brackets do not, since they occur inside URLs and names; trim_end and the path branch deal with
// those.
bool is_link_delimiter(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
        c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000)
        return true;
    switch (c) {
    case '"': case '\'': case '<': case '>': case '`': case '|':
    case 0x23BF: case 0x23FA: case 0x2500: case 0x2502: case 0x2503: case 0x25CF:
    case 0x256D: case 0x256E: case 0x256F: case 0x2570:
        return true;
    default:
        return false;
    }
}

std::optional<Link> find_link(const std::vector<LineCell>& cells, std::size_t pointer) {
    if (pointer >= cells.size() || is_link_delimiter(cells[pointer].ch)) return std::nullopt;
    std::size_t start = pointer, end = pointer + 1;
    while (start > 0 && !is_link_delimiter(cells[start - 1].ch)) --start;
    while (end < cells.size() && !is_link_delimiter(cells[end].ch)) ++end;
    std::u32string token;
    for (std::size_t i = start; i < end; ++i) token.push_back(cells[i].ch);

    std::size_t scheme_at = std::u32string::npos;
    for (std::string_view scheme : kUrlSchemes) {
        const std::u32string s(scheme.begin(), scheme.end());
        scheme_at = std::min(scheme_at, token.find(s));
    }
    if (scheme_at != std::u32string::npos) {
        const std::size_t from = start + scheme_at;
        const std::size_t to = trim_end(cells, from, end);
        const std::string text = utf8(cells, from, to);
        if (std::find(std::begin(kUrlSchemes), std::end(kUrlSchemes), text) != std::end(kUrlSchemes)) return std::nullopt;
        if (pointer < from || pointer >= to) return std::nullopt;
        return Link{UrlTarget{text}, cells[from].point, cells[to - 1].point};
    }

    // The nearest of these marks left of the pointer begins the path: in "--out=/a/b.txt" with the
    // pointer on the b, it starts at the first slash.
    std::size_t from = start;
    for (std::size_t i = pointer; i > start; --i) {
        const char32_t c = cells[i - 1].ch;
        if (c == '(' || c == ',' || c == '=' || c == '@' || c == '[' || c == '{') {
            from = i;
            break;
        }
    }
    const std::size_t to = trim_end(cells, from, end);
    if (pointer < from || pointer >= to) return std::nullopt;
    std::u32string candidate;
    for (std::size_t i = from; i < to; ++i) candidate.push_back(cells[i].ch);
    std::u32string path = candidate;
    std::optional<std::uint32_t> line;
    if (const auto colon = candidate.find(U':'); colon != std::u32string::npos) {
        const auto next = candidate.find(U':', colon + 1);
        const std::u32string second = candidate.substr(colon + 1, next == std::u32string::npos ? std::u32string::npos : next - colon - 1);
        std::string digits;
        bool ascii = true;
        // Narrowing alone could forge a digit: U+0131 would become 0x31, which is '1'. The ascii
        // flag rejects such text.
        for (char32_t c : second) ascii = ascii && c < 0x80, digits.push_back(char(c));
        if (ascii)
            if (auto n = line_number(digits)) {
                path = candidate.substr(0, colon);
                line = n;
            }
    }
    if (!path_shape_ok(path)) return std::nullopt;
    std::string text;
    for (char32_t c : path) base::append_utf8(text, c);
    auto resolved = resolve_link_path(text);
    if (!resolved || !is_existing_file(*resolved)) return std::nullopt;
    // The cells include the ":12" suffix, while the path text leaves it out.
    return Link{PathTarget{text, line}, cells[from].point, cells[to - 1].point};
}

std::optional<Link> link_at(const term::SharedEmulator& emulator, std::uint16_t column, std::int32_t line) {
    std::vector<LineCell> cells;
    std::optional<std::size_t> pointer;
    {
        // Rows and hyperlinks are references into the emulator and are used only inside this
        // block. The cells are copies, so the file lookup in find_link does not hold the lock.
        auto e = emulator->lock();
        const auto oldest = -std::int32_t(e->history_size());
        const std::int32_t last = std::int32_t(e->screen_lines()) - 1;
        if (line < oldest || line > last || column >= e->columns()) return std::nullopt;
        const term::Row& row = e->line(line);
        if (column < row.size())
            if (const std::uint32_t handle = row.link(column)) {
                const term::Hyperlink* link = e->hyperlink(handle);
                if (!link) return std::nullopt;
                // Compares ids, not handles, so neighbouring cells with different handles but one
                // id form a single run.
                auto same = [&](std::size_t c) {
                    const std::uint32_t h = c < row.size() ? row.link(c) : 0;
                    const term::Hyperlink* other = h ? e->hyperlink(h) : nullptr;
                    return other && other->id == link->id;
                };
                std::size_t first = column, end = column;
                while (first > 0 && same(first - 1)) --first;
                while (end + 1 < std::min<std::size_t>(row.size(), e->columns()) && same(end + 1)) ++end;
                return Link{UrlTarget{link->uri}, {line, std::uint16_t(first)}, {line, std::uint16_t(end)}};
            }
        // A row's wrapped flag says that it continues on the next one. Going up therefore asks the
        // row above, and going down asks the current bottom row.
        std::int32_t top = line, bottom = line;
        while (top > oldest && line - top < kMaxRowsAround && e->line(top - 1).wrapped()) --top;
        while (bottom < last && bottom - line < kMaxRowsAround && e->line(bottom).wrapped()) ++bottom;
        for (std::int32_t l = top; l <= bottom; ++l) {
            const term::Row& r = e->line(l);
            const std::size_t n = std::min<std::size_t>(r.size(), e->columns());
            for (std::size_t c = 0; c < n; ++c) {
                if (r[c].has(term::kSpacer)) continue;
                // Stays unset if the column is a spacer or lies beyond the cells the row holds.
                if (l == line && c == column) pointer = cells.size();
                const char32_t ch = r[c].ch();
                // An empty cell becomes a space, which is a delimiter, so a token ends there.
                cells.push_back({ch == 0 ? U' ' : ch, {l, std::uint16_t(c)}});
            }
        }
    }
    if (!pointer) return std::nullopt;  // a spacer
    return find_link(cells, *pointer);
}

std::optional<std::filesystem::path> resolve_link_path(std::string_view text) {
    if (text.size() >= 2 && text.starts_with("~/")) {
        const std::filesystem::path home = platform::home_dir();
        if (home.empty()) return std::nullopt;
        return home / std::string(text.substr(2));
    }
    if (!text.empty() && text[0] == '/') return std::filesystem::path(std::string(text));
    return std::nullopt;
}

bool is_existing_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool this_host(std::string_view host) {
    if (host.empty() || iequals(host, "localhost")) return true;
    // The buffer is zeroed and its last byte withheld from gethostname, so the name is terminated
    // even if it was cut.
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && iequals(host, name);
}

bool desktop_entry(const std::filesystem::path& p) { return iequals(p.extension().string(), ".desktop"); }

}  // namespace

bool is_file_url(std::string_view url) { return url.size() >= 5 && iequals(url.substr(0, 5), "file:"); }

std::optional<std::filesystem::path> file_url_to_read(std::string_view url) {
    if (!is_file_url(url)) return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !this_host(rest.substr(0, slash))) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // Cut before decoding, so an escaped "%23" stays part of the name. With neither mark present,
    // both finds give npos and the whole rest is kept.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must exist: "%2" at the end or "%zz" refuses the whole URL.
        if (i + 2 >= rest.size() || hex_digit(rest[i + 1]) < 0 || hex_digit(rest[i + 2]) < 0) return std::nullopt;
        const char c = static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2]));
        // stat would stop at a zero byte and so test a different name than the one returned.
        if (c == '\0') return std::nullopt;
        path += c;
        i += 2;
    }
    const std::filesystem::path p(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(p, ec);
    // Both names count, so a symbolic link called "notes.txt" that leads to a desktop entry is
    // refused too.
    if (ec || desktop_entry(p) || desktop_entry(real)) return std::nullopt;
    return p;
}

std::string link_target_label(std::string_view uri) {
    constexpr std::size_t kMaxChars = 300;
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < uri.size();) {
        // Tested before the next character is read, so exactly 300 characters get no ellipsis and
        // 301 do.
        if (chars == kMaxChars) {
            out += "\u2026";
            break;
        }
        const std::size_t at = i;
        const char32_t c = hive::shell::next_scalar(uri, i);
        // next_scalar moves i forward. U+FFFD from a single byte means invalid input; a real one
        // takes three bytes and is copied through.
        const bool hidden = (c == 0xFFFD && i - at == 1) || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
                            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (hidden) out += "\uFFFD";
        else out.append(uri.substr(at, i - at));
        ++chars;
    }
    return out;
}

}  // namespace terminal
