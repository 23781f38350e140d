/*
 * Lays out sample settings rows in fixed states for viewing. Three row lists are filled first,
 * then moved into titled groups on one padded page. The controls come from the same builders the
 * pages use, fed with actions that do nothing, so a click changes no value and the states shown
 * come from the constants here.
 */
#include "app/prefs/sheet.hpp"

#include "app/prefs/rows.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"

namespace prefs {
namespace {

// selected counts from 0 in the order of labels; -1 matches no index and leaves all chips
// unselected. With 4, the fifth label is the selected one.
std::vector<ChoiceOption> options(std::initializer_list<const char*> labels, int selected) {
    std::vector<ChoiceOption> out;
    int i = 0;
    for (const char* l : labels) out.push_back({l, i++ == selected, [](ui::Window&, ui::App&) {}});
    return out;
}

// A non-empty action that does nothing: it keeps a stepper button enabled, while Action{} draws it
// disabled.
Action nothing() {
    return [](ui::Window&, ui::App&) {};
}

}  // namespace

ui::AnyElement settings_rows_sheet(ui::Window& window, ui::App& app) {
    std::vector<ui::AnyElement> one;
    one.push_back(widgets::setting_line("Language", "Follow the system, or pin a language for the whole app.",
                                        choice_control("sheet-language", options({"System", "English", "简体中文", "日本語"}, 0), window, app)));
    std::vector<ui::AnyElement> three;
    three.push_back(widgets::setting_line("Nothing selected", "Every label muted until hovered.",
                                          choice_control("sheet-none", options({"Narrow", "Default", "Wide"}, -1), window, app)));
    three.push_back(widgets::setting_line("Size", "ui_font_size, at the lower end", stepper_control("sheet-size", "10", Action{}, nothing())));
    three.push_back(widgets::setting_line("Volume", "at the upper end", stepper_control("sheet-level", "100%", nothing(), Action{})));
    std::vector<ui::AnyElement> narrow;
    narrow.push_back(widgets::stacked_setting(
        "Open on tab", "A track narrower than its chips wraps.",
        ui::div().w(260).child(choice_control("sheet-tabs", options({"Last used", "Files", "Game View", "Bees", "Git", "Ranks"}, 4), window, app))));
    auto page = ui::div()
                    .id("settings-rows-sheet")
                    .size_full()
                    .flex_col()
                    .gap(20)
                    .p(24)
                    .bg(shell::theme_color(2))
                    .child(settings_group("Language", std::move(one)))
                    .child(settings_group("Controls", std::move(three)))
                    .child(settings_group("启动", std::move(narrow)));
    // The base text style is assigned whole, so it comes before the size and colour set on the
    // next line.
    page.style().text = shell::ui_text_style();
    page.text_size(widgets::control_text_size()).text_color(shell::theme_color(13));
    return page;
}

}  // namespace prefs
