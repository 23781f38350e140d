// The General, Appearance and Terminal pages.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "app/prefs/controls.hpp"
#include "app/prefs/fields.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/prefs/texts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"

namespace prefs {
namespace {

using shell::TextRecord;
using shell::ui_text;
using workspace::PrefField;
using workspace::PrefFieldKind;

// Each record holds English, Chinese and Japanese, in that order. All three have the same type, so
// a swapped pair still compiles and shows the wrong language.
constexpr TextRecord kLanguage{"Language", "语言", "言語"};
// The menus keep the language of the launch; the hint says so, since everything else changes at once.
constexpr TextRecord kLanguageHint{"Follow the system, or pin a language for the whole app. The menus change at the next launch.",
                                   "跟随系统，或给整个应用钉一种语言。菜单在下次启动时切换。",
                                   "システムに合わせるか、アプリ全体の言語を固定します。メニューは次回の起動から切り替わります。"};
constexpr TextRecord kStartup{"Startup", "启动", "起動"};
constexpr TextRecord kReopen{"Reopen last project", "重开上次的项目", "前回のプロジェクトを開く"};
constexpr TextRecord kReopenHint{"Select the project you used last. Off selects the first project in the sidebar.",
                                 "选中你上次用的项目。关掉即选侧栏里的第一个项目。",
                                 "最後に使ったプロジェクトを選びます。オフならサイドバーの最初のプロジェクトを選びます。"};
constexpr TextRecord kOpenOnTab{"Open on tab", "启动时打开的标签页", "起動時に開くタブ"};
constexpr TextRecord kOpenOnTabHint{"The dashboard tab shown at launch. Last used keeps the tab you left.",
                                    "启动时显示的面板标签页。上次使用即停在你离开的那一页。",
                                    "起動時に表示するダッシュボードのタブ。前回と同じなら、離れたときのタブを保ちます。"};
constexpr TextRecord kLastUsed{"Last used", "上次使用", "前回と同じ"};
constexpr TextRecord kTheme{"Theme", "主题", "テーマ"};
constexpr TextRecord kAppearance{"Appearance", "外观", "外観"};
constexpr TextRecord kThemeHint{"System follows the desktop's light or dark look; Light and Dark fix one.",
                                "跟随系统即随桌面的亮色或暗色；亮色与暗色则固定一种。",
                                "システムに合わせるとデスクトップの明暗に従い、ライトとダークはどちらかに固定します。"};
constexpr TextRecord kLight{"Light", "亮色", "ライト"};
constexpr TextRecord kDark{"Dark", "暗色", "ダーク"};
constexpr TextRecord kInterface{"Interface", "界面", "インターフェース"};
constexpr TextRecord kFont{"Font", "字体", "フォント"};
constexpr TextRecord kSize{"Size", "字号", "サイズ"};
constexpr TextRecord kTerminalText{"Terminal text", "终端文字", "ターミナルの文字"};
constexpr TextRecord kTerminalFontPlaceholder{"Same as Zed's buffer font", "同 Zed 的缓冲区字体", "Zedのバッファフォントと同じ"};
constexpr TextRecord kLineHeight{"Line height", "行高", "行の高さ"};
// The 1.618 and 1.3 quoted here are the numbers appearance_page compares with to mark a choice, so
// the text and those comparisons have to change together.
constexpr TextRecord kLineHeightHint{"terminal.line_height: Comfortable is 1.618, Standard is 1.3.",
                                     "terminal.line_height：舒适为 1.618，标准为 1.3。",
                                     "terminal.line_height：ゆったりは1.618、標準は1.3です。"};
constexpr TextRecord kComfortable{"Comfortable", "舒适", "ゆったり"};
constexpr TextRecord kStandard{"Standard", "标准", "標準"};
constexpr TextRecord kSavedNote{
    "Saved in ~/.nuvrin-bees/settings.json with Zed's keys. A key you never set here follows ~/.config/zed/settings.json.",
    "保存在 ~/.nuvrin-bees/settings.json，键名照 Zed。这里没设过的键沿用 ~/.config/zed/settings.json。",
    "~/.nuvrin-bees/settings.jsonにZedのキーで保存します。ここで設定していないキーは~/.config/zed/settings.jsonに従います。"};
constexpr TextRecord kCard{"Card", "卡片", "カード"};
constexpr TextRecord kCardWidth{"Card width", "卡片宽度", "カードの幅"};
constexpr TextRecord kCardWidthHint{"Width of the floating card. Dragging its left edge changes it too.",
                                    "浮卡的宽度。拖它的左边也能改。", "浮かぶカードの幅。左端をドラッグしても変えられます。"};
constexpr TextRecord kNarrow{"Narrow", "窄", "狭い"};
constexpr TextRecord kDefault{"Default", "默认", "標準"};
constexpr TextRecord kWide{"Wide", "宽", "広い"};
constexpr TextRecord kCardAtLaunch{"Card at launch", "启动时的卡片", "起動時のカード"};
constexpr TextRecord kCardAtLaunchHint{"Remember keeps the card as you left it.", "记住即保持你离开时的开合。",
                                       "保持すると、離れたときのカードの状態を保ちます。"};
constexpr TextRecord kRemember{"Remember", "记住", "保持"};
constexpr TextRecord kOpen{"Open", "打开", "開く"};
constexpr TextRecord kFolded{"Folded", "收起", "折りたたむ"};
constexpr TextRecord kShell{"Shell", "Shell", "シェル"};
constexpr TextRecord kShellProgram{"Shell program", "Shell 程序", "シェルプログラム"};
constexpr TextRecord kShellHint{"terminal.shell. Applies to terminals opened after the change. Empty runs your login shell.",
                                "terminal.shell。只对改动后新开的终端生效。留空即跑你的登录 Shell。",
                                "terminal.shell。変更後に開くターミナルに適用されます。空欄ならログインシェルを使います。"};
constexpr TextRecord kLoginShell{"Login shell", "登录 Shell", "ログインシェル"};

// The first {} takes the family that was asked for, the second the face in use. The pattern is
// read at run time, so the compiler can't check it: a translation that swaps the two names gives a
// wrong sentence, and one with a third {} makes fmt throw.
constexpr TextRecord kFontStandIn{"{} is not installed: {} is used instead.", "{} 没有安装：改用 {}。",
                                  "{} はインストールされていません：代わりに {} を使います。"};

// Gives an owned string, so callers can move the text into a row or append to it.
std::string t(const TextRecord& r) { return std::string(ui_text(r)); }

// Compares two family names byte by byte without regard to case, so "Maple Mono" equals "maple
// mono". The sizes are compared first, which keeps std::equal from reading past the end of `b`.
// The casts are needed because std::tolower is undefined for negative values, and the bytes of a
// non-ASCII name are negative where char is signed.
bool same_family(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A font row's hint: its setting's key, and which face stands in when the family is not installed.
std::string font_hint(std::string key, const ui::Font& font, ui::Window& window) {
    // Resolves the font and then asks for the name of the face it landed on, so the hint tells
    // what is drawn and not what was asked for.
    ui::TextSystem& text = window.text_system();
    const std::string used = text.family_name(text.resolve_font(font));
    if (used.empty() || same_family(used, font.family)) return key;
    return key + " · " + fmt::format(fmt::runtime(t(kFontStandIn)), font.family, used);
}

// The title is a record looked up here, while the hint comes as a finished string, since some rows
// pass a bare setting key or the result of font_hint.
ui::AnyElement line(const TextRecord& title, std::string hint, ui::AnyElement control) {
    return widgets::setting_line(t(title), std::move(hint), std::move(control));
}

// The setting's key path and value as `setting_writer` takes them.
Action writer(const ui::WeakEntity<Preferences>& view, std::vector<std::string> path, base::Json value) {
    return setting_writer(view, std::move(path), std::move(value));
}

}  // namespace

// The record is private to this file, so other files get the hint through this call. It is looked
// up each time, so it follows a change of language.
std::string_view language_hint_text() { return ui_text(kLanguageHint); }

// Builds the choice lists first, then moves them into rows and the rows into groups; a list must
// not be read after its move. The clicks reach the view through a weak handle, so an option that
// outlives the view does nothing.
std::vector<ui::AnyElement> general_page(Preferences&, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    // A copy taken for this render. It only decides which options are marked; the handlers edit
    // the live preferences and never write this copy back.
    const shell::Prefs prefs = shell::current_prefs(app);
    const auto weak = cx.weak_entity();
    // An empty code stands for following the system. Comparing optionals covers both cases: with
    // no language stored only the system option is marked, with "ja" stored only Japanese. The
    // handler copies `code`, because it runs long after this lambda has returned.
    auto language = [&](std::string label, std::optional<std::string> code) {
        const bool selected = prefs.lang == code;
        return ChoiceOption{std::move(label), selected,
                            on_view(weak, [code](Preferences& v, ui::Context<Preferences>& c) { set_language(v, code, c); })};
    };
    std::vector<ChoiceOption> languages;
    languages.push_back(language(t(texts::kSystem), std::nullopt));
    // Each language's own name, whatever the interface language.
    languages.push_back(language("English", "en"));
    // This code is both handed to set_language and compared with the stored one; a spelling that
    // differs from the stored form would leave the option unmarked after it was picked.
    languages.push_back(language("简体中文", "zh-Hans"));
    languages.push_back(language("日本語", "ja"));

    // Wraps an edit of one preference as an option. The outer lambda captures by reference and is
    // used only while the page is built; what the click needs is moved into the inner one.
    auto pref = [&](std::string label, bool selected, std::function<void(shell::Prefs&)> edit) {
        return ChoiceOption{std::move(label), selected,
                            on_view(weak, [edit = std::move(edit)](Preferences& v, ui::Context<Preferences>& c) { update_pref(v, edit, c); })};
    };
    std::vector<ChoiceOption> restore;
    // Both options read the same flag, one of them negated, so exactly one is marked.
    restore.push_back(pref(t(texts::kOff), !prefs.restore_project, [](shell::Prefs& p) { p.restore_project = false; }));
    restore.push_back(pref(t(texts::kOn), prefs.restore_project, [](shell::Prefs& p) { p.restore_project = true; }));

    std::vector<ChoiceOption> tabs;
    // "Last used" is the absence of a stored tab, so picking it clears the optional. An empty
    // optional equals no tab, which leaves the named options below unmarked; with Files stored,
    // this one is unmarked and Files is marked.
    tabs.push_back(pref(t(kLastUsed), !prefs.start_tab, [](shell::Prefs& p) { p.start_tab.reset(); }));
    // Holds functions and not finished strings, so each label is fetched anew when the page is
    // built. The order here is the order of the options.
    const std::pair<shell::Tab, std::string_view (*)()> named[] = {
        {shell::Tab::Files, &shell::files_text}, {shell::Tab::Game, &shell::game_view_text}, {shell::Tab::Bees, &shell::bees_text},
        {shell::Tab::Git, &shell::git_text},     {shell::Tab::Ranks, &shell::ranks_text}};
    // Each edit keeps its own copy of `tab`, so the option still writes the right one after the
    // loop has ended.
    for (auto [tab, label] : named)
        tabs.push_back(pref(std::string(label()), prefs.start_tab == tab, [tab](shell::Prefs& p) { p.start_tab = tab; }));

    std::vector<ui::AnyElement> language_rows;
    language_rows.push_back(line(kLanguage, t(kLanguageHint), choice_control("pref-language", std::move(languages), window, app)));
    std::vector<ui::AnyElement> startup_rows;
    startup_rows.push_back(line(kReopen, t(kReopenHint), choice_control("pref-restore", std::move(restore), window, app)));
    startup_rows.push_back(widgets::stacked_setting(t(kOpenOnTab), t(kOpenOnTabHint), choice_control("pref-start-tab", std::move(tabs), window, app)));

    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kLanguage), std::move(language_rows)));
    blocks.push_back(settings_group(ui_text(kStartup), std::move(startup_rows)));
    return blocks;
}

// Marks the choices from the current appearance. Theme and line height clicks pass a settings key
// path and a JSON value to `writer`, unlike general_page, whose clicks edit shell::Prefs.
std::vector<ui::AnyElement> appearance_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    // A reference, good for this call only: the handlers below are given finished values and must
    // not capture it.
    const shell::Appearance& a = shell::current_appearance();
    const auto weak = cx.weak_entity();

    std::vector<ChoiceOption> modes;
    // Each entry ties the mode used for the mark to the word that is written, and the two must
    // agree. Picking Dark passes the path theme, mode with the value "dark".
    const std::tuple<const TextRecord*, shell::ThemeMode, const char*> theme[] = {
        {&texts::kSystem, shell::ThemeMode::System, "system"}, {&kLight, shell::ThemeMode::Light, "light"}, {&kDark, shell::ThemeMode::Dark, "dark"}};
    for (auto [label, mode, value] : theme)
        modes.push_back({t(*label), a.theme_mode == mode, writer(weak, {"theme", "mode"}, base::Json(value))});

    std::vector<ChoiceOption> heights;
    // The comparison is exact, so a line height of 1.5 set by hand marks neither option. A click
    // passes the word "comfortable" or "standard", not the number.
    heights.push_back({t(kComfortable), a.line_height == 1.618f, writer(weak, {"terminal", "line_height"}, base::Json("comfortable"))});
    heights.push_back({t(kStandard), a.line_height == 1.3f, writer(weak, {"terminal", "line_height"}, base::Json("standard"))});

    // An unset family becomes an empty value, and the row gets a placeholder beside it. These
    // strings also own the characters that text_field_row receives as a view, so they have to live
    // until the rows are built.
    const std::string ui_family = a.ui_font.family ? *a.ui_font.family : std::string();
    const std::string term_family = a.buffer_font.family ? *a.buffer_font.family : std::string();

    std::vector<ui::AnyElement> theme_rows;
    theme_rows.push_back(line(kAppearance, t(kThemeHint), choice_control("pref-theme", std::move(modes), window, app)));
    std::vector<ui::AnyElement> interface_rows;
    interface_rows.push_back(line(kFont, font_hint("ui_font_family", shell::ui_font(), window),
                                  text_field_row(view, PrefField::of(PrefFieldKind::UiFont), ui_family, "Maple Mono CN", false, window, cx)));
    interface_rows.push_back(line(kSize, "ui_font_size", size_stepper("pref-ui-size", weak, {"ui_font_size"}, a.ui_font.size)));
    std::vector<ui::AnyElement> terminal_rows;
    terminal_rows.push_back(line(kFont, font_hint("terminal.font_family", shell::buffer_font(), window),
                                 text_field_row(view, PrefField::of(PrefFieldKind::TerminalFont), term_family,
                                                ui_text(kTerminalFontPlaceholder), false, window, cx)));
    // The path has one part per level of the settings, "terminal" then "font_size"; the interface
    // size above sits at the top level and needs just one.
    terminal_rows.push_back(
        line(kSize, "terminal.font_size", size_stepper("pref-term-size", weak, {"terminal", "font_size"}, a.buffer_font.size)));
    terminal_rows.push_back(line(kLineHeight, t(kLineHeightHint), choice_control("pref-line-height", std::move(heights), window, app)));

    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kTheme), std::move(theme_rows)));
    blocks.push_back(settings_group(ui_text(kInterface), std::move(interface_rows)));
    blocks.push_back(settings_group(ui_text(kTerminalText), std::move(terminal_rows)));
    // Added to the blocks directly, outside the groups, so it closes the whole page and not just
    // the terminal text.
    blocks.push_back(widgets::small_text(t(kSavedNote)));
    return blocks;
}

// The page draws on three sources: the card width from the view itself, the state at launch from
// the preferences, and the shell from the appearance.
std::vector<ui::AnyElement> terminal_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    const shell::Prefs prefs = shell::current_prefs(app);
    const shell::Appearance& a = shell::current_appearance();
    const auto weak = cx.weak_entity();

    std::vector<ChoiceOption> widths;
    const std::pair<const TextRecord*, float> sizes[] = {{&kNarrow, 0.28f}, {&kDefault, 0.36f}, {&kWide, 0.5f}};
    // The tolerance is float epsilon, about 0.00000012, so in practice only a preset value is
    // marked. A width of 0.36 marks Default; one dragged to 0.4 is 0.04 away from it and marks
    // none of the three.
    for (auto [label, width] : sizes)
        widths.push_back({t(*label), std::fabs(view.card_width - width) < std::numeric_limits<float>::epsilon(),
                          on_view(weak, [width](Preferences& v, ui::Context<Preferences>& c) { set_card_width(v, width, c); })});

    std::vector<ChoiceOption> starts;
    const std::pair<const TextRecord*, shell::CardStart> modes[] = {
        {&kRemember, shell::CardStart::Remember}, {&kOpen, shell::CardStart::Open}, {&kFolded, shell::CardStart::Folded}};
    for (auto [label, mode] : modes)
        starts.push_back({t(*label), prefs.card_start == mode, on_view(weak, [mode](Preferences& v, ui::Context<Preferences>& c) {
                              // `mode` is copied twice, into the click handler and again into the
                              // edit, because update_pref gets the edit as a function of its own.
                              update_pref(v, [mode](shell::Prefs& p) { p.card_start = mode; }, c);
                          })});

    std::vector<ui::AnyElement> card_rows;
    card_rows.push_back(line(kCardWidth, t(kCardWidthHint), choice_control("pref-card-width", std::move(widths), window, app)));
    card_rows.push_back(line(kCardAtLaunch, t(kCardAtLaunchHint), choice_control("pref-card-start", std::move(starts), window, app)));
    std::vector<ui::AnyElement> shell_rows;
    // An unset shell is passed as an empty value, with the login shell text as its placeholder;
    // this matches the hint, where empty means the login shell.
    shell_rows.push_back(widgets::dim_setting_line(
        t(kShellProgram), t(kShellHint),
        text_field_row(view, PrefField::of(PrefFieldKind::Shell), a.shell.value_or(""), ui_text(kLoginShell), false, window, cx)));

    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kCard), std::move(card_rows)));
    blocks.push_back(settings_group(ui_text(kShell), std::move(shell_rows)));
    return blocks;
}

}  // namespace prefs
