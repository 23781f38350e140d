/*
 * Picks the picture URL for a git author and, for authors without a GitHub login, asks the GitHub
 * CLI in the background. lookup_github_avatars runs once per people list: it picks candidates,
 * hands copies of its inputs to a background job, and apply_github_avatars stores the answers in
 * the view's avatar_urls. avatar_url reads that map, so a person shows a Gravatar address until an
 * answer arrives. A failed step gives no answer rather than an error, and the next best source
 * stays in use.
 */
#include "app/git/avatars.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/git/git_view.hpp"
#include "app/shell/settings.hpp"
#include "git/refs.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"
#include "platform/process.hpp"
#include "update/minisign.hpp"

namespace git_ui {

namespace {

// An answer is one short URL; output past this size counts as a failed run, not as a shortened
// answer.
constexpr std::size_t kCliOutputCap = 64 << 10;

// An empty string is refused too, so a commit without a hash never forms an API path.
bool is_hex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool slug_part_ok(std::string_view part) {
    // GitHub allows neither: either would move the API call to another path.
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// "github.com" of "https://github.com/".
std::string_view host_of(std::string_view base) {
    // The scheme is optional, so a base written as a bare host gives the same result.
    if (auto at = base.find("://"); at != std::string_view::npos) base.remove_prefix(at + 3);
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Only the three hosts come from the settings; the CLI paths and the time limit keep the defaults
// of AvatarSources. Missing or non-object settings leave everything at its default.
AvatarSources default_avatar_sources() {
    AvatarSources out;
    const std::optional<base::Json> own = shell::settings_source(shell::settings_path());
    if (!own || !own->is_object()) return out;
    const auto take = [&](const char* key, std::string& field) {
        if (auto v = base::get_string(*own, key); v && v->starts_with("https://") && v->size() > 8) field = *v;
    };
    take("github_web_url", out.hosts.github_web);
    take("github_avatar_url", out.hosts.github_avatars);
    take("gravatar_url", out.hosts.gravatar);
    return out;
}

std::string percent_encode_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The byte is taken as unsigned so that values above 7F print as two hex digits: "é" becomes
    // "%C3%A9", and "a_b" becomes "a%5Fb".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out.push_back(static_cast<char>(c));
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Tries the three sources in order and always returns a URL, without any network access of its
// own. The Gravatar form hashes identity_key of the e-mail, while `found` is searched by the
// e-mail exactly as the person carries it, the same spelling the lookup stored.
std::string avatar_url(const AvatarHosts& hosts, const std::map<std::string, std::string>& found, const git::Person& person) {
    if (person.github_login) return hosts.github_web + percent_encode_segment(*person.github_login) + ".png?size=64";
    if (auto it = found.find(person.email); it != found.end()) return it->second;
    update::Sha256 sha;
    sha.update(git::identity_key(person.email));
    return hosts.gravatar + "/avatar/" + update::sha256_hex(sha.finish()) + "?s=64&d=404";
}

std::optional<std::string> github_repo_slug(std::string_view url, std::string_view web_base) {
    const std::string_view host = host_of(web_base);
    if (host.empty()) return std::nullopt;
    const std::string ssh = "git@" + std::string(host) + ":";
    std::string_view rest;
    if (url.starts_with(ssh)) {
        rest = url.substr(ssh.size());
    } else {
        const std::string marker = std::string(host) + "/";
        const auto at = url.find(marker);
        if (at == std::string_view::npos) return std::nullopt;
        rest = url.substr(at + marker.size());
    }
    while (rest.ends_with('/')) rest.remove_suffix(1);
    while (rest.ends_with(".git")) rest.remove_suffix(4);
    // Splits at the first slash; an owner without a repository has none and gives no slug.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view owner = rest.substr(0, slash), repo = rest.substr(slash + 1);
    if (!slug_part_ok(owner) || !slug_part_ok(repo)) return std::nullopt;  // a third part fails on its "/"
    return std::string(owner) + "/" + std::string(repo);
}

std::optional<std::pair<std::string, std::string>> github_avatar_url(const std::filesystem::path& cli, std::string_view slug,
                                                                     std::string_view hash, std::string_view email,
                                                                     const AvatarSources& sources) {
    // The hash becomes part of the API path, so anything but hex digits is turned away before a
    // process starts.
    if (!is_hex(hash)) return std::nullopt;
    platform::Command c;
    c.program = cli.string();
    // The jq filter prints nothing when the commit has no linked GitHub account. The empty output
    // then fails the avatar host test below.
    c.args = {"api", fmt::format("repos/{}/commits/{}", slug, hash), "--jq", ".author.avatar_url // empty"};
    c.env = platform::current_environment();
    c.deadline = sources.cli_limit;
    c.out_cap = kCliOutputCap;
    c.err_cap = 0;
    c.discard_err = true;
    // The CLI gets a process group of its own, and kill_grace allows one second on top of the
    // deadline.
    c.new_group = true;
    c.kill_grace = std::chrono::milliseconds(1000);
    auto out = platform::run(c);
    // A timed-out or cut-off run is refused even if it printed something, since half a URL could
    // still pass the host test.
    if (!out || !out->status.success() || out->timed_out || out->out_truncated) return std::nullopt;
    if (!git::text::valid_utf8(out->out)) return std::nullopt;
    std::string url(trim_ascii(hive::trim_unicode(out->out)));
    if (!url.starts_with(sources.hosts.github_avatars)) return std::nullopt;
    // The size joins an existing query if there is one: "u/1?v=4" becomes "u/1?v=4&s=64", and
    // "u/1" becomes "u/1?s=64".
    url += url.find('?') != std::string::npos ? "&s=64" : "?s=64";
    return std::pair{std::string(email), std::move(url)};
}

AvatarFound find_github_avatars(const git::RepoPaths& repo, const std::vector<AvatarCandidate>& candidates,
                                const std::filesystem::path& cli, const AvatarSources& sources) {
    const std::optional<std::string> origin = git::origin_url(repo);
    if (!origin) return {};
    const std::optional<std::string> slug = github_repo_slug(*origin, sources.hosts.github_web);
    if (!slug) return {};
    // One slot per candidate, sized before the workers start. Each worker writes only its own
    // index, so no lock is needed, and the vector must not be resized while they run.
    std::vector<std::optional<std::pair<std::string, std::string>>> answers(candidates.size());
    {
        std::vector<std::jthread> workers;
        workers.reserve(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            try {
                // The index is captured by value because the loop moves on while the worker runs;
                // everything else is borrowed and outlives the block.
                workers.emplace_back([&, i] {
                    try {
                        answers[i] = github_avatar_url(cli, *slug, candidates[i].hash, candidates[i].email, sources);
                    } catch (const std::exception&) {
                        // a fault of this run only: no answer for this person
                    }
                });
            } catch (const std::system_error&) {
                // a worker that cannot start gives no answer
            }
        }
    }  // the workers end here, before their borrowed inputs do
    // Read only after the joins above; the answers keep the candidates' order.
    AvatarFound out;
    for (auto& a : answers)
        if (a) out.push_back(std::move(*a));
    return out;
}

std::vector<AvatarCandidate> avatar_candidates(const git::People& people, const std::map<std::string, std::string>& found) {
    std::vector<AvatarCandidate> out;
    // The limit counts people looked at, not candidates: if five of the first twelve have a login,
    // at most seven are asked for and the thirteenth person is not moved up.
    const std::size_t n = std::min(people.people.size(), kMaxLookups);
    for (std::size_t i = 0; i < n; ++i) {
        const git::Person& p = people.people[i];
        if (p.github_login || found.contains(p.email) || p.newest_hash.empty()) continue;
        out.push_back({p.email, p.newest_hash});
    }
    return out;
}

void lookup_github_avatars(Facepile& view, ui::Context<Facepile>& cx) {
    const GitState& s = view.git_state.read(cx.app());
    const Shared<git::People> people = s.people;
    if (!people || people->people.empty() || people == view.looked_up_people) return;
    // Recorded first, so a list no lookup can run for is not looked at again.
    view.looked_up_people = people;
    const std::optional<git::RepoPaths> repo = s.repo;
    std::optional<std::filesystem::path> cli;
    for (const auto& p : view.sources.cli_paths) {
        std::error_code ec;
        (void)std::filesystem::status(p, ec);
        if (!ec) {
            cli = p;
            break;
        }
    }
    if (!cli || !repo) return;
    std::vector<AvatarCandidate> candidates = avatar_candidates(*people, view.avatar_urls);
    if (candidates.empty()) return;
    // The job gets copies of the repository paths, the candidates and the sources, because it
    // outlives this call and the view may change meanwhile.
    cx.spawn_background([repo = *repo, candidates = std::move(candidates), cli = *cli,
                         sources = view.sources] { return find_github_avatars(repo, candidates, cli, sources); },
                        [](Facepile& v, AvatarFound found, ui::Context<Facepile>& c) { apply_github_avatars(v, std::move(found), c); })
        .detach();
}

// A later answer for the same e-mail replaces the earlier one. The notify makes the view draw
// again with the new URLs.
void apply_github_avatars(Facepile& view, AvatarFound found, ui::Context<Facepile>& cx) {
    for (auto& [email, url] : found) view.avatar_urls[std::move(email)] = std::move(url);
    cx.notify();
}

}  // namespace git_ui
