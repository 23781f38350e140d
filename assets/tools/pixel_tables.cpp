// Turns pixel drawings kept as text into tables of coloured rectangles compiled into the program.
// A drawing file holds "legend <char> <rrggbb>" lines (a legend stays in force until redefined),
// then "variant <n>" blocks of 16 rows of 16 cells, '.' leaving a cell unset; '#' starts a
// comment. A "size <w> <h>" line (1 to 16 each, in force until redefined) makes the following
// variants h rows of w cells. Each variant is merged greedily (right, then down) into rectangles
// in scan order.
// Any fault fails the build with the file and line, so a bad drawing never reaches the tables.
//
//     pixel_tables OUT.cpp HEADER NAMESPACE name=drawing.txt...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One rectangle of a single colour, measured in cells from the top left corner; rgb is 0xrrggbb.
struct Run {
    int x, y, w, h;
    std::uint32_t rgb;
};

// The rectangles of one drawing in scan order; empty when every cell is unset.
struct Variant {
    std::vector<Run> runs;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
    std::exit(1);
}

// Covers each set cell with exactly one rectangle. Rows must all be as long as the first, with at
// most 16 rows and columns. For the rows "aab" and "aaa" the first cell grows to width 2 and then
// height 2, giving {0,0,2,2}; the b gives {2,0,1,1} and the last a gives {2,1,1,1}.
std::vector<Run> merge(const std::vector<std::vector<int>>& colour) {  // -1 unset
    const int rows = static_cast<int>(colour.size()), cols = rows ? static_cast<int>(colour[0].size()) : 0;
    bool seen[16][16] = {};
    std::vector<Run> out;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int c = colour[y][x];
            if (c < 0 || seen[y][x]) continue;
            int w = 1;
            while (x + w < cols && colour[y][x + w] == c && !seen[y][x + w]) ++w;
            // The width is settled by now, and the height grows only while the full width of the
            // next row has the same colour.
            int h = 1;
            for (;;) {
                if (y + h >= rows) break;
                bool row = true;
                for (int i = 0; i < w && row; ++i) row = colour[y + h][x + i] == c && !seen[y + h][x + i];
                if (!row) break;
                ++h;
            }
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) seen[y + j][x + i] = true;
            out.push_back({x, y, w, h, static_cast<std::uint32_t>(c)});
        }
    return out;
}

std::string ordinal(std::size_t n) {
    // tens holds the last two digits, so 11 to 13 get "th" before the last digit is looked at: 13
    // gives "13th", while 3 gives "3rd".
    const std::size_t tens = n % 100, ones = n % 10;
    const char* tail = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return std::to_string(n) + tail;
}

// Reads line by line with one variant open at a time. A legend, size or variant line closes the
// open variant, and so does the end of the file.
std::vector<Variant> read_drawing(const std::string& file) {
    std::ifstream in(file);
    if (!in) fail(file, 0, "cannot be read");
    std::map<char, std::uint32_t> legend;
    std::vector<Variant> out;
    std::vector<std::vector<int>> grid;
    int line_no = 0, variant_line = 0;
    std::size_t width = 16, height = 16;
    bool in_variant = false;
    // Closes the open variant, if there is one. A wrong row count is reported at the variant's own
    // line, not at the line that closed it.
    auto finish = [&] {
        if (!in_variant) return;
        if (grid.size() != height)
            fail(file, variant_line, "a variant needs " + std::to_string(height) + " rows, this one has " + std::to_string(grid.size()));
        Variant v{merge(grid)};
        for (const Run& r : v.runs)
            if (r.x < 0 || r.y < 0 || r.w < 1 || r.h < 1 || r.x + r.w > static_cast<int>(width) ||
                r.y + r.h > static_cast<int>(height))
                fail(file, variant_line, "a rectangle lies outside the grid");
        out.push_back(std::move(v));
        grid.clear();
        in_variant = false;
    };
    std::string line;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before anything else, so blank lines and comments may also stand between the rows
        // of a variant.
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("legend ", 0) == 0) {
            finish();
            std::istringstream words(line.substr(7));
            std::string ch, hex;
            words >> ch >> hex;
            // Six checked hex digits mean std::stoul cannot throw and the value fits 24 bits,
            // which keeps -1 free to mark an unset cell. '.' is refused because it already has
            // that meaning.
            if (ch.size() != 1 || ch == "." || hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail(file, line_no, "a legend is 'legend <char> <rrggbb>'");
            // Rows already read hold colours, not characters, so redefining a character changes
            // only the rows that follow.
            legend[ch[0]] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            continue;
        }
        if (line.rfind("size ", 0) == 0) {
            // Must run before the size changes: the variant being closed is checked against the
            // size it was drawn with.
            finish();
            std::istringstream words(line.substr(5));
            int w = 0, h = 0;
            std::string rest;
            // Reading a further word has to fail, so "size 8 8 8" is refused.
            if (!(words >> w >> h) || (words >> rest) || w < 1 || w > 16 || h < 1 || h > 16)
                fail(file, line_no, "a size is 'size <w> <h>', each 1 to 16");
            width = static_cast<std::size_t>(w);
            height = static_cast<std::size_t>(h);
            continue;
        }
        if (line.rfind("variant ", 0) == 0) {
            finish();
            // Compared as text after the previous variant has been stored, so the second block
            // must say exactly "variant 1"; "variant 01" is refused.
            if (line.substr(8) != std::to_string(out.size()))
                fail(file, line_no, "variants are numbered from 0 in order; expected " + std::to_string(out.size()));
            in_variant = true;
            variant_line = line_no;
            continue;
        }
        if (!in_variant) fail(file, line_no, "a row outside a variant");
        // Counts bytes, so a character that takes several bytes in UTF-8 counts as several cells.
        if (line.size() != width)
            fail(file, line_no, "a row is " + std::to_string(width) + " cells, this one has " + std::to_string(line.size()));
        // Caught at the surplus row itself, so the message points at it: with a height of 16 it
        // says "17th".
        if (grid.size() == height)
            fail(file, line_no, "a variant has " + std::to_string(height) + " rows, this is a " + ordinal(height + 1));
        std::vector<int> row(width, -1);
        for (std::size_t x = 0; x < width; ++x) {
            const char c = line[x];
            if (c == '.') continue;
            auto it = legend.find(c);
            if (it == legend.end()) fail(file, line_no, std::string("the cell '") + c + "' is not in the legend");
            row[x] = static_cast<int>(it->second);
        }
        grid.push_back(std::move(row));
    }
    // The last variant has no following line to close it.
    finish();
    if (out.empty()) fail(file, line_no, "no variant");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: pixel_tables OUT.cpp HEADER NAMESPACE name=drawing.txt...\n");
        return 2;
    }
    // Collected in memory, so a fault in a later drawing exits before the output file is touched.
    std::ostringstream cpp;
    cpp << "// Generated by assets/tools/pixel_tables from the drawings; edit those instead.\n"
        << "#include \"" << argv[2] << "\"\n\nnamespace " << argv[3] << " {\n\nnamespace {\n\n";
    std::vector<std::pair<std::string, std::size_t>> tables;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        // Splits at the first '=', so the drawing's path may itself contain one.
        const auto eq = arg.find('=');
        if (eq == std::string::npos) fail(arg, 0, "expected name=drawing.txt");
        const std::string name = arg.substr(0, eq);
        const std::vector<Variant> variants = read_drawing(arg.substr(eq + 1));
        for (std::size_t v = 0; v < variants.size(); ++v) {
            // C++ has no arrays of length zero, so an empty span takes the same name and the list
            // of variants below can still refer to it.
            if (variants[v].runs.empty()) {  // a variant that draws nothing
                cpp << "constexpr std::span<const widgets::SpriteRun> " << name << "_" << v << ";\n";
                continue;
            }
            cpp << "constexpr widgets::SpriteRun " << name << "_" << v << "[] = {";
            for (const Run& r : variants[v].runs) {
                char buf[64];
                // The padding keeps six digits, so pure blue is written 0x0000ff. The longest
                // entry is 28 characters, well within the buffer.
                std::snprintf(buf, sizeof buf, "{%d, %d, %d, %d, 0x%06x}, ", r.x, r.y, r.w, r.h, r.rgb);
                cpp << buf;
            }
            cpp << "};\n";
        }
        // Comes after the arrays it names. Two variants of "x" give x_variants[] = {x_0, x_1, },
        // and the trailing comma is legal.
        cpp << "constexpr std::span<const widgets::SpriteRun> " << name << "_variants[] = {";
        for (std::size_t v = 0; v < variants.size(); ++v) cpp << name << "_" << v << ", ";
        cpp << "};\n\n";
        tables.emplace_back(name, variants.size());
    }
    cpp << "}  // namespace\n\n";
    // These stand outside the unnamed namespace, but a const there is still local to its source
    // file unless the included header declares it extern.
    for (const auto& [name, count] : tables)
        cpp << "const std::span<const std::span<const widgets::SpriteRun>> " << name << " = " << name << "_variants;\n";
    cpp << "\n}  // namespace " << argv[3] << "\n";
    // Written only when changed, so an unchanged drawing rebuilds nothing.
    const std::string text = cpp.str();
    {
        std::ifstream old(argv[1]);
        std::stringstream had;
        had << old.rdbuf();
        // When there is no old file the stream has failed, and the text is written below.
        if (old && had.str() == text) return 0;
    }
    std::ofstream out(argv[1]);
    out << text;
    return out ? 0 : 1;
}
