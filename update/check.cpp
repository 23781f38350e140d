// The release check.
#include "update/fetch.hpp"

namespace update {

base::Result<std::optional<Ready>> check_for_update(const UpdaterConfig& config) {
    const UpdateSettings& s = config.settings;
    std::string body;
    NB_TRY(fetch_with_curl(manifest_url(s), kManifestCap, download_host(s), [&](std::string_view chunk) -> base::Result<> {
        body.append(chunk);
        return {};
    }));
    // `body` holds the whole manifest by now, since fetch_with_curl fails instead of returning a
    // shortened one.
    auto manifest = NB_TRY(base::context(read_manifest(body), "latest.json"));
    const auto version = NB_TRY(base::context(parse_version(manifest.version), "manifest version"));
    // No value is a success meaning nothing to install; the same goes for a platform key the
    // manifest lacks.
    if (!is_newer(version, config.current_version)) return std::nullopt;
    auto it = manifest.platforms.find(s.platform_key);
    if (it == manifest.platforms.end()) return std::nullopt;
    // Copied, not referenced: `it` points into `manifest`, which is moved into `release` below.
    Entry entry = it->second;
    // Both URLs must pass before anything is downloaded, so a stray `archive` also stops the
    // update.
    NB_TRY(check_release_url(entry.archive, s.base_url));
    NB_TRY(check_release_url(entry.installer, s.base_url));
    Release release{std::move(manifest), std::move(entry)};
    auto staged = NB_TRY(download_and_verify(stage_path(config), release, s));
    return Ready{release.manifest.version, std::move(staged)};
}

}  // namespace update
