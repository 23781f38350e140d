// The text field under random keys, compositions, pastes of random bytes and range queries:
// after every step the caret lies on a character boundary of well-formed UTF-8 text without
// control characters, within the length cap, and the field has reported at most once.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/widgets/field.hpp"

namespace {

// Root view that outlives each input: the field is optional so that one static window can show a
// fresh field per run and none in between.
struct Host : ui::View<Host> {
    std::optional<ui::Entity<workspace::Field>> field;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) {
        return ui::div().id("host").size_full().when_some(field, [](ui::Div& d, const ui::Entity<workspace::Field>& f) { d.child(ui::view(f)); });
    }
};

// Stricter than UTF-8 validity: it also refuses the control characters below 0x20 and from 0x7F to
// 0x9F. Empty text passes.
bool well_formed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // Keeps the payload bits of the lead byte: the masks are 0x1F, 0x0F and 0x07 for lengths
        // 2, 3 and 4.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return false;
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, which spell a character in more bytes than it needs: C1 81
        // decodes to 0x41, below the 0x80 that two bytes must reach.
        if (cp < kMin[n]) return false;
        i += n;
    }
    return true;
}

// The end of the text counts as a boundary; before it, the byte at the offset must not be a
// continuation byte.
bool on_boundary(std::string_view s, std::size_t at) {
    return at <= s.size() && (at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

const char* const kKeys[] = {"a", "v", "enter", "escape", "left", "right", "home", "end", "backspace", "delete", "x", "tab"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ui::App app;
    static ui::Entity<Host> host = app.insert_entity(Host{});
    static ui::Window window(app, ui::WindowOptions{{400, 40}}, host);
    std::size_t pos = 0;
    // Exhausted input reads as 0, so a step that starts near the end still completes.
    auto byte = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    auto bytes = [&](std::size_t n) {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    };
    auto field = workspace::new_field(bytes(byte() % 16), window, app);
    int events = 0;
    ui::Subscription sub = app.subscribe<workspace::FieldEvent>(field.id(), [&](const workspace::FieldEvent&, ui::App&) { ++events; });
    host.update(app, [&](Host& h, ui::Context<Host>& cx) {
        h.field = field;
        cx.notify();
    });
    window.draw();
    while (pos < size) {
        const std::uint8_t op = byte();
        ui::InputHandler* ime = window.input_handler();
        switch (op % 6) {
            case 0: {
                ui::Keystroke k;
                k.key = kKeys[byte() % std::size(kKeys)];
                k.modifiers.control = op & 0x10;
                k.modifiers.shift = op & 0x20;
                // Only single letters without Ctrl carry typed text; named keys and Ctrl chords
                // are sent without it.
                if (k.key.size() == 1 && !k.modifiers.control) k.key_char = k.key;
                window.key_down(k);
                break;
            }
            case 1: window.ime_preedit(bytes(byte() % 8)); break;
            case 2: window.ime_commit(bytes(byte() % 8)); break;
            case 3: ui::clipboard(app).write_text(bytes(byte() % 32)); break;
            case 4:
                if (ime) {
                    ui::Utf16Range asked{byte() % 24u, byte() % 24u}, got;
                    auto text = ime->text_for_range(asked, &got);
                    // The two bounds are drawn independently, so the request may be reversed, such
                    // as 20 to 3; the answer must still be an ordered range holding whole
                    // characters.
                    if (!text || got.start > got.end || !well_formed(*text)) std::abort();
                    ime->selected_text_range();
                    ime->marked_text_range();
                }
                break;
            default:
                if (op & 0x40) window.blur();
                else field.read(app).focus.focus(window);
                break;
        }
        window.draw();
        // The local handle keeps the field readable after Enter or Escape, so the checks also
        // cover input that arrives once it has reported.
        const workspace::Field& f = field.read(app);
        if (!well_formed(f.text) || !on_boundary(f.text, f.cursor) || f.text.size() > workspace::kFieldMaxBytes) std::abort();
        if (f.marked && !well_formed(*f.marked)) std::abort();
        if (events > 1) std::abort();
    }
    // The host and window are static, so the field is taken out here; otherwise it would still be
    // the host's child when the next input starts.
    host.update(app, [](Host& h, ui::Context<Host>& cx) {
        h.field.reset();
        cx.notify();
    });
    window.draw();
    return 0;
}
