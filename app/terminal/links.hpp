#pragma once
// A link in the terminal's text: a URL for the desktop's opener, or a path for the project. A
// `file:` URL is a path too: the desktop's opener may run what it names.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <filesystem>
#include <string_view>
#include <vector>

#include "term/event_loop.hpp"
#include "term/selection.hpp"

namespace terminal {

struct UrlTarget {
    std::string url;
    friend bool operator==(const UrlTarget&, const UrlTarget&) = default;
};
struct PathTarget {
    std::string path;  // as written in the terminal
    std::optional<std::uint32_t> line;
    friend bool operator==(const PathTarget&, const PathTarget&) = default;
};
using LinkTarget = std::variant<UrlTarget, PathTarget>;

// First and last cell inclusive; negative lines are in the history.
struct Link {
    LinkTarget target;
    term::Point first, last;
    friend bool operator==(const Link&, const Link&) = default;
};

// The schemes a URL may start with, searched in this order.
inline constexpr std::string_view kUrlSchemes[] = {"https://", "http://", "file://", "ftp://", "git://", "ssh://", "mailto:"};

bool is_link_delimiter(char32_t c);

// One logical line's characters with their cells, spacers left out.
struct LineCell {
    char32_t ch = 0;
    term::Point point;
};
// The URL or existing file path around `pointer` (an index into `cells`); the text analysis of
// link_at, without the lock.
std::optional<Link> find_link(const std::vector<LineCell>& cells, std::size_t pointer);

// The link under the cell: an OSC 8 hyperlink run on its row, else a URL or an existing file's
// path in the logical line (at most 100 rows either way). Locks only to read the rows.
std::optional<Link> link_at(const term::SharedEmulator& emulator, std::uint16_t column, std::int32_t line);

// "~/..." under the home folder, or an absolute path; nothing for a relative one.
std::optional<std::filesystem::path> resolve_link_path(std::string_view text);
// A regular file (through symbolic links): a FIFO or a device would hang or flood the reader.
bool is_existing_file(const std::filesystem::path& path);

// Whether the URL's scheme is "file" (in any letter case).
bool is_file_url(std::string_view url);
// The local file a `file:` URL names, when the reader may show it: a regular file (through
// symbolic links) that is neither executable nor a desktop entry. None for anything else: a
// folder, a FIFO, a program, another host, a path that does not decode.
std::optional<std::filesystem::path> file_url_to_read(std::string_view url);

// A hovered link's target as the view shows it: control and direction-changing characters
// replaced, at most 300 characters.
std::string link_target_label(std::string_view uri);

}  // namespace terminal
