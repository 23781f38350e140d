#pragma once
// The file-icon theme: a JSON index that maps file names, extensions and folder names to icon
// names and icon names to byte offsets in a palette atlas, both embedded. Loaded and checked
// once per process on first use; afterwards every lookup is a hash-map hit on the lower-cased
// name and never fails (unmatched names get the default icons).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.hpp"
#include "ui/element/element.hpp"
#include "ui/geometry/geometry.hpp"

namespace files {

struct IconKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using IconMap = std::unordered_map<std::string, V, IconKeyHash, std::equal_to<>>;

struct IconTheme {
    std::uint64_t size = 0;
    IconMap<std::uint64_t> icons;  // icon name to its record's offset in the atlas (its id)
    std::string file, folder, folder_open;
    IconMap<std::string> extensions, names, folders, folders_open;
    std::span<const std::uint8_t> atlas;
};

// Parses an index and checks it against `atlas`: every icon name a map or default gives is a
// key of `icons`, the records tile the atlas in offset order, and no index exceeds its palette.
base::Result<IconTheme> parse_icon_theme(std::string_view index, std::span<const std::uint8_t> atlas);
// The process's theme from the embedded data; aborts if that data is broken.
const IconTheme& load_icon_theme();

std::optional<std::uint64_t> icon_id(std::string_view name);
std::uint64_t file_icon_for(std::string_view name);
std::uint64_t folder_icon_for(std::string_view name, bool open);

// A size × size element that paints the icon at its top-left corner.
ui::AnyElement file_icon_element(std::uint64_t id);
// One opaque, square-cornered quad per horizontal run of one palette index; index 0 is left bare.
void paint_file_icon(std::uint64_t id, float scale, ui::Point origin, ui::Window& window);

}  // namespace files
