/*
 * Shows four posed text fields above one that really works. The page starts without fields,
 * because making one takes a window; opening it builds the posed ones from the table of looks.
 * Clicking the last row swaps its plain text for a live field, whose event stores the outcome and
 * swaps the text back.
 */
#include "app/launch/gallery/fields.hpp"

#include <fmt/format.h>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/field.hpp"

namespace gallery {
namespace {

using workspace::Field;
using workspace::FieldEvent;

// One posed field. Without a cursor the field keeps the state it was created in, which is how the
// first row shows its whole text selected.
struct Look {
    const char* title;
    std::string text;
    std::optional<std::size_t> cursor;
    std::optional<std::string> marked;
    bool masked;
};

// The cursor counts UTF-8 bytes, not characters: "名前 " takes 3 + 3 + 1 = 7, so 7 is the end of the
// text, while 4 in "Terminal 2" stands after "Term".
const Look kLooks[] = {
    {"Opened: the whole text selected", "Terminal 2", std::nullopt, std::nullopt, false},
    {"Caret in the middle", "Terminal 2", 4, std::nullopt, false},
    {"An input-method composition", "名前 ", 7, "なまえ", false},
    {"A provider key, masked", "sk-or-v1-secret", 12, std::nullopt, true},
};

struct FieldsPage : ui::View<FieldsPage> {
    std::vector<ui::Entity<Field>> looks;
    std::optional<ui::Entity<Field>> live;
    ui::Subscription live_sub;
    std::string last = "Click the last row to rename it; Enter or a click elsewhere commits, Escape cancels.";
    std::string live_name = "Terminal 3";

    void open(ui::Window& window, ui::Context<FieldsPage>& cx) {
        // Opening again starts over instead of adding a second set. Fields are pushed in table
        // order, which render relies on to pair each with its title.
        looks.clear();
        for (const Look& l : kLooks) {
            auto f = workspace::new_field(l.text, window, cx.app());
            f.update(cx.app(), [&](Field& x, ui::Context<Field>&) {
                // The selection flag has to go off along with the move, or the row would pose as
                // fully selected instead of showing a caret.
                if (l.cursor) x.cursor = *l.cursor, x.all_selected = false;
                x.marked = l.marked;
                x.masked = l.masked;
                x.done = true;  // a picture: it reports nothing
            });
            looks.push_back(f);
        }
        window.blur();
        cx.notify();
    }
    void start_rename(const ui::ClickEvent&, ui::Window& window, ui::Context<FieldsPage>& cx) {
        // One rename at a time: a second click must not replace the field being edited or its
        // subscription.
        if (live) return;
        auto f = workspace::new_field(live_name, window, cx.app());
        live_sub = cx.subscribe<FieldEvent>(f, [](FieldsPage& self, const FieldEvent& e, ui::Context<FieldsPage>& pcx) {
            // An event without text is a cancel and leaves the name alone. A commit of " Build "
            // stores "Build", while the message below quotes the text with its spaces.
            if (e.text) self.live_name = std::string(workspace::trim_space(*e.text));
            self.last = e.text ? fmt::format("Committed \"{}\"", *e.text) : std::string("Cancelled");
            // An empty `live` brings the clickable name back and lets the next click start a
            // rename.
            self.live.reset();
            self.live_sub = ui::Subscription();
            pcx.notify();
        });
        live = f;
        cx.notify();
    }

    ui::Div row(std::string title, ui::AnyElement content) {
        auto box = ui::div().flex_row().items_center().w(ui::px(260)).h(ui::px(28)).px(ui::px(8)).rounded(6).border(1, shell::theme_color(23));
        box.style().text = shell::ui_text_style();
        // The field's text is seven eighths of the interface font: 14 for a font of 16.
        box.style().text.size = shell::current_appearance().ui_font.size * 0.875f;
        box.style().text.color = shell::theme_color(4);
        return ui::div()
            .flex_row()
            .items_center()
            .gap(16)
            .child(ui::div().w(ui::px(240)).text_color(shell::theme_color(4)).child(std::move(title)))
            .child(std::move(box).child(std::move(content)));
    }

    ui::AnyElement render(ui::Window&, ui::Context<FieldsPage>& cx) {
        auto page = ui::div().id("fields").size_full().flex_col().gap(12).p(ui::px(24)).bg(shell::theme_color(0)).text_size(14);
        page.child(ui::div().text_color(shell::theme_color(4)).child(shell::dark_mode() ? "Text field, dark theme" : "Text field, light theme"));
        // Bounded by the fields, not the table, so a page drawn before it is opened just has no
        // posed rows.
        for (std::size_t i = 0; i < looks.size(); ++i) page.child(row(kLooks[i].title, ui::view(looks[i])));
        // Both branches are wrapped in AnyElement because the conditional needs one type. Only the
        // plain name carries the click listener; the live field handles its own input.
        ui::AnyElement live_content = live ? ui::AnyElement(ui::view(*live))
                                           : ui::AnyElement(ui::div()
                                                                .id("live-name")
                                                                .flex_1()
                                                                .cursor(ui::Cursor::IBeam)
                                                                .on_click(cx.listener(&FieldsPage::start_rename))
                                                                .child(live_name));
        page.child(row("Live: click to rename", std::move(live_content)));
        page.child(ui::div().text_color(shell::theme_color(4)).child(last));
        return page;
    }
};

}  // namespace

ui::AnyView fields_page(ui::App& app) { return app.insert_entity(FieldsPage{}); }

// A page of another type fails the downcast and is left untouched.
void open_page_fields(const ui::AnyView& page, ui::Window& window, ui::App& app) {
    if (auto e = page.entity().downcast<FieldsPage>()) e->update(app, [&](FieldsPage& p, ui::Context<FieldsPage>& cx) { p.open(window, cx); });
}

}  // namespace gallery
