#pragma once
// The update library: whether this copy can update itself, the channel's release manifest,
// downloads through the `curl` program under the URL policy, and the stage of a release that
// passed its minisign signature and SHA-256 digest. No UI; the desktop program's update task
// calls it from a background job.
//
// An installed copy lives in `<root>/versions/<version>/` with `<root>/current` a relative
// symlink to the running one; a release is the .tar.gz of one version folder (names relative to
// it). Downloads and unpacking happen in `<root>/staged`, a private folder of this user; the
// running program's files are never touched here.
//
//     auto config = update::updater_config();   // or the reason self-update is off
//     if (config) update::clean_staged_update(*config);
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "update/semver.hpp"

namespace update {

inline constexpr std::size_t kManifestCap = 1048576;
inline constexpr std::size_t kInstallerCap = 536870912;
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr std::string_view kProgramName = "nuvrin_bees";

// Where releases come from and who signs them; the build's values unless a test passes its own.
struct UpdateSettings {
    std::string base_url;      // "https://host/prefix": the release download base, no trailing "/"
    std::string channel = "stable";
    std::string platform_key = std::string(kPlatformKey);
    std::string public_key;    // base64 of a minisign public-key file
};
UpdateSettings build_settings();
// The version text this program was built as.
std::string_view build_version();

struct UpdaterConfig {
    std::filesystem::path exe_path;      // the running program, as /proc/self/exe names it
    std::string app_id;
    Version current_version;
    std::filesystem::path install_root;  // the folder holding versions/ and current
    UpdateSettings settings;
};

// The build's settings for the running program, or why it cannot update itself: "development
// build" (the version text is not a version), "no executable path", "not an installed copy".
std::expected<UpdaterConfig, std::string> updater_config();
std::expected<UpdaterConfig, std::string> updater_config(std::string_view version_text,
                                                         const std::optional<std::filesystem::path>& exe,
                                                         UpdateSettings settings);

// "{base}/{channel}/latest.json".
std::string manifest_url(const UpdateSettings& settings);
// The host of the download base, lower case: the only host downloads may reach.
std::string download_host(const UpdateSettings& settings);

struct Entry {
    std::string installer;  // https URL of the release archive this program unpacks
    std::string archive;    // checked by the URL policy, never downloaded
    std::string signature;  // base64 of a minisign signature file for `installer`
    std::string sha256;     // 64 hexadecimal digits
};

struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, Entry> platforms;
};

// One JSON value: every field present and a string (`platforms` an object of entries), a record
// also as an array of exactly its four values, other members skipped, a repeated field refused
// (a repeated platform key: the later one wins).
base::Result<Manifest> read_manifest(std::string_view bytes);

// The URL policy. `check_final_url`: "https://" in lower case and exactly `host` (case-blind, port
// ignored, no "@"); else "not an https URL" or "host {} is not allowed". `check_release_url`: the
// URL begins with `base` + "/" and holds no ".."; else "{url} is outside {base}/".
base::Result<> check_final_url(std::string_view url, std::string_view host);
base::Result<> check_release_url(std::string_view url, std::string_view base);

inline constexpr std::string_view kEffectiveUrlMarker = "bees-effective-url:";
// curl's standard error split at the last effective-URL marker: what came before, what after.
std::optional<std::pair<std::string, std::string>> split_curl_stderr(std::string_view text);

// Receives the body in order, in chunks of 1 to 65536 bytes; a failure ends the download.
using ChunkConsumer = std::function<base::Result<>(std::string_view)>;

// Runs `curl` (found on PATH, no ~/.curlrc, https only, at most three redirects) for `url`, hands
// the body to `consume` and fails past `cap` bytes or when the redirects ended off `host`. curl
// has always ended, or been stopped and reaped, when this returns.
base::Result<> fetch_with_curl(std::string_view url, std::size_t cap, std::string_view host,
                               const ChunkConsumer& consume);

// A newer release for this platform, as the check found it.
struct Release {
    Manifest manifest;
    Entry entry;
};

// A staged update: the version text as the manifest writes it, and its unpacked folder.
struct Ready {
    std::string version;
    std::filesystem::path installer;
};

std::filesystem::path stage_dir(const UpdaterConfig& config);   // <root>/staged
std::filesystem::path stage_path(const UpdaterConfig& config);  // <root>/staged/NuvrinCode-update.tar.gz

// Empties the stage folder, under its lock; skipped when another copy holds the lock.
void clean_staged_update(const UpdaterConfig& config);

// Downloads the entry's installer to `<stage>.partial`, checks its signature (for exactly this
// version and file) and digest, then unpacks it into `<stage folder>/<version>` and returns that
// folder. A failure leaves nothing but the stage lock.
base::Result<std::filesystem::path> download_and_verify(const std::filesystem::path& stage,
                                                        const Release& release,
                                                        const UpdateSettings& settings);

// Fetches the channel's manifest and, when it offers a newer release for this platform with
// both URLs below the download base, downloads, verifies and stages it. Nothing newer: no value.
base::Result<std::optional<Ready>> check_for_update(const UpdaterConfig& config);

// Switches the installed copy to the staged release and starts it, under the stage lock: the
// folder moves to `<root>/versions/<version>`, `current` is replaced by a finished symlink in one
// rename, and the new program starts in a session of its own. A start that fails switches back.
// After a start, version folders other than the new and the previous one are removed.
base::Result<> apply_update(const Ready& ready);

}  // namespace update
