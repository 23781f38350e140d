#include "app/prefs/fields.hpp"

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "base/json.hpp"
#include "hive/keys.hpp"
#include "hive/queen.hpp"

namespace prefs {
namespace {

using workspace::PrefField;
using workspace::PrefFieldKind;

constexpr shell::TextRecord kEdit{"Edit", "编辑", "編集"};
constexpr shell::TextRecord kReplace{"Replace", "替换", "置き換え"};
constexpr shell::TextRecord kKeyTooShort{"That does not look like an API key.", "这不像一个 API 密钥。",
                                         "APIキーとしては正しくないようです。"};
constexpr shell::TextRecord kKeySaved{"Key saved. The bees skill and the Claude Code hook are in place.",
                                      "密钥已保存。蜂群 skill 与 Claude Code 钩子已就位。",
                                      "キーを保存しました。蜂群スキルとClaude Codeのフックが入っています。"};

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void write_text_setting(Preferences& view, std::span<const std::string_view> path, std::optional<base::Json> value,
                        ui::Window& window, ui::App& app) {
    shell::write_setting(view.settings_error, path, std::move(value), window.appearance(), app);
}

hive::Provider* provider_of(Preferences& view, std::string_view id) {
    for (hive::Provider& p : view.config.providers)
        if (p.id == id) return &p;
    return nullptr;
}

void commit_provider(Preferences& view, const PrefField& address, const std::string& t) {
    view.status_line.reset();
    hive::Provider* p = provider_of(view, address.provider_id);
    switch (address.kind) {
    case PrefFieldKind::Name:
        if (t.empty()) return;
        if (p) p->name = t;
        save_config(view);
        return;
    case PrefFieldKind::BaseUrl:
        if (p) p->base_url = t;
        save_config(view);
        return;
    case PrefFieldKind::Model:
        if (t.empty()) return;
        if (p) p->model = t;
        save_config(view);
        return;
    case PrefFieldKind::SmallModel:
        if (p) {
            if (t.empty()) p->small_model.reset();
            else p->small_model = t;
        }
        save_config(view);
        return;
    case PrefFieldKind::Key: {
        if (scalar_count(t) < 8) {
            view.error_line = std::string(shell::ui_text(kKeyTooShort));
            return;
        }
        if (auto w = hive::write_key(address.provider_id, t); !w) {
            view.error_line = w.error().to_string();
            return;
        }
        if (auto i = hive::install_claude_integration(); !i) {
            view.error_line = i.error().to_string();
            return;
        }
        note_claude_hooked(view);
        view.error_line.reset();
        view.status_line = std::string(shell::ui_text(kKeySaved));
        return;
    }
    default: return;
    }
}

}  // namespace

std::string text_row_id(const PrefField& address) { return "pref-edit-" + workspace::debug_text(address); }

ui::AnyElement text_field_row(Preferences& view, const PrefField& address, std::string_view value,
                              std::string_view placeholder, bool masked, ui::Window&, ui::Context<Preferences>& cx) {
    const bool dark = shell::dark_mode();
    if (view.editing && view.editing->address == address) {
        ui::Div box = ui::div()
                          .flex_row()
                          .items_center()
                          .w(240)
                          .h(28)
                          .px(8)
                          .rounded(widgets::radius(12))
                          .shape(2.0f)
                          .border(1, shell::hsla_of_rgb(dark ? 0x646059 : 0xA59D91, 1))
                          .bg(shell::composite_over(shell::hsla_of_rgb(dark ? 0x1E1D1A : 0xFFFDFB, 1), shell::theme_color(9)))
                          .text_size(widgets::control_text_size())
                          .text_color(shell::theme_color(4));
        if (masked) {
            // Dots in the interface font, whatever font the row's text is in.
            box.style().text = shell::ui_text_style();
            box.text_size(widgets::control_text_size()).text_color(shell::theme_color(4));
        }
        return std::move(box).child(ui::view(view.editing->field));
    }
    const bool empty = value.empty();
    // Outside text is shown as valid UTF-8.
    std::string shown = base::utf8_lossy(empty ? placeholder : value);
    std::string prefill = masked || empty ? std::string() : std::string(value);
    const std::string id = text_row_id(address);
    ui::Div button = widgets::secondary_button(id.c_str(), 0)
                         .h(24)
                         .px(8)
                         .text_size(widgets::small_text_size())
                         .child(std::string(shell::ui_text(masked ? kReplace : kEdit)))
                         .on_click(cx.listener([address, prefill, masked](Preferences& self, const ui::ClickEvent&, ui::Window& w,
                                                                         ui::Context<Preferences>& c) {
                             workspace::start_field_edit(self, address, prefill, masked, w, c);
                         }));
    return ui::div()
        .id(id)
        .flex_row()
        .items_center()
        .justify_end()
        .gap(8)
        .child(ui::div()
                   .max_w(ui::px(240))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(widgets::control_text_size())
                   .text_color(shell::theme_color(empty ? 14 : 13))
                   .child(std::move(shown)))
        .child(std::move(button));
}

void Preferences::commit_pref_field(ui::EntityId field, const workspace::FieldEvent& event, ui::Window& window,
                                    ui::Context<Preferences>& cx) {
    auto commit = workspace::end_setting_edit(editing, field, event);
    if (!commit) return;
    if (commit->text) {
        const std::string& t = *commit->text;
        std::optional<base::Json> text_value;
        if (!t.empty()) text_value = base::Json(t);
        switch (commit->address.kind) {
        case PrefFieldKind::UiFont: {
            const std::string_view path[] = {"ui_font_family"};
            write_text_setting(*this, path, std::move(text_value), window, cx.app());
            break;
        }
        case PrefFieldKind::TerminalFont: {
            const std::string_view path[] = {"terminal", "font_family"};
            write_text_setting(*this, path, std::move(text_value), window, cx.app());
            break;
        }
        case PrefFieldKind::Shell: {
            const std::string_view path[] = {"terminal", "shell"};
            std::optional<base::Json> program;
            if (!t.empty()) program = base::Json{{"program", t}};
            write_text_setting(*this, path, std::move(program), window, cx.app());
            break;
        }
        default: commit_provider(*this, commit->address, t);
        }
    }
    window.focus(focus);
    cx.notify();
}

}  // namespace prefs
