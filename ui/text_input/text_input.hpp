#pragma once
// The text-input protocol between a focused editor and the platform's input method, and the
// clipboard. Ranges exchanged with the input method count UTF-16 code units; our strings are
// UTF-8 and carets byte offsets.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry/geometry.hpp"

namespace ui {

class App;

struct Utf16Range {
    std::size_t start = 0, end = 0;
    bool empty() const { return start == end; }
    std::size_t length() const { return end - start; }
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Utf16Selection {
    Utf16Range range;
    bool reversed = false;
};

// Implemented by an editor; the window hands it to the platform while its element is focused.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    // The text of `range`; `adjusted` receives the range actually answered for.
    virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted) = 0;
    // Typed or committed text.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
    // A composition update: `text` becomes the marked text.
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> new_selected) = 0;
    virtual void unmark_text() = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point) { return std::nullopt; }
    // Hidden, sensitive text (a key, a password): the platform then neither predicts nor learns it.
    virtual bool is_sensitive() { return false; }
};

// UTF-16 length of UTF-8 text (a malformed byte counts as one unit, as U+FFFD would).
std::size_t utf16_length(std::string_view utf8);
// Byte offset of UTF-16 offset `units` (clamped to the text; never inside a character).
std::size_t utf8_offset_for_utf16(std::string_view utf8, std::size_t units);
std::size_t utf16_offset_for_utf8(std::string_view utf8, std::size_t bytes);
// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view utf8);

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> read_text() = 0;
    virtual void write_text(std::string text) = 0;
    // The primary selection (X11's: the last text selected, pasted by a middle click). Platforms
    // without one read nothing and drop what is written.
    virtual bool has_primary() { return false; }
    virtual std::optional<std::string> read_primary() { return std::nullopt; }
    virtual void write_primary(std::string text) { (void)text; }
};

// The application's clipboard: the platform host installs the system's; without one, a
// clipboard kept in memory.
Clipboard& clipboard(App& app);
void set_clipboard(App& app, std::shared_ptr<Clipboard> clipboard);

// Opens a link target with the desktop's handler. The platform host installs the opener;
// without one nothing opens. Callers decide which targets may leave the program.
using UrlOpener = std::function<void(const std::string& url)>;
void set_url_opener(App& app, UrlOpener opener);
void open_url(App& app, const std::string& url);

}  // namespace ui
