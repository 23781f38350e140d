/*
 * Lookups scan the icon table and then the brand table from front to back and compare whole bytes,
 * so results do not depend on the tables being sorted.
 */
#include "assets/embedded_assets.hpp"

namespace assets {

std::optional<std::string_view> EmbeddedAssets::load(std::string_view path) const {
    for (auto table : {icons(), brands()})
        for (const EmbeddedFile& f : table)
            if (f.path == path) return f.bytes;
    return std::nullopt;
}

std::vector<std::string> EmbeddedAssets::list(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto table : {icons(), brands()})
        for (const EmbeddedFile& f : table)
            if (f.path.starts_with(prefix)) out.emplace_back(f.path);
    return out;
}

}  // namespace assets
