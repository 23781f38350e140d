/*
 * Builds one page of captioned rows from fixed sample data, each row showing a group of the shared
 * controls, and returns it as a single element. The groups are built first as locals and then
 * moved into the page in display order, so each local can be placed only once. Colours, font and
 * text size are read while the page is built, so a changed theme shows only after building it
 * again.
 */
#include "app/widgets/sheet.hpp"

#include "app/edge/edge.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/tip/tip.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/search.hpp"

namespace widgets {
namespace {

using shell::theme_color;

// The ids handed to brand_icon, in the order they are drawn.
constexpr const char* kBrands[] = {"claude",  "codex",   "cursor",     "deepseek", "gemini",     "minimax",
                                   "minimax-cn", "moonshot", "moonshot-cn", "openai",   "opencode",   "openrouter",
                                   "qwen",    "qwen-cn", "zai",        "zhipu"};

// Fixed at 110 wide and kept from shrinking, so that the samples of every row start at the same
// place: 118 from the row's left, with the gap of 8 that line() adds.
ui::Div caption(const char* text) { return small_text(text).w(110).flex_none(); }

ui::Div line(const char* name) { return ui::div().flex_row().items_center().gap(8).child(caption(name)); }

}  // namespace

ui::AnyElement widget_sheet(ui::Window& window, ui::App& app) {
    const ui::Hsla strong = theme_color(4);
    // The flag of text_button picks its look: true gives the quiet one, false the accent one.
    ui::Div buttons = line("buttons")
                          .child(text_button("sheet-accent", false).child("Add project"))
                          .child(text_button("sheet-quiet", true).child("Retry"))
                          .child(secondary_button("sheet-secondary", 0).child("Connect"))
                          .child(field_box("sheet-field").child("Field box"))
                          .child(login_button("sheet-login", true))
                          .child(login_button("sheet-login-accent", false));
    // The two nav buttons share the name "sheet-nav" and are told apart by their index. Tabs and
    // nav buttons are each shown both selected and unselected.
    ui::Div tabs = line("tabs")
                       .child(panel()
                                  .child(tab_button("sheet-tab-files", true, window, app).child("Files"))
                                  .child(tab_button("sheet-tab-git", false, window, app).child("Git"))
                                  .child(tab_button("sheet-tab-ranks", false, window, app).child("Ranks")))
                       .child(nav_button("sheet-nav", 0, true, window, app).w(120).child(icon(29, 16, theme_color(15))).child("General"))
                       .child(nav_button("sheet-nav", 1, false, window, app).w(120).child(icon(31, 16, theme_color(15))).child("Theme"))
                       .child(icon_button("sheet-close", 7, 15, window, app))
                       .child(icon_button("sheet-folder", 2, 15, window, app));
    // The second argument is the description; "Reduce motion" passes an empty one to show a line
    // with a title alone.
    ui::Div settings = ui::div()
                           .flex_col()
                           .w(560)
                           .bg(theme_color(2))
                           .rounded(radius(20))
                           .shape(2.0f)
                           .child(setting_line("Font size", "ui_font_size", value_text("17")))
                           .child(setting_line("Reduce motion", "", small_text("off")))
                           .child(dim_setting_line("Sound", "Needs an output device", small_text("none")))
                           .child(stacked_setting("Shell", "Used for new terminals", field_box("sheet-shell").child("/bin/bash")));
    // One profile has a short name and a handle. The other has no handle and a name long enough to
    // strain the 160-wide box it is put in.
    account::Profile ada;
    ada.name = "Ada Lovelace";
    ada.handle = "ada";
    account::Profile long_name;
    long_name.name = "Grace Brewster Murray Hopper of the Harvard Mark I";
    // The avatars include a name that starts with a letter of two bytes in UTF-8 and an empty
    // name, the two cases where taking the first byte as the letter would fail.
    ui::Div people = line("people")
                         .child(user_card(ada, 28))
                         .child(ui::div().w(160).child(user_card(long_name, 24)))
                         .child(letter_avatar("alice", 24))
                         .child(letter_avatar("bob", 24))
                         .child(letter_avatar("élodie", 24))
                         .child(letter_avatar("", 24));
    ui::Div icons = ui::div().flex_row().flex_wrap().gap(10).w(520);
    // Icons of 16 with gaps of 10 wrap in the 520-wide box: 20 of them take 20 × 16 + 19 × 10 =
    // 510, and one more would need 536.
    for (int i = 0; i < kIconCount; ++i) icons.child(icon(i, 16, strong));
    ui::Div brands = ui::div().flex_row().flex_wrap().gap(10).w(520);
    // An id for which brand_icon returns nothing is passed over and leaves no gap. At 24 wide with
    // gaps of 10, 15 logos take 500, so a sixteenth starts a second row.
    for (const char* id : kBrands)
        if (auto b = brand_icon(id, 24, strong, app)) brands.child(std::move(*b));
    ui::Div card = modal_card(ui::div().relative_position().w(200).h(72).p(16).child(value_text("A modal card")), 2);
    // A list scrolled part-way, so both edges fade.
    ui::Div list = ui::div().relative_position().w(200).h(96).overflow_hidden().bg(theme_color(2)).rounded(radius(20)).shape(2.0f);
    // Seven rows of 20 make 140. Moved up by 10 in a box 96 high, they lose 10 at the top and 34
    // at the bottom, so there is hidden content at both edges.
    ui::Div rows = ui::div().flex_col().mt(-10).px(12);
    for (const char* name : {"README.md", "CMakeLists.txt", "app", "assets", "base", "bench", "platform"})
        rows.child(ui::div().h(20).text_size(control_text_size()).child(name));
    // The fades are added after the rows so that they lie over them.
    list.child(std::move(rows)).child(edge::scroll_fades(theme_color(2), 10, 40));
    ui::Div empty = ui::div().w(200).h(96).rounded(radius(20)).shape(2.0f).overflow_hidden().child(empty_state(19, "No results"));
    ui::Div frames = line("frames")
                         .child(card_frame(ui::div().w(240).h(112).overflow_hidden())
                                    .child(section_header(2, "Add a folder").child(accent_button("sheet-accent-id", false).child("Add"))))
                         .child(field_frame(ui::div().flex_row().items_center().w(160).h(28).px(8).text_size(control_text_size()).whitespace_nowrap())
                                    .child("Renamed in place"))
                         .child(hover_button("sheet-hover-on", true, window, app).child("Selected"))
                         .child(hover_button("sheet-hover-off", false, window, app).child("Plain"));
    // In the rows for icons and brands, items_start() comes after line() has set items_center()
    // and so replaces it: the caption then stands beside the first row of a wrapped block, not its
    // middle. The two search boxes show opposite states: empty and unfocused with the hint, then
    // focused with a query and a caret.
    return ui::div()
        .size_full()
        .bg(theme_color(0))
        .text_color(strong)
        .font(shell::ui_font())
        .text_size(shell::current_appearance().ui_font.size)
        .flex_col()
        .gap(14)
        .p(20)
        .child(std::move(buttons))
        .child(std::move(tabs))
        .child(line("settings").child(std::move(settings)))
        .child(std::move(people))
        .child(line("icons").items_start().child(std::move(icons)))
        .child(line("brands").items_start().child(std::move(brands)))
        .child(line("containers").child(std::move(card)).child(std::move(empty)).child(std::move(list)))
        .child(std::move(frames))
        .child(line("tip, search")
                   .child(ui::view(app.insert_entity(tip::Tip(std::make_shared<const std::string>("Open settings")))))
                   .child(search_box("Search files", "", std::string("⌘P"), false).w(200))
                   .child(search_box("Search files", "src/ma", std::nullopt, true).w(200)));
}

}  // namespace widgets
