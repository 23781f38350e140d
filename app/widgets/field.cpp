/*
 * Runs a one-line text field as an entity and turns its result into a settings change. Editing
 * keys arrive in `key_down`, while typed and composed text arrives through `FieldInput`, which
 * `render` registers on each paint; both change the same `text`, `cursor` and `all_selected`.
 * `cursor` is a byte offset that must stay within `text` and on a character boundary, and inserted
 * text passes through `clean_text` to keep the stored text well-formed. Enter, escape or loss of
 * focus ends the edit through `finish_field`, whose event `end_setting_edit` converts into a
 * commit.
 */
#include "app/widgets/field.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "base/utf8.hpp"

namespace workspace {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One scalar value at `i`; a malformed, overlong or surrogate sequence gives U+FFFD for its first byte.
char32_t decode(std::string_view s, std::size_t& i) {
    // `i` must lie inside `s`, as this byte is read unchecked; the callers test that in their loop
    // conditions.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int n = 0;
    char32_t cp = 0, min = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 would exceed
    // U+10FFFF, so they fall through to the replacement. `min` is the smallest value that needs
    // the chosen length.
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 1, cp = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 2, cp = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 3, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= n; ++k) {
        // The length test comes first, so a sequence cut off at the end is not read past. On
        // failure just the lead byte is skipped: E2 41 reads as U+FFFD and then "A", so the valid
        // letter survives.
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // E0 80 80 has the right shape but decodes to 0, below the 0x800 a three-byte form needs. ED
    // A0 80 decodes to U+D800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++i;
        return kReplacement;
    }
    i += n + 1;
    return cp;
}


// Covers the C0 range, DEL and the C1 range, so line breaks and tabs count too; that is what keeps
// the field to one line.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Well-formed UTF-8 with every control character a space, at most `room` bytes, cut after a
// whole character.
std::string clean_text(std::string_view s, std::size_t room) {
    std::string out;
    out.reserve(std::min(s.size(), room));
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = decode(s, i);
        if (is_control(c)) c = U' ';
        // The limit is measured on the output, because a malformed byte grows to the three bytes
        // of U+FFFD. With room for 4 bytes, "ab€" would reach 5, so the euro sign is taken back
        // and "ab" remains. Nothing after that point is tried, even if it would fit.
        const std::size_t before = out.size();
        base::append_utf8(out, c);
        if (out.size() > room) {
            out.resize(before);
            break;
        }
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) decode(s, i), ++n;
    return n;
}

// One bullet per character rather than per byte, so "é" shows one. The result differs in byte
// length from the source, and offsets into one don't apply to the other.
std::string dots(std::string_view s) {
    std::string out;
    for (std::size_t n = char_count(s); n > 0; --n) out += "\u2022";
    return out;
}

// Unicode's White_Space characters.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

ui::Hsla field_color(std::uint32_t light, std::uint32_t dark) { return shell::hsla_of_rgb(shell::dark_mode() ? dark : light, 1); }

}  // namespace

// Returns a view into the argument and copies nothing, so the caller's string must outlive the
// result. A text of spaces alone gives an empty view.
std::string_view trim_space(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        std::size_t i = b;
        if (!is_space(decode(s, i))) break;
        b = i;
    }
    while (e > b) {
        // Walks back over continuation bytes to find where the last character starts, at most four
        // bytes in all. For "a" followed by U+00A0 (61 C2 A0) it moves from A0 to C2, decodes a
        // space and cuts the end to 1.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
        std::size_t i = start;
        const char32_t c = decode(s, i);
        // If decoding from `start` doesn't finish exactly at `e`, the tail is malformed and
        // trimming stops there instead of cutting into it.
        if (i != e || !is_space(c)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// Plain "a" and "v" are left out because they are typed text; they count just with Control. Keep
// this in step with `key_down`, which also handles enter and escape though they are not listed
// here.
bool field_claims_key(const ui::Keystroke& k) {
    const std::string& key = k.key;
    if (key == "backspace" || key == "delete" || key == "left" || key == "right" || key == "home" || key == "end") return true;
    return k.modifiers.control && (key == "a" || key == "v");
}

// ---- the record and its operations ----

std::size_t Field::cursor_step(bool left) const {
    const std::size_t n = text.size();
    // Returns a neighbouring character boundary without moving the cursor. At either end it
    // returns that end, so a deletion there erases nothing. From behind the two bytes of "é", a
    // left step goes back 2.
    std::size_t c = std::min(cursor, n);
    if (left) {
        if (c == 0) return 0;
        do --c;
        while (c > 0 && (static_cast<unsigned char>(text[c]) & 0xC0) == 0x80);
        return c;
    }
    if (c == n) return n;
    do ++c;
    while (c < n && (static_cast<unsigned char>(text[c]) & 0xC0) == 0x80);
    return c;
}

void Field::insert_text(std::string_view s) {
    // The selection is cleared before the room is measured, so replacing a full field has the
    // whole limit available. An empty insertion still removes the selected text.
    if (all_selected) {
        text.clear();
        cursor = 0;
    }
    all_selected = false;
    // The inner minimum keeps the unsigned subtraction from wrapping round if the text were longer
    // than the limit; the room is then 0.
    const std::size_t room = kFieldMaxBytes - std::min(kFieldMaxBytes, text.size());
    const std::string add = clean_text(s, room);
    text.insert(cursor, add);
    cursor += add.size();
}

void Field::finish_field(bool commit, ui::Context<Field>& cx) {
    const bool was = done;
    // Set before the event goes out, so a loss of focus caused by handling that event finds the
    // field finished and emits nothing more. The first ending wins: escape followed by a focus
    // loss stays a cancel.
    done = true;
    if (was) return;
    // A commit carries the text as it stands, even when empty; a cancel carries no text, and
    // receivers tell the two apart by that.
    cx.emit(FieldEvent{commit ? std::optional<std::string>(text) : std::nullopt});
}

Field open_field(std::string_view text, ui::Window& window, ui::Context<Field>& cx) {
    Field f;
    f.focus.focus(window);
    // The subscription is stored in the field itself, so the callback holds a weak handle; a
    // strong one would keep the field alive through its own member. Losing focus counts as a
    // commit.
    f.focus_out = window.on_focus_out(f.focus, [weak = cx.weak_entity()](ui::Window&, ui::App& app) {
        weak.update(app, [](Field& self, ui::Context<Field>& fcx) { self.finish_field(true, fcx); });
    });
    // The starting text is cleaned like typed text, so the cursor set from its size lies on a
    // character boundary.
    f.text = clean_text(text, kFieldMaxBytes);
    f.cursor = f.text.size();
    f.input = std::make_shared<FieldInput>(cx.weak_entity(), cx.app());
    return f;
}

// Built inside `new_entity` because `open_field` needs the entity's context for the weak handles
// it hands out.
ui::Entity<Field> new_field(std::string_view text, ui::Window& window, ui::App& app) {
    return app.new_entity<Field>([&](ui::Context<Field>& cx) { return open_field(text, window, cx); });
}

// ---- keys ----

void Field::key_down(const ui::KeyDownEvent& e, ui::Window& window, ui::Context<Field>& cx) {
    const std::string& key = e.keystroke.key;
    const bool modified = e.keystroke.modifiers.control;
    // Remembered before the branches run, since they decide by the selection as it was when the
    // key went down.
    const bool selected = all_selected;
    auto empty = [&] {
        text.clear();
        cursor = 0;
    };
    if (key == "a" && modified) {
        all_selected = true;
    } else if (key == "v" && modified) {
        // The clipboard text is trimmed first, so a copied trailing newline doesn't turn into a
        // space in `clean_text`. With no text on the clipboard the field and its selection stay as
        // they are, but the key still counts as handled.
        if (auto clip = ui::clipboard(cx.app()).read_text()) insert_text(trim_space(*clip));
    } else if (key == "enter") {
        finish_field(true, cx);
    } else if (key == "escape") {
        finish_field(false, cx);
    } else if (key == "left") {
        // With everything selected, left collapses to the start and right to the end; Control
        // makes the same jumps.
        cursor = modified || selected ? 0 : cursor_step(true);
    } else if (key == "right") {
        cursor = modified || selected ? text.size() : cursor_step(false);
    } else if (key == "home") {
        cursor = 0;
    } else if (key == "end") {
        cursor = text.size();
    } else if (key == "backspace") {
        if (selected) {
            empty();
        } else if (modified) {
            // Control removes all text before the cursor: with the cursor after "foo " in "foo
            // bar", "bar" remains.
            text.erase(0, cursor);
            cursor = 0;
        } else {
            const std::size_t from = cursor_step(true);
            text.erase(from, cursor - from);
            cursor = from;
        }
    } else if (key == "delete") {
        if (selected) empty();
        else text.erase(cursor, cursor_step(false) - cursor);
    } else {
        // Other keys leave without stopping the event or redrawing; ordinary characters reach the
        // text through `FieldInput` instead.
        return;
    }
    if (key == "left" || key == "right" || key == "home" || key == "end" || key == "backspace" || key == "delete")
        all_selected = false;
    window.stop_propagation();
    cx.notify();
}

// ---- render ----

ui::AnyElement Field::render(ui::Window&, ui::Context<Field>& cx) {
    auto shown = [this](std::string_view s) {
        if (masked) return dots(s);
        // Spaces at the end of a text element hang without width; the caret must still move past them.
        std::size_t keep = s.size();
        while (keep > 0 && s[keep - 1] == ' ') --keep;
        std::string out(s.substr(0, keep));
        for (std::size_t i = keep; i < s.size(); ++i) out += "\u00a0";
        return out;
    };
    const float font_size = shell::current_appearance().ui_font.size;
    // The canvas spans the field without affecting its layout. It first records the bounds that
    // `bounds_for_range` answers with, then registers the input handler for this focus. The
    // lambdas capture copies of the handles, not the field.
    auto input_area = ui::canvas(
                          [cell = bounds](ui::Bounds b, ui::Window&, ui::App&) { *cell = b; },
                          [focus = focus, handler = input](ui::Bounds, ui::Window& w, ui::PaintContext&) { w.handle_input(focus, handler); })
                          .absolute()
                          .top(ui::px(0))
                          .left(ui::px(0))
                          .size_full();
    auto root = ui::div()
                    .id("field")
                    .key_context("Field")
                    .track_focus(focus)
                    .claim_keys(field_claims_key)
                    .on_key_down(cx.listener(&Field::key_down))
                    .relative_position()
                    .flex_row()
                    .flex_1()
                    .min_w(ui::px(0))
                    .items_center()
                    .overflow_hidden()
                    .whitespace_nowrap()
                    .child(std::move(input_area));
    // A full selection draws one highlighted block and returns early, without caret or composed
    // text.
    if (all_selected) {
        root.child(ui::div().bg(field_color(0xffe8c2, 0x45310b)).child(shown(text)));
        return root;
    }
    // `substr` throws when the offset exceeds the size, so code that shortens `text` must move
    // `cursor` with it.
    const std::string_view before = std::string_view(text).substr(0, cursor), after = std::string_view(text).substr(cursor);
    if (!before.empty()) root.child(shown(before));
    // Composed text is drawn between the two halves, ahead of the caret, but is not part of `text`
    // yet.
    if (marked) root.child(ui::div().underline(ui::Decoration{1, std::nullopt, false}).child(shown(*marked)));
    root.child(ui::div().id("caret").flex_none().w(ui::px(1)).h(ui::px(font_size * 0.875f)).bg(field_color(0x1a150f, 0xf8f5f1)));
    if (!after.empty()) root.child(shown(after));
    return root;
}

// ---- text input ----

const Field* FieldInput::read() const {
    auto f = field_.upgrade();
    // Null once the field is gone, which each caller has to test. The pointer is borrowed and
    // should be used at once, not stored.
    return f ? &f->read(app_) : nullptr;
}

std::optional<ui::Utf16Selection> FieldInput::selected_text_range() {
    const Field* f = read();
    if (!f) return std::nullopt;
    if (f->all_selected) return ui::Utf16Selection{{0, ui::utf16_length(f->text)}, false};
    // The platform counts UTF-16 units while `cursor` counts bytes: after one emoji, byte 4 is
    // unit 2.
    const std::size_t c = ui::utf16_offset_for_utf8(f->text, f->cursor);
    return ui::Utf16Selection{{c, c}, false};
}

std::optional<ui::Utf16Range> FieldInput::marked_text_range() {
    const Field* f = read();
    if (!f || !f->marked) return std::nullopt;
    // The composed text is reported as starting at the cursor, although `text_for_range` reads the
    // stored text alone.
    const std::size_t c = ui::utf16_offset_for_utf8(f->text, f->cursor);
    return ui::Utf16Range{c, c + ui::utf16_length(*f->marked)};
}

std::optional<std::string> FieldInput::text_for_range(ui::Utf16Range range, ui::Utf16Range* adjusted) {
    const Field* f = read();
    if (!f) return std::nullopt;
    const std::u16string units = ui::utf8_to_utf16(f->text);
    // Clamped to the text; a start past the end gives the empty range there, never a reversed one.
    const std::size_t start = std::min(range.start, units.size());
    // With three units, a request for 5 to 9 becomes 3 to 3, an empty text, and `adjusted` tells
    // the caller so.
    const std::size_t end = std::max(start, std::min(range.end, units.size()));
    if (adjusted) *adjusted = ui::Utf16Range{start, end};
    std::string s = ui::utf16_to_utf8(std::u16string_view(units).substr(start, end - start));
    return f->masked ? dots(s) : s;
}

// The given range is ignored: text goes in at the cursor or replaces a full selection. The
// composition is dropped first, since otherwise it would be drawn beside the text that replaces
// it.
void FieldInput::replace_text_in_range(std::optional<ui::Utf16Range>, std::string_view text) {
    field_.update(app_, [&](Field& f, ui::Context<Field>& cx) {
        f.marked.reset();
        f.insert_text(text);
        cx.notify();
    });
}

void FieldInput::replace_and_mark_text_in_range(std::optional<ui::Utf16Range>, std::string_view text, std::optional<ui::Utf16Range>) {
    field_.update(app_, [&](Field& f, ui::Context<Field>& cx) {
        // Starting a composition over a full selection removes the selected text now, as typing
        // would. An empty composition leaves the selection alone.
        if (!text.empty() && f.all_selected) {
            f.text.clear();
            f.cursor = 0;
            f.all_selected = false;
        }
        if (text.empty()) f.marked.reset();
        else f.marked = clean_text(text, kFieldMaxBytes);
        cx.notify();
    });
}

void FieldInput::unmark_text() {
    field_.update(app_, [](Field& f, ui::Context<Field>& cx) {
        f.marked.reset();
        cx.notify();
    });
}

std::optional<ui::Bounds> FieldInput::bounds_for_range(ui::Utf16Range) {
    auto f = field_.upgrade();
    if (!f) return std::nullopt;
    // Whatever range is asked for, the answer is the whole field's rectangle as last recorded by
    // the canvas in `render`.
    return *f->read(app_).bounds;
}

bool FieldInput::is_sensitive() {
    const Field* f = read();
    return f && f->masked;
}

void FieldInput::insert_clipboard_item(const std::optional<std::string>& text) {
    if (!text) return;
    field_.update(app_, [&](Field& f, ui::Context<Field>& cx) {
        f.marked.reset();
        // Unlike Control with "v", this path does not trim, so spaces at the ends are kept.
        f.insert_text(*text);
        cx.notify();
    });
}

// ---- settings rows ----

std::string debug_text(const PrefField& field) {
    static constexpr std::string_view kNames[] = {"UiFont", "TerminalFont", "Shell", "Name",
                                                  "BaseUrl", "Model", "SmallModel", "Key"};
    // The names are indexed by the enum's value, so their order has to follow the enum and a new
    // kind needs an entry here.
    std::string out(kNames[static_cast<std::size_t>(field.kind)]);
    if (!field.is_provider()) return out;
    out += "(\"";
    for (char ch : field.provider_id) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
            else out += ch;
        }
    }
    out += "\")";
    return out;
}

std::optional<SettingCommit> end_setting_edit(std::optional<PrefEdit>& edit, ui::EntityId field, const FieldEvent& e) {
    // An event from a field that has since been replaced doesn't match the id and leaves the
    // current edit open.
    if (!edit || edit->field.id() != field) return std::nullopt;
    // The address is moved out before `edit` is reset. A cancelled edit also returns a value, with
    // the address but no text, so callers must check `text` before storing anything.
    SettingCommit out{std::move(edit->address), std::nullopt};
    if (e.text) out.text = std::string(trim_space(*e.text));
    edit.reset();
    return out;
}

}  // namespace workspace
