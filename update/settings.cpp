/*
 * Decides whether this running copy can update itself and, if so, with which settings. The
 * updater_config without arguments gathers the built-in version, the program's own path and
 * build_settings, and hands them to the overload that checks them and derives the install root.
 * manifest_url and download_host then derive from the same settings where to ask and which host
 * downloads may come from.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "base/ascii.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/system.hpp"
#include "update/build_config.hpp"
#include "update/fetch.hpp"

namespace update {

UpdateSettings build_settings() {
    UpdateSettings s;
    s.base_url = build::kReleaseBaseUrl;
    s.public_key = build::kUpdatePublicKey;
#if defined(NB_TEST_ENDPOINTS)
    // Whole-program tests name their release server and signing key in the endpoints file.
    if (const char* path = std::getenv("BEES_TEST_ENDPOINTS"); path && *path) {
        auto text = base::read_file(path);
        // Nothing here reports a file that cannot be read or parsed.
        auto json = text ? base::parse_json(*text, base::DuplicateKeys::Refuse) : base::Result<base::Json>();
        if (json && json->is_object()) {
            // Each field is replaced on its own; one that is absent keeps its build value.
            if (auto v = base::get_string(*json, "release_base_url")) s.base_url = *v;
            if (auto v = base::get_string(*json, "update_public_key")) s.public_key = *v;
        }
    }
#endif
    return s;
}

std::expected<UpdaterConfig, std::string> updater_config() {
    return updater_config(build::kVersion, platform::self_exe(), build_settings());
}

// The error is a plain reason, not a base::Error, and the first failing check gives it: version
// text, then path, then folder layout.
std::expected<UpdaterConfig, std::string> updater_config(std::string_view version_text,
                                                         const std::optional<std::filesystem::path>& exe,
                                                         UpdateSettings settings) {
    auto version = parse_version(version_text);
    if (!version) return std::unexpected(std::string("development build"));
    if (!exe || exe->empty()) return std::unexpected(std::string("no executable path"));
    // <root>/versions/<v>/bin/nuvrin_bees beside a <root>/current symlink; anything else (the
    // build tree, a copied binary) never cleans, checks or downloads.
    const auto bin = exe->parent_path();
    // The walk is on the path's text alone: /opt/nb/versions/0.1.3/bin/nuvrin_bees gives 0.1.3 as
    // `version_dir` and /opt/nb as `root`. The folder name need not equal `version_text`; it only
    // must not be empty.
    const auto version_dir = bin.parent_path();
    const auto versions = version_dir.parent_path();
    const auto root = versions.parent_path();
    struct stat st {};
    // The name tests come before the file system is touched, and `st` is read only after lstat
    // succeeded. lstat looks at "current" itself, so a real folder of that name does not count,
    // while a link with a missing target does.
    const bool installed = exe->filename() == kProgramName && bin.filename() == "bin" &&
                           !version_dir.filename().empty() && versions.filename() == "versions" &&
                           !root.empty() && ::lstat((root / "current").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!installed) return std::unexpected(std::string("not an installed copy"));
    UpdaterConfig c;
    c.exe_path = *exe;
    c.app_id = build::kAppId;
    c.current_version = std::move(*version);
    c.install_root = root;
    c.settings = std::move(settings);
    return c;
}

std::string_view build_version() { return build::kVersion; }

// The parts are joined as they are, so a base URL ending in "/" would give a double slash. Channel
// "stable" gives a path ending in "/stable/latest.json".
std::string manifest_url(const UpdateSettings& settings) {
    return fmt::format("{}/{}/latest.json", settings.base_url, settings.channel);
}

// Used by download_and_verify as the host that fetch_with_curl allows.
std::string download_host(const UpdateSettings& settings) {
    std::string_view rest = settings.base_url;
    constexpr std::string_view scheme = "https://";
    if (rest.starts_with(scheme)) rest.remove_prefix(scheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Without a colon rfind gives npos and the whole host stays; the cut at "/?#" works the same
    // way. "Host.invalid:8443/rel" becomes "Host.invalid:8443", then "Host.invalid", then lower
    // case.
    rest = rest.substr(0, rest.rfind(':'));
    return base::lower_ascii(rest);
}

}  // namespace update
