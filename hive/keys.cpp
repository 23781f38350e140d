#include "hive/keys.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {
namespace {

// Decodes one UTF-8 character at s[i]; a malformed or cut sequence reads as one byte that is
// no white space.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    return {cp, n};
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool valid_utf8(std::string_view s) { return base::utf8_lossy(s) == s; }

base::Result<std::string> read_text(const std::filesystem::path& p) {
    auto r = base::read_file(p);
    if (!r) return r;
    if (!valid_utf8(*r)) return base::fail("stream did not contain valid UTF-8");
    return r;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto [c, n] = decode(text, start);
        if (!is_space(c)) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
        auto [c, n] = decode(text, k);
        if (k + n != end || !is_space(c)) break;
        end = k;
    }
    return text.substr(start, end - start);
}

base::Result<> check_provider_id(std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
        id.find('\0') != std::string_view::npos)
        return base::fail("provider id `{}` cannot name a key file (it must not be empty, \".\" or \"..\", nor hold \"/\")",
                    base::utf8_lossy(std::string(id.substr(0, id.find('\0')))));
    return {};
}

base::Result<std::string> read_key(std::string_view provider_id) {
    if (auto ok = check_provider_id(provider_id); !ok) return std::unexpected(ok.error());
    auto path = key_path(provider_id);
    auto text = read_text(path);
    if (!text && provider_id == "deepseek") text = read_text(join(bees_home(), "deepseek.key"));
    if (!text)
        return std::unexpected(std::move(text.error()).with_context(fmt::format(
            "missing {} key at {} (set it in NuvrinCode → Settings → Bees)", provider_id, base::display(path))));
    std::string_view key = trim_unicode(*text);
    if (key.empty()) return base::fail("{} key at {} is empty", provider_id, base::display(path));
    return std::string(key);
}

base::Result<> write_key(std::string_view provider_id, std::string_view key) {
    if (auto ok = check_provider_id(provider_id); !ok) return ok;
    auto path = key_path(provider_id);
    auto dir = path.parent_path();
    if (dir.empty()) return base::fail("key file has a parent");
    if (auto r = base::create_dirs(dir); !r) return r;
    // Only the owner may list or read the keys.
    if (::chmod(dir.c_str(), 0700) != 0) return base::fail_os(errno);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return base::fail_os(errno);
    // An existing file is narrowed to the owner before the new key goes in.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return base::fail_os(err);
    }
    std::string data = std::string(trim_unicode(key)) + "\n";
    std::string_view rest = data;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return base::fail_os(err);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return base::fail_os(errno);
    return {};
}

}  // namespace hive
