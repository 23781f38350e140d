// The link finder over arbitrary text: a pointer and rows of UTF-8 laid out as one logical line,
// and the same bytes fed to a small emulator and asked through link_at. Every link found covers
// the pointer, lies inside its token (no delimiter in it), and its text is the cells' text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/terminal/links.hpp"
#include "base/utf8.hpp"

namespace {

namespace fs = std::filesystem;

// Invalid sequences become U+FFFD, one per byte.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
        out.push_back(ok ? cp : U'\uFFFD');
        i += ok ? n : 1;
    }
    return out;
}

// A home with files the paths in the seeds name, so the path branch finds some.
void make_home() {
    const fs::path home = fs::temp_directory_path() / ("nb-link-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(home / "notes");
    fs::create_directories(home / "folder.d");
    std::ofstream(home / "notes" / "plan.md") << "plan";
    std::ofstream(home / "main.txt") << "main";
    ::setenv("HOME", home.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("nb-link-fuzz-" + std::to_string(::getpid())), ec);
    });
}

bool point_less(term::Point a, term::Point b) { return a.line != b.line ? a.line < b.line : a.column < b.column; }

void check(const std::optional<terminal::Link>& link, const std::vector<terminal::LineCell>& cells, std::size_t pointer) {
    if (!link) return;
    if (pointer >= cells.size()) std::abort();
    std::map<std::pair<std::int32_t, std::uint16_t>, std::size_t> index;
    for (std::size_t i = 0; i < cells.size(); ++i) index[{cells[i].point.line, cells[i].point.column}] = i;
    const auto first = index.find({link->first.line, link->first.column});
    const auto last = index.find({link->last.line, link->last.column});
    if (first == index.end() || last == index.end()) std::abort();
    const std::size_t a = first->second, b = last->second;
    if (a > pointer || pointer > b) std::abort();
    std::string text;
    for (std::size_t i = a; i <= b; ++i) {
        if (terminal::is_link_delimiter(cells[i].ch)) std::abort();
        base::append_utf8(text, cells[i].ch);
    }
    if (const auto* url = std::get_if<terminal::UrlTarget>(&link->target)) {
        if (url->url != text) std::abort();
        bool scheme = false;
        for (std::string_view s : terminal::kUrlSchemes) scheme = scheme || (url->url.starts_with(s) && url->url != s);
        if (!scheme) std::abort();
    } else {
        const auto& path = std::get<terminal::PathTarget>(link->target);
        if (!text.starts_with(path.path)) std::abort();
        if (path.line && (text.size() <= path.path.size() || text[path.path.size()] != ':')) std::abort();
        if (!path.line && text != path.path) std::abort();
        const auto resolved = terminal::resolve_link_path(path.path);
        if (!resolved || !terminal::is_existing_file(*resolved)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool home = (make_home(), true);
    (void)home;
    if (size < 3) return 0;
    const std::size_t pointer = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    const std::size_t width = std::size_t(data[2] % 64) + 1;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    // The text analysis alone: the characters as one logical line over rows of `width` cells,
    // the rows above the pointer's in the history.
    const std::u32string chars = decode(text);
    std::vector<terminal::LineCell> cells;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto row = std::int32_t(i / width) - std::int32_t(pointer / width);
        cells.push_back({chars[i], {row, std::uint16_t(i % width)}});
    }
    check(terminal::find_link(cells, pointer), cells, pointer);

    // Through the core: escapes and all, read back at the pointer's cell.
    static term::SharedEmulator emulator =
        std::make_shared<term::FairLock<term::Emulator>>(term::Config{.columns = 40, .rows = 6, .scrollback = 20}, nullptr);
    emulator->lock()->feed("\x1b" "c");
    emulator->lock()->feed(text);
    const auto column = std::uint16_t(pointer % 40);
    const auto line = std::int32_t(pointer / 40 % 12) - 6;
    if (auto link = terminal::link_at(emulator, column, line)) {
        const term::Point at{line, column};
        if (point_less(at, link->first) || point_less(link->last, at)) std::abort();
        if (point_less(link->last, link->first)) std::abort();
    }
    return 0;
}
