#include "hive/keys.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "platform/fd.hpp"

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

// Key files are a line of text; anything larger is no key file.
constexpr std::size_t kMaxKeyFile = 64 * 1024;

// The key file itself, never a file a link points at: a planted link would otherwise send
// some other file to the provider as the key.
base::Result<std::string> read_text(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return base::fail("it is a symbolic link, not the key file itself");
        return base::fail_os(errno);
    }
    platform::Fd owned(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return base::fail_os(errno);
    if (!S_ISREG(st.st_mode)) return base::fail("not a regular file");
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail_os(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxKeyFile) return base::fail("larger than {} bytes", kMaxKeyFile);
    }
    if (!valid_utf8(out)) return base::fail("stream did not contain valid UTF-8");
    return out;
}

// A key goes into an HTTP header: white space or a control character inside it would split
// or bend that header.
bool one_word(std::string_view key) {
    for (std::size_t i = 0; i < key.size();) {
        auto [c, n] = decode(key, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || is_space(c)) return false;
        i += n;
    }
    return true;
}

// The id as it can be shown in a message: control characters written as \xNN.
std::string shown(std::string_view id) {
    std::string out;
    for (char ch : base::utf8_lossy(id)) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += ch;
    }
    return out;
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
    bool ok = !id.empty() && id.size() <= 64 && id != "." && id != "..";
    for (char c : id)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                    c == '-');
    if (!ok)
        return base::fail("provider id `{}` cannot name a key file: it must be 1 to 64 letters, digits, `.`, `_` or `-`, and not `.` or `..`",
                          shown(id));
    return {};
}

base::Result<> check_key(std::string_view key) {
    if (!one_word(trim_unicode(key)))
        return base::fail("the key holds white space or control characters; paste the key alone, in one piece");
    return {};
}

base::Result<std::string> read_key(std::string_view provider_id) {
    NB_TRY(check_provider_id(provider_id));
    auto path = key_path(provider_id);
    auto text = read_text(path);
    if (!text && provider_id == "deepseek") text = read_text(join(bees_home(), "deepseek.key"));
    if (!text)
        return std::unexpected(std::move(text.error()).with_context(fmt::format(
            "missing {} key at {} (set it in NuvrinCode → Settings → Bees)", provider_id, base::display(path))));
    std::string_view key = trim_unicode(*text);
    if (key.empty()) return base::fail("{} key at {} is empty", provider_id, base::display(path));
    if (!one_word(key))
        return base::fail("{} key at {} holds white space or control characters inside the key", provider_id,
                          base::display(path));
    return std::string(key);
}

base::Result<> write_key(std::string_view provider_id, std::string_view key) {
    NB_TRY(check_provider_id(provider_id));
    NB_TRY(check_key(key));
    auto path = key_path(provider_id);
    auto dir = path.parent_path();
    if (dir.empty()) return base::fail("key file has a parent");
    NB_TRY(base::create_dirs(dir, 0700));
    // Only the owner may list or read the keys.
    if (::chmod(dir.c_str(), 0700) != 0) return base::fail_os(errno);
    // Through a temp sibling and a rename: a link at the key's path is replaced, never followed,
    // and a crash leaves the old key or the new one.
    base::WriteOptions options;
    options.mode = 0600;
    options.exact_mode = true;
    options.sync = true;
    return base::write_file_atomic(path, std::string(trim_unicode(key)) + "\n", options);
}

}  // namespace hive
