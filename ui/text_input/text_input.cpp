/*
 * Walks UTF-8 text to convert it and its offsets to and from UTF-16, and keeps the application's
 * clipboard and link opener as globals of the App. Each walk over UTF-8 steps through decode, so
 * lengths, offsets and converted text agree even where the bytes are malformed. The clipboard slot
 * is filled on first use, while the opener slot may stay absent.
 */
#include "ui/text_input/text_input.hpp"

#include "base/utf8.hpp"
#include "ui/app/app.hpp"

namespace ui {
namespace {

// Decodes one scalar at `i`; a malformed sequence gives U+FFFD and one byte.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // `n` is the number of continuation bytes the lead byte announces: 0x41 gives 0, 0xE2 gives 2,
    // and a stray continuation byte such as 0x82 gives -1.
    const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x0F, so `cp` goes 0x2,
    // 0x82, 0x20AC.
    char32_t cp = n == 0 ? c : c & (0x7F >> (n + 1));
    for (int k = 1; k <= n; ++k) {
        // A sequence cut short consumes its lead byte alone, so the byte that broke it is decoded
        // in its own right next.
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n + 1;
    return cp;
}


class MemoryClipboard : public Clipboard {
public:
    std::optional<std::string> read_text() override { return text_; }
    void write_text(std::string text) override { text_ = std::move(text); }
    bool has_primary() override { return true; }
    std::optional<std::string> read_primary() override { return primary_; }
    void write_primary(std::string text) override { primary_ = std::move(text); }

private:
    std::optional<std::string> text_, primary_;
};

struct ClipboardSlot {
    std::shared_ptr<Clipboard> clipboard;
};

}  // namespace

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) units += decode(s, i) >= 0x10000 ? 2 : 1;
    return units;
}

std::size_t utf8_offset_for_utf16(std::string_view s, std::size_t target) {
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const std::size_t w = decode(s, next) >= 0x10000 ? 2 : 1;
        // A target inside a surrogate pair stops before the character: in "a" followed by an
        // emoji, target 2 gives byte 1.
        if (units + w > target) break;
        units += w;
        i = next;
    }
    return i;
}

std::size_t utf16_offset_for_utf8(std::string_view s, std::size_t bytes) {
    std::size_t units = 0;
    // An offset inside a character counts that whole character.
    for (std::size_t i = 0; i < s.size() && i < bytes;) units += decode(s, i) >= 0x10000 ? 2 : 1;
    return units;
}

std::string utf16_to_utf8(std::u16string_view u) {
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        base::append_utf8(out, c);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = decode(s, i);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

Clipboard& clipboard(App& app) {
    if (!app.has_global<ClipboardSlot>()) app.set_global(ClipboardSlot{std::make_shared<MemoryClipboard>()});
    return *app.global<ClipboardSlot>().clipboard;
}

void set_clipboard(App& app, std::shared_ptr<Clipboard> c) { app.set_global(ClipboardSlot{std::move(c)}); }

namespace {
struct UrlOpenerSlot {
    UrlOpener open;
};
}  // namespace

void set_url_opener(App& app, UrlOpener opener) { app.set_global(UrlOpenerSlot{std::move(opener)}); }
void open_url(App& app, const std::string& url) {
    // A slot holding an empty function counts as no opener.
    if (auto* slot = app.try_global<UrlOpenerSlot>(); slot && slot->open) slot->open(url);
}

}  // namespace ui
