/*
 * Parses a JSON icon index, checks it against a byte atlas, and turns file and folder names into
 * the offsets that painting reads from. Parsing fills the fields first, then check_names proves
 * that the names resolve and check_atlas that the records tile the atlas. load_icon_theme keeps
 * one parsed theme, and the lookups and painting go through it. Painting does no bounds check per
 * cell, so it depends on those checks and on an id that a lookup returned.
 */
#include "app/widgets/file_icons.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "assets/embedded_assets.hpp"
#include "base/json.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/fatal.hpp"
#include "ui/window/window.hpp"

namespace files {
namespace {

// A missing key fails just like a value of the wrong type, so the index must spell out each map
// even when it is empty.
base::Result<IconMap<std::string>> read_names(const base::Json& root, std::string_view key) {
    const base::Json* map = base::find_key(root, key);
    if (!map || !map->is_object()) return base::fail("`{}` is not an object", key);
    IconMap<std::string> out;
    out.reserve(map->size());
    for (const auto& [k, v] : map->items()) {
        if (!v.is_string()) return base::fail("`{}`: `{}` is not a string", key, k);
        out.emplace(k, v.get<std::string>());
    }
    return out;
}

base::Result<std::string> read_default(const base::Json& root, std::string_view key) {
    const base::Json* v = base::find_key(root, key);
    if (!v || !v->is_string()) return base::fail("`{}` is not a string", key);
    return v->get<std::string>();
}

// The records must lie back to back from offset 0 to the atlas's end, each index within its
// palette, so painting never reads past the atlas.
base::Result<> check_atlas(const IconTheme& theme) {
    // The map has no order, so the records are sorted by offset first. The name pointers lead into
    // theme.icons, which stays unchanged here, and serve the error messages.
    std::vector<std::pair<std::uint64_t, const std::string*>> records;
    records.reserve(theme.icons.size());
    for (const auto& [name, offset] : theme.icons) records.emplace_back(offset, &name);
    std::ranges::sort(records);
    const std::uint64_t cells = theme.size * theme.size;
    std::uint64_t at = 0;
    for (const auto& [offset, name] : records) {
        // Catches gaps, overlaps and two icons sharing an offset, since the second finds `at`
        // already moved on. With side 16 and two colours the first record takes 1 + 3 * 2 + 256 =
        // 263 bytes, so the next must start at 263.
        if (offset != at) return base::fail("icon `{}`: record at {} does not follow the one before it at {}", *name, offset, at);
        // Must come before the palette count is read at this offset.
        if (offset >= theme.atlas.size()) return base::fail("icon `{}`: offset {} past the atlas", *name, offset);
        const std::uint64_t n = theme.atlas[offset];
        if (n == 0) return base::fail("icon `{}`: empty palette", *name);
        const std::uint64_t end = offset + 1 + 3 * n + cells;
        if (end > theme.atlas.size()) return base::fail("icon `{}`: record ends past the atlas", *name);
        // Index 0 means no paint and k means colour k - 1, so the value n itself is still allowed.
        for (std::uint64_t i = offset + 1 + 3 * n; i < end; ++i)
            if (theme.atlas[i] > n) return base::fail("icon `{}`: index {} above its {} colours", *name, theme.atlas[i], n);
        at = end;
    }
    if (at != theme.atlas.size()) return base::fail("the records end at {}, the atlas at {}", at, theme.atlas.size());
    return {};
}

base::Result<> check_names(const IconTheme& theme) {
    if (!theme.icons.contains(theme.file)) return base::fail("default file icon");
    if (!theme.icons.contains(theme.folder) || !theme.icons.contains(theme.folder_open))
        return base::fail("default folder icon");
    const std::pair<std::string_view, const IconMap<std::string>*> maps[] = {
        {"extensions", &theme.extensions}, {"names", &theme.names}, {"folders", &theme.folders}, {"foldersOpen", &theme.folders_open}};
    for (const auto& [key, map] : maps)
        for (const auto& [k, v] : *map)
            if (!theme.icons.contains(v)) return base::fail("`{}`: `{}` names the missing icon `{}`", key, k, v);
    return {};
}

// The id of `name` when `icons` holds it, else the default.
std::uint64_t id_or(const IconTheme& theme, const std::string& name, const std::string& fallback, const char* what) {
    if (auto it = theme.icons.find(name); it != theme.icons.end()) return it->second;
    auto it = theme.icons.find(fallback);
    // Not reached with a theme that passed check_names, as the callers here pass one of its three
    // defaults as the fallback.
    if (it == theme.icons.end()) platform::fatal(__FILE__, __LINE__, what);
    return it->second;
}

}  // namespace

// The returned theme holds a view of `atlas`, not a copy, so those bytes must outlive it. The
// first problem found ends the parse with an error.
base::Result<IconTheme> parse_icon_theme(std::string_view index, std::span<const std::uint8_t> atlas) {
    auto json = base::parse_json(index, base::DuplicateKeys::Refuse);
    if (!json) return std::unexpected(json.error());
    const base::Json& root = *json;
    if (!root.is_object()) return base::fail("the index is not an object");
    IconTheme theme;
    theme.atlas = atlas;
    const auto size = base::get_u64(root, "size");
    if (!size || *size == 0 || *size > 256) return base::fail("`size` is not a side from 1 to 256");
    theme.size = *size;
    const base::Json* icons = base::find_key(root, "icons");
    if (!icons || !icons->is_object()) return base::fail("`icons` is not an object");
    theme.icons.reserve(icons->size());
    for (const auto& [k, v] : icons->items()) {
        if (!v.is_number_unsigned()) return base::fail("`icons`: `{}` is not an unsigned integer", k);
        theme.icons.emplace(k, v.get<std::uint64_t>());
    }
    theme.file = NB_TRY(read_default(root, "file"));
    theme.folder = NB_TRY(read_default(root, "folder"));
    theme.folder_open = NB_TRY(read_default(root, "folderOpen"));
    theme.extensions = NB_TRY(read_names(root, "extensions"));
    theme.names = NB_TRY(read_names(root, "names"));
    theme.folders = NB_TRY(read_names(root, "folders"));
    theme.folders_open = NB_TRY(read_names(root, "foldersOpen"));
    NB_TRY(check_names(theme));
    NB_TRY(check_atlas(theme));
    return theme;
}

const IconTheme& load_icon_theme() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait, and later calls just return the reference.
    static const IconTheme theme = [] {
        const assets::FileIconData data = assets::file_icon_data();
        auto parsed = parse_icon_theme(data.index, data.atlas);
        if (!parsed)
            platform::fatal(__FILE__, __LINE__, "assets/file-icons/index.json: " + parsed.error().to_string());
        return std::move(*parsed);
    }();
    return theme;
}

std::optional<std::uint64_t> icon_id(std::string_view name) {
    const IconTheme& theme = load_icon_theme();
    if (auto it = theme.icons.find(name); it != theme.icons.end()) return it->second;
    return std::nullopt;
}

// A whole-name match beats an extension. Only the queried name is lowered, so keys in the index
// match only if they are written in lower case.
std::uint64_t file_icon_for(std::string_view name) {
    const IconTheme& theme = load_icon_theme();
    const std::string lower = hive::shell::to_lower_full(name);
    if (auto it = theme.names.find(lower); it != theme.names.end())
        return id_or(theme, it->second, theme.file, "default file icon");
    // From the first dot on, so the longest compound extension wins.
    for (std::size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1)) {
        // `a.d.ts` tries `d.ts`, then `ts`. A leading dot counts too, so `.env` tries `env`, and a
        // name ending in a dot tries the empty key last.
        const std::string_view ext = std::string_view(lower).substr(dot + 1);
        if (auto it = theme.extensions.find(ext); it != theme.extensions.end())
            return id_or(theme, it->second, theme.file, "default file icon");
    }
    return id_or(theme, theme.file, theme.file, "default file icon");
}

std::uint64_t folder_icon_for(std::string_view name, bool open) {
    const IconTheme& theme = load_icon_theme();
    // An open folder whose name is missing from folders_open gets the open default, even if
    // folders lists it.
    const std::string& fallback = open ? theme.folder_open : theme.folder;
    const IconMap<std::string>& map = open ? theme.folders_open : theme.folders;
    if (auto it = map.find(hive::shell::to_lower_full(name)); it != map.end())
        return id_or(theme, it->second, fallback, "default folder icon");
    return id_or(theme, fallback, fallback, "default folder icon");
}

void paint_file_icon(std::uint64_t id, float scale, ui::Point origin, ui::Window& window) {
    const IconTheme& theme = load_icon_theme();
    // Ids come from the theme; anything else is a programming error, not a read past the atlas.
    if (id >= theme.atlas.size()) platform::fatal(__FILE__, __LINE__, "icon id outside the atlas");
    // Record layout: one byte with the colour count n, 3 * n palette bytes, then size * size cell
    // indices row by row.
    const std::uint8_t* record = theme.atlas.data() + id;
    const std::size_t n = record[0];
    const std::uint8_t* palette = record + 1;
    const std::uint8_t* cells = palette + 3 * n;
    const std::size_t size = theme.size;
    for (std::size_t r = 0; r < size; ++r) {
        const std::uint8_t* row = cells + r * size;
        for (std::size_t j = 0; j < size;) {
            const std::uint8_t k = row[j];
            std::size_t end = j + 1;
            while (end < size && row[end] == k) ++end;
            if (k != 0) {
                const std::uint8_t* c = palette + 3 * (k - 1);
                const std::uint32_t hex = (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
                // For the row 0 0 3 3 3 at scale 2, j is 2 and end is 5: the quad starts 4 right
                // of the origin, is 6 wide and 2 high, and takes its colour from palette bytes 6
                // to 8.
                window.paint().quad({{origin.x + static_cast<float>(j) * scale, origin.y + static_cast<float>(r) * scale},
                                     {static_cast<float>(end - j) * scale, scale}},
                                    ui::rgb(hex));
            }
            j = end;
        }
    }
}

// The element keeps just the id and fetches the theme again when painting. flex_none keeps a tight
// row from squeezing it below the icon's side.
ui::AnyElement file_icon_element(std::uint64_t id) {
    const float side = static_cast<float>(load_icon_theme().size);
    return ui::AnyElement(ui::canvas([id](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_file_icon(id, 1.0f, b.origin, w); })
                              .w(ui::px(side))
                              .h(ui::px(side))
                              .flex_none());
}

}  // namespace files
