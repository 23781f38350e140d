#pragma once
// The icons and brand logos compiled into the program. `EmbeddedAssets` serves them to the UI
// toolkit as its asset source; nothing is read from disk, and a path only ever names a row of
// the two tables ("../x" or "/icons/x.svg" find nothing).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

struct EmbeddedFile {
    std::string_view path;   // "icons/<name>.svg" or "brands/<id>[.color].svg"
    std::string_view bytes;  // the SVG text, static
};

namespace detail {
extern const std::span<const EmbeddedFile> icons;
extern const std::span<const EmbeddedFile> brands;
}  // namespace detail

class EmbeddedAssets {
public:
    // The static bytes of exactly `path` (case and separators as given), or nothing.
    std::optional<std::string_view> load(std::string_view path) const;
    // The paths starting with `prefix` byte for byte: the icons first, then the brands, each in
    // table order.
    std::vector<std::string> list(std::string_view prefix) const;

    // The two tables, sorted by the byte order of their paths.
    static std::span<const EmbeddedFile> icons() { return detail::icons; }
    static std::span<const EmbeddedFile> brands() { return detail::brands; }
};

// The file-icon theme, apart from the tables above: its JSON index and its palette atlas.
struct FileIconData {
    std::string_view index;
    std::span<const std::uint8_t> atlas;
};
FileIconData file_icon_data();

}  // namespace assets
