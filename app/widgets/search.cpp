/*
 * Edits a search query from keystrokes and builds the box that shows it. The key handler changes
 * the query and its selection flag through references, and its return value tells the caller what
 * became of the key. Text enters the query by paste or by typing, and both pass through
 * to_valid_utf8 before they are appended, so a query that starts as valid UTF-8 stays so. The box
 * keeps no state: the caller holds query and flag between keys and hands them in for each drawing.
 */
#include "app/widgets/search.hpp"

#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "hive/shell/unicode.hpp"
#include "ui/overlay/image.hpp"
#include "ui/text_input/text_input.hpp"

namespace widgets {
namespace {

using shell::theme_color;

// The clipboard's first line without its line end, white space trimmed, as valid UTF-8.
std::string first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string valid = hive::shell::to_valid_utf8(line);
    // begin stays npos until the first character that is not white space, and end is the byte
    // after the last such one. For " a b " they become 1 and 4, which gives "a b".
    std::size_t begin = std::string::npos, end = 0;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t at = i;
        if (hive::shell::is_white_space(hive::shell::next_scalar(valid, i))) continue;
        if (begin == std::string::npos) begin = at;
        end = i;
    }
    return begin == std::string::npos ? std::string() : valid.substr(begin, end - begin);
}

// Removes the last character: a whole well-formed sequence, else the one byte that ends it.
void pop_character(std::string& q) {
    if (q.empty()) return;
    std::size_t start = q.size() - 1;
    while (start > 0 && q.size() - start < 4 && (static_cast<unsigned char>(q[start]) & 0xC0) == 0x80) --start;
    // Decoding from start must end exactly at the end of the query. For C3 A9 it does, and both
    // bytes go; for "a" followed by a stray 80 it stops after "a", so only the stray byte goes.
    std::size_t i = start;
    const char32_t c = hive::shell::next_scalar(q, i);
    if (i != q.size() || (c == U'\uFFFD' && q.compare(start, std::string::npos, "\xEF\xBF\xBD") != 0)) start = q.size() - 1;
    q.erase(start);
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = hive::shell::next_scalar(text, i);
        if (c < 32 || (c >= 127 && c <= 159)) return true;
    }
    return false;
}

}  // namespace

QueryKey query_key(std::string& query, const ui::Keystroke& k, ui::App& app) {
    // The flag lives for this call only, so Ctrl+A is reported as Handled here but selects nothing
    // for the next key.
    bool selected = false;
    return query_key(query, selected, k, app);
}

QueryKey query_key(std::string& query, bool& selected, const ui::Keystroke& k, ui::App& app) {
    const ui::Modifiers& m = k.modifiers;
    if (k.key == "a" && (m.control || m.platform) && !m.alt) {
        selected = true;
        return QueryKey::Handled;
    }
    if (k.key == "v" && m.control) {
        // With no text to read, the query and its selection stay as they are, and the key still
        // counts as handled.
        if (auto text = ui::clipboard(app).read_text()) {
            if (selected) query.clear();
            query += first_line(*text);
            selected = false;
        }
        return QueryKey::Handled;
    }
    if (k.key == "up") return QueryKey::Up;
    if (k.key == "down") return QueryKey::Down;
    if (k.key == "enter") return QueryKey::Enter;
    if (k.key == "escape") return QueryKey::Escape;
    if (k.key == "backspace") {
        if (m.control || m.alt || selected) query.clear();
        else pop_character(query);
        selected = false;
        return QueryKey::Handled;
    }
    // Comes after the Ctrl shortcuts, which it would otherwise swallow, and before the clear
    // below, so an ignored key leaves a selected query intact.
    if (m.control || m.platform || k.key_char.empty() || has_control_character(k.key_char)) return QueryKey::Ignored;
    if (selected) query.clear();
    selected = false;
    query += hive::shell::to_valid_utf8(k.key_char);
    return QueryKey::Handled;
}

ui::Div search_box(std::string placeholder, const std::string& query, std::optional<std::string> hint, bool focused,
                   bool selected) {
    const bool dark = shell::dark_mode();
    const ui::Hsla faint = theme_color(14), strong = theme_color(4);
    ui::Div text = ui::div().flex().flex_1().min_w(ui::px(0)).items_center().overflow_hidden().whitespace_nowrap();
    if (!query.empty()) {
        ui::Div shown = ui::div().text_color(strong).child(query);
        // The one-line field's selection colours.
        if (selected && focused) shown.bg(shell::hsla_of_rgb(dark ? 0x45310b : 0xffe8c2, 1));
        text.child(std::move(shown));
    }
    // The caret follows the query, or stands before the placeholder when the query is empty.
    if (focused)
        text.child(ui::div().flex_none().w(1.5f).h(control_text_size() * 1.2f).bg(shell::hsla_of_rgb(dark ? 0xf8ba3f : 0xe2a520, 1)));
    if (query.empty()) text.child(ui::div().text_color(faint).child(std::move(placeholder)));
    ui::Div box = ui::div()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(6)
                      .px(8)
                      .h(28)
                      .rounded(radius(12))
                      .shape(2.0f)
                      .border(1, theme_color(focused ? 25 : 20))
                      .bg(theme_color(2))
                      .text_size(control_text_size())
                      .child(ui::svg("icons/search.svg").flex_none().w(14).h(14).text_color(faint))
                      .child(std::move(text));
    if (query.empty() && !focused && hint)
        box.child(ui::div().flex_none().text_size(small_text_size()).text_color(faint).child(std::move(*hint)));
    return box;
}

}  // namespace widgets
