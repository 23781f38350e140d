#include "app/prefs/bees_page.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/prefs/fields.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "base/json.hpp"
#include "hive/keys.hpp"
#include "hive/queen.hpp"

namespace prefs {
namespace {

using shell::TextRecord;
using shell::theme_color;
using shell::ui_text;
using workspace::PrefField;
using workspace::PrefFieldKind;

constexpr TextRecord kProvider{"Provider", "供应商", "プロバイダ"};
constexpr TextRecord kAddRow{"Add a custom provider", "添加自定义供应商", "カスタムプロバイダを追加"};
constexpr TextRecord kAddHint{"Pick the wire it speaks.", "选它说的线协议。", "話すワイヤを選びます。"};
constexpr TextRecord kActivePreset{"Active provider · preset", "当前供应商 · 预设", "使用中のプロバイダ · プリセット"};
constexpr TextRecord kActiveCustom{"Active provider · custom", "当前供应商 · 自定义", "使用中のプロバイダ · カスタム"};
constexpr TextRecord kName{"Name", "名称", "名前"};
constexpr TextRecord kNamePlaceholder{"Custom", "自定义", "カスタム"};
constexpr TextRecord kWire{"Wire", "线协议", "ワイヤ"};
constexpr TextRecord kWireHintCustom{"The API this endpoint speaks.", "这个端点说的 API。", "このエンドポイントが話すAPI。"};
constexpr TextRecord kWireHintPreset{"Fixed for a preset.", "预设固定。", "プリセットでは固定です。"};
constexpr TextRecord kEndpoint{"Endpoint", "端点", "エンドポイント"};
constexpr TextRecord kEndpointHint{"Base URL of the API.", "API 的 Base URL。", "APIのベースURL。"};
constexpr TextRecord kModel{"Model", "模型", "モデル"};
constexpr TextRecord kModelHint{"Claude Code's opus and sonnet slots map to it.", "Claude Code 的 opus 与 sonnet 槽位都映射到它。",
                                "Claude Codeのopusとsonnetのスロットはここに割り当てられます。"};
constexpr TextRecord kSmallModel{"Small model", "小模型", "小モデル"};
constexpr TextRecord kSmallModelHint{"The haiku slot: titles and summaries. Empty uses the model above.",
                                     "haiku 槽位：标题与摘要。留空即用上面的模型。",
                                     "haikuスロット：タイトルと要約。空なら上のモデルを使います。"};
constexpr TextRecord kSmallModelPlaceholder{"Same as model", "同主模型", "モデルと同じ"};
constexpr TextRecord kKey{"API key", "API 密钥", "APIキー"};
constexpr TextRecord kKeyPlaceholder{"Not set", "未设置", "未設定"};
constexpr TextRecord kKeyHint{"Stored in ~/.nuvrin-bees as a 0600 file for {}. Never written to config.json.",
                              "以 0600 文件存在 ~/.nuvrin-bees，属于 {}。从不写进 config.json。",
                              "~/.nuvrin-beesに{}の0600ファイルとして保存します。config.jsonには書きません。"};
constexpr TextRecord kDeleteTitle{"Delete provider", "删除供应商", "プロバイダを削除"};
constexpr TextRecord kDeleteHint{"Removes it from the list. Its key file stays on disk.", "从列表里移除。它的密钥文件留在磁盘上。",
                                 "一覧から外します。キーファイルはディスクに残ります。"};
constexpr TextRecord kDelete{"Delete", "删除", "削除"};
constexpr TextRecord kDeleteArmed{"Click again to delete", "再点一次即删除", "もう一度クリックで削除"};
constexpr TextRecord kGatewayNote{
    "This provider flies through the local gateway: NuvrinCode translates the bees' Anthropic requests to its wire.",
    "这家供应商经本机网关飞：NuvrinCode 把工蜂的 Anthropic 请求译成它的线协议。",
    "このプロバイダはローカルゲートウェイ経由で飛びます。NuvrinCodeが働き蜂のAnthropicリクエストをそのワイヤに翻訳します。"};
constexpr TextRecord kSwarm{"Swarm", "蜂群", "蜂群"};
constexpr TextRecord kTurns{"Max turns", "最大轮数", "最大ターン数"};
constexpr TextRecord kTurnsHint{"Default turn limit for one bee. `bees` flags override it.", "一只工蜂的缺省轮数上限。bees 命令的参数会覆盖它。",
                                "働き蜂1匹の既定のターン上限。beesのフラグが優先します。"};
constexpr TextRecord kParallel{"Parallel", "并发", "並列数"};
constexpr TextRecord kParallelHint{"Default number of bees a swarm flies at once.", "一次飞出的工蜂缺省数。",
                                   "蜂群が一度に飛ばす働き蜂の既定数。"};
constexpr TextRecord kClaudeCode{"Claude Code", "Claude Code", "Claude Code"};
constexpr TextRecord kInstallRow{"Bees skill and hook", "蜂群 skill 与钩子", "蜂群スキルとフック"};
constexpr TextRecord kInstallHint{
    "The queen's handbook skill and a tool hook in ~/.claude, with a backup. Saving a key installs them too.",
    "蜂后手册 skill 与 ~/.claude 里的一条工具钩子，改写前留备份。存密钥时也会装上。",
    "女王蜂の手引きスキルと~/.claudeのツールフック。バックアップを残します。キーを保存するときにも入ります。"};
constexpr TextRecord kInstall{"Install", "安装", "インストール"};
constexpr TextRecord kReinstall{"Reinstall", "重装", "再インストール"};
constexpr TextRecord kInstalled{"The bees skill and the Claude Code hook are in place.", "蜂群 skill 与 Claude Code 钩子已就位。",
                                "蜂群スキルとClaude Codeのフックが入っています。"};
constexpr TextRecord kCustomName{"Custom {}", "自定义 {}", "カスタム{}"};

constexpr hive::Wire kWires[] = {hive::Wire::Anthropic, hive::Wire::OpenaiChat, hive::Wire::OpenaiResponses};

std::string t(const TextRecord& r) { return std::string(ui_text(r)); }

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset of the character with this index.
std::size_t scalar_offset(std::string_view s, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == index) return i;
            ++seen;
        }
    return s.size();
}

ui::Hsla grey() { return shell::hsla_of_rgb(shell::dark_mode() ? 0x7C776F : 0x8E867B, 1); }
ui::Hsla gold() { return shell::hsla_of_rgb(shell::dark_mode() ? 0xFFCB70 : 0xC48D0E, 1); }

void drop_edit(Preferences& view) { view.editing.reset(); }

ui::Div title_text(std::string text, bool muted) {
    ui::Div d = ui::div().text_size(widgets::control_text_size()).text_color(theme_color(muted ? 13 : 4)).child(std::move(text));
    if (!muted) d.font_weight(widgets::strong_weight());
    return d;
}

ui::Div hint_text(std::string text) {
    return ui::div().text_size(widgets::small_text_size()).text_color(theme_color(13)).child(std::move(text));
}

// A row: the title (and hint) on the left, the control on the right.
ui::AnyElement row(std::string title, std::optional<std::string> hint, ui::AnyElement control, bool muted = false) {
    ui::Div left = ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(2).child(title_text(std::move(title), muted));
    if (hint) left.child(hint_text(std::move(*hint)));
    return ui::div()
        .flex_row()
        .items_center()
        .gap(16)
        .px(12)
        .py(10)
        .min_h(ui::px(48))
        .child(std::move(left))
        .child(ui::div().flex().flex_none().justify_end().min_w(ui::px(240)).child(std::move(control)));
}

// A text row of the active provider.
struct ProviderField {
    const TextRecord* title;
    const TextRecord* hint;
    PrefFieldKind kind;
    std::string_view value;
    std::string_view placeholder;
    bool muted;
};

// A swarm default with its stepper; the down step is off at the floor.
struct SwarmStepper {
    const TextRecord* title;
    const TextRecord* hint;
    const char* id;
    std::string value;
    bool can_go_down;
    void (*down)(hive::Config&);
    void (*up)(hive::Config&);
};

}  // namespace

std::string mask_key(std::string_view key) {
    const std::size_t n = scalar_count(key);
    if (n < 20) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += "\u2022";
        return out;
    }
    const std::size_t head = scalar_offset(key, 4), tail = scalar_offset(key, n - 4);
    return fmt::format("{}\u2022\u2022\u2022\u2022{}", key.substr(0, head), key.substr(tail));
}

std::string masked_stored_key(std::string_view provider_id) {
    auto key = hive::read_key(provider_id);
    return key ? mask_key(*key) : std::string();
}

std::string_view wire_label(hive::Wire wire) {
    switch (wire) {
    case hive::Wire::Anthropic: return "Anthropic-compatible";
    case hive::Wire::OpenaiChat: return "OpenAI Chat";
    case hive::Wire::OpenaiResponses: return "OpenAI Responses";
    }
    return "";
}

void turns_down(hive::Config& c) { c.max_turns = std::max<std::uint32_t>(c.max_turns >= 10 ? c.max_turns - 10 : 0, 10); }
void turns_up(hive::Config& c) {
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    c.max_turns = c.max_turns > top - 10 ? top : c.max_turns + 10;
}
void parallel_down(hive::Config& c) { c.parallel = std::max<std::uint64_t>(c.parallel >= 1 ? c.parallel - 1 : 0, 1); }
void parallel_up(hive::Config& c) {
    if (c.parallel < std::numeric_limits<std::uint64_t>::max()) ++c.parallel;
}

void select_provider(Preferences& view, const std::string& id, ui::Context<Preferences>& cx) {
    view.config.active = id;
    view.delete_armed = false;
    view.status_line.reset();
    save_config(view);
    drop_edit(view);
    cx.notify();
}

void add_custom_provider(Preferences& view, hive::Wire wire, ui::Context<Preferences>& cx) {
    std::uint64_t n = 1;
    while (view.config.find(fmt::format("custom-{}", n))) ++n;
    hive::Provider p;
    p.id = fmt::format("custom-{}", n);
    p.name = fmt::format(fmt::runtime(ui_text(kCustomName)), n);
    p.wire = wire;
    p.preset = false;
    view.config.providers.push_back(p);
    view.config.active = p.id;
    view.delete_armed = false;
    view.status_line.reset();
    save_config(view);
    drop_edit(view);
    cx.notify();
}

void set_provider_wire(Preferences& view, const std::string& id, hive::Wire wire, ui::Context<Preferences>& cx) {
    for (hive::Provider& p : view.config.providers)
        if (p.id == id && !p.preset) {
            p.wire = wire;
            break;
        }
    save_config(view);
    cx.notify();
}

void delete_active_provider(Preferences& view, ui::Context<Preferences>& cx) {
    drop_edit(view);
    if (!view.delete_armed) {
        view.delete_armed = true;
        cx.notify();
        return;
    }
    auto& list = view.config.providers;
    const std::string active = view.config.active;
    std::erase_if(list, [&](const hive::Provider& p) { return !p.preset && p.id == active; });
    view.config.active = list.empty() ? std::string() : list.front().id;
    view.delete_armed = false;
    save_config(view);
    cx.notify();
}

void adjust_config(Preferences& view, void (*change)(hive::Config&), ui::Context<Preferences>& cx) {
    change(view.config);
    save_config(view);
    cx.notify();
}

void install_integration(Preferences& view, ui::Context<Preferences>& cx) {
    if (auto r = hive::install_claude_integration(); !r) {
        view.error_line = r.error().to_string();
    } else {
        view.error_line.reset();
        view.status_line = t(kInstalled);
        note_claude_hooked(view);
    }
    cx.notify();
}

std::vector<ui::AnyElement> render_providers_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const hive::Config& config = view.config;

    // 1. The provider list and the add row.
    ui::Div list = ui::div().flex_col().gap(2).p(8);
    for (std::size_t i = 0; i < config.providers.size(); ++i) {
        const hive::Provider& p = config.providers[i];
        const bool selected = p.id == config.active;
        const ui::Hsla tint = selected ? gold() : grey();
        std::optional<ui::AnyElement> logo = widgets::brand_icon(p.id, 14, tint, app);
        const bool has_key = hive::read_key(p.id).has_value();
        list.child(widgets::nav_button("pref-provider", i, selected, window, app)
                       .flex_none()
                       .child(logo ? std::move(*logo) : ui::AnyElement(widgets::icon(6, 14, tint)))
                       .child(ui::div().flex_1().min_w(ui::px(0)).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
                           base::utf8_lossy(p.name)))
                       .child(ui::div().text_size(widgets::small_text_size()).text_color(grey()).child(std::string(wire_label(p.wire))))
                       .child(widgets::icon(18, 14, theme_color(has_key ? 15 : 14)))
                       .on_click(cx.listener([id = p.id](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                           select_provider(self, id, c);
                       })));
    }
    ui::Div adds = ui::div().flex_row().flex_wrap().justify_end().gap(6);
    for (std::size_t w = 0; w < 3; ++w)
        adds.child(widgets::secondary_button("pref-add-provider", w)
                       .child(widgets::icon(4, 14, grey()))
                       .child(std::string(wire_label(kWires[w])))
                       .on_click(cx.listener([wire = kWires[w]](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                           add_custom_provider(self, wire, c);
                       })));
    std::vector<ui::AnyElement> provider_rows;
    provider_rows.push_back(std::move(list));
    provider_rows.push_back(widgets::stacked_setting(t(kAddRow), t(kAddHint), std::move(adds)));

    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kProvider), std::move(provider_rows)));

    // 2. The active provider.
    if (const hive::Provider* active = config.find(config.active)) {
        const hive::Provider p = *active;  // the handlers below may change the list
        const bool custom = !p.preset;
        std::vector<ui::AnyElement> rows;
        if (custom) {
            rows.push_back(row(t(kName), std::nullopt,
                               text_field_row(view, PrefField::provider(PrefFieldKind::Name, p.id), p.name, ui_text(kNamePlaceholder),
                                              false, window, cx)));
            std::vector<ChoiceOption> wires;
            for (hive::Wire w : kWires)
                wires.push_back({std::string(wire_label(w)), p.wire == w,
                                 on_view(weak, [id = p.id, w](Preferences& v, ui::Context<Preferences>& c) { set_provider_wire(v, id, w, c); })});
            rows.push_back(row(t(kWire), t(kWireHintCustom), choice_control("pref-wire", std::move(wires), window, app)));
        } else {
            rows.push_back(row(t(kWire), t(kWireHintPreset), widgets::value_text(std::string(wire_label(p.wire)))));
        }
        const std::string small_model = p.small_model.value_or("");
        const ProviderField fields[] = {
            {&kEndpoint, &kEndpointHint, PrefFieldKind::BaseUrl, p.base_url, "https://...", false},
            {&kModel, &kModelHint, PrefFieldKind::Model, p.model, "model-id", false},
            {&kSmallModel, &kSmallModelHint, PrefFieldKind::SmallModel, small_model, ui_text(kSmallModelPlaceholder), true},
        };
        for (const ProviderField& f : fields)
            rows.push_back(row(t(*f.title), t(*f.hint),
                               text_field_row(view, PrefField::provider(f.kind, p.id), f.value, f.placeholder, false, window, cx),
                               f.muted));
        rows.push_back(ui::div()
                           .flex_col()
                           .gap(6)
                           .px(12)
                           .py(10)
                           .child(ui::div()
                                      .flex_row()
                                      .items_center()
                                      .gap(6)
                                      .child(widgets::icon(18, 14, theme_color(13)))
                                      .child(title_text(t(kKey), false)))
                           .child(ui::div().flex_row().child(text_field_row(view, PrefField::provider(PrefFieldKind::Key, p.id),
                                                                            masked_stored_key(p.id), ui_text(kKeyPlaceholder), true,
                                                                            window, cx)))
                           .child(hint_text(fmt::format(fmt::runtime(ui_text(kKeyHint)), base::utf8_lossy(p.id)))));
        if (custom) {
            const bool armed = view.delete_armed;
            rows.push_back(row(t(kDeleteTitle), t(kDeleteHint),
                               widgets::text_button("pref-delete-provider", false)
                                   .child(widgets::icon(42, 14, theme_color(armed ? 46 : 15)))
                                   .child(t(armed ? kDeleteArmed : kDelete))
                                   .on_click(cx.listener([](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                                       delete_active_provider(self, c);
                                   })),
                               true));
        }
        blocks.push_back(settings_group(ui_text(custom ? kActiveCustom : kActivePreset), std::move(rows)));
        if (p.wire != hive::Wire::Anthropic) blocks.push_back(widgets::small_text(t(kGatewayNote)));
    }

    // 3. The swarm.
    auto adjust = [&](void (*change)(hive::Config&)) {
        return on_view(weak, [change](Preferences& v, ui::Context<Preferences>& c) { adjust_config(v, change, c); });
    };
    const SwarmStepper steppers[] = {
        {&kTurns, &kTurnsHint, "pref-turns", fmt::format("{}", config.max_turns), config.max_turns >= 11, &turns_down, &turns_up},
        {&kParallel, &kParallelHint, "pref-parallel", fmt::format("{}", config.parallel), config.parallel >= 2, &parallel_down,
         &parallel_up},
    };
    std::vector<ui::AnyElement> swarm;
    for (const SwarmStepper& st : steppers)
        swarm.push_back(row(t(*st.title), t(*st.hint),
                            stepper_control(st.id, st.value, st.can_go_down ? adjust(st.down) : Action{}, adjust(st.up))));
    blocks.push_back(settings_group(ui_text(kSwarm), std::move(swarm)));

    // 4. Claude Code.
    // As read when the modal opened and after each install: never a file read per frame.
    bool hooked = false;
    for (const CliStatus& e : view.clis)
        if (e.adapter && e.adapter->id() == "claude") hooked = e.hooked;
    std::vector<ui::AnyElement> install;
    install.push_back(row(t(kInstallRow), t(kInstallHint),
                          widgets::text_button("pref-install", false)
                              .child(t(hooked ? kReinstall : kInstall))
                              .on_click(cx.listener([](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                                  install_integration(self, c);
                              }))));
    blocks.push_back(settings_group(ui_text(kClaudeCode), std::move(install)));

    // 5. The message line.
    if (view.error_line)
        blocks.push_back(ui::div().text_size(widgets::small_text_size()).text_color(theme_color(46)).child(*view.error_line));
    else if (view.status_line)
        blocks.push_back(ui::div().pt(4).text_size(widgets::small_text_size()).text_color(theme_color(13)).child(*view.status_line));
    return blocks;
}

}  // namespace prefs
