#pragma once
// What the emulator core tells the view: typed events sent to one listener. Queries carry the
// core's own formatter, so the view supplies only the value (a colour, the clipboard text, the
// window size) and sends the formatted reply back to the program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "term/cell.hpp"

namespace term {

enum class ClipboardKind : std::uint8_t { Clipboard, Selection };

// Sizes in cells and pixels, as the pty and the text-area query use them.
struct WindowSize {
    std::uint16_t rows = 0, columns = 0, cell_width = 0, cell_height = 0;
};

struct TitleSet {
    std::string title;
};
struct TitleReset {};
struct ClipboardStore {
    ClipboardKind kind = ClipboardKind::Clipboard;
    std::string text;
};
struct ClipboardLoad {
    ClipboardKind kind = ClipboardKind::Clipboard;
    std::function<std::string(std::string_view text)> format;
};
// `index` is a colour-table slot: 0..255, or 256 foreground, 257 background, 258 cursor.
struct ColorQuery {
    std::uint16_t index = 0;
    std::function<std::string(Rgb)> format;
};
struct TextAreaSizeQuery {
    std::function<std::string(WindowSize)> format;
};
// Bytes for the program: the core's own replies.
struct PtyWrite {
    std::string bytes;
};
struct Wakeup {};
struct Bell {};
struct CursorBlinkingChange {
    bool blinking = false;
};
struct Exit {};
struct ChildExit {
    int status = 0;  // exit code, or 128 + signal number
};

using Event = std::variant<TitleSet, TitleReset, ClipboardStore, ClipboardLoad, ColorQuery, TextAreaSizeQuery,
                           PtyWrite, Wakeup, Bell, CursorBlinkingChange, Exit, ChildExit>;

class Listener {
public:
    virtual ~Listener() = default;
    virtual void send(Event event) = 0;
    // Events sent but not yet taken by the view; the pty loop stops reading while too many wait.
    virtual std::size_t undelivered() const { return 0; }
};

}  // namespace term
