// The Game View, Sound, Account, Keyboard and About pages.
#include <fmt/format.h>

#include "app/prefs/controls.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/prefs/pages_more.hpp"
#include "app/prefs/texts.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/update/update.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "sound/engine.hpp"
#include "update/fetch.hpp"

namespace prefs {
namespace {

using shell::TextRecord;
using shell::theme_color;
using shell::ui_text;

// As on the other pages, a record is English, Chinese, Japanese in that order. Those with {} are
// filled by fmt at run time, so each translation has to keep the placeholder or the inserted name
// or reason is lost.
constexpr TextRecord kWatching{"Watching", "观看", "観戦"};
constexpr TextRecord kMode{"Mode", "模式", "モード"};
constexpr TextRecord kModeHint{"The way Game View plays each tool call. Same as the switch on top of Game View.",
                               "游戏视图演出每次工具调用的方式。与游戏视图顶部的开关同一份。",
                               "ゲームビューが各ツール呼び出しを演じる方法。ゲームビュー上部の切り替えと同じです。"};
constexpr TextRecord kReduce{"Reduce motion", "减弱动效", "モーションを減らす"};
// "Off" in the name is about the system's animations: this is the text for a system that asks for
// reduced motion. The next record covers the opposite case.
constexpr TextRecord kReduceHintSystemOff{
    "Stops springs, pumps and stage loops. Your system asks for reduced motion, so Follow system reduces it too.",
    "停掉弹簧、泵动与舞台循环。你的系统要求减弱动效，所以跟随系统也会减弱。",
    "スプリング、ポンプ、ステージのループを止めます。システムがモーションを減らすよう求めているので、システムに合わせても減ります。"};
constexpr TextRecord kReduceHintSystemOn{
    "Stops springs, pumps and stage loops. Your system does not ask for reduced motion, so Follow system keeps it.",
    "停掉弹簧、泵动与舞台循环。你的系统没要求减弱动效，所以跟随系统会保留动效。",
    "スプリング、ポンプ、ステージのループを止めます。システムはモーションを減らすよう求めていないので、システムに合わせると動きは残ります。"};
constexpr TextRecord kFollowSystem{"Follow system", "跟随系统", "システムに合わせる"};
constexpr TextRecord kCodingClis{"Coding CLIs", "编程 CLI", "コーディングCLI"};
constexpr TextRecord kConnectedHint{"Connected. Its tool calls reach Game View.", "已接入。它的工具调用会进游戏视图。",
                                    "接続済み。ツール呼び出しはゲームビューに届きます。"};
constexpr TextRecord kConnected{"Connected", "已接入", "接続済み"};
// The {} takes the first word of the CLI's name, cut out in game_view_page.
constexpr TextRecord kTrustHint{"Installed. Run /hooks in {} once and trust the NuvrinCode hook, then its tool calls reach Game View.",
                                "已安装。在 {} 里运行一次 /hooks 并信任 NuvrinCode 钩子，之后它的工具调用会进游戏视图。",
                                "インストール済み。{}で/hooksを一度実行してNuvrinCodeのフックを信頼すると、ツール呼び出しがゲームビューに届きます。"};
constexpr TextRecord kNeedsTrust{"Needs trust", "待信任", "信頼待ち"};
constexpr TextRecord kFoundHint{"Installed. Connect adds one hook to its user settings and keeps a backup.",
                                "已安装。接入会往它的用户设置里加一条钩子，并留备份。",
                                "インストール済み。接続するとユーザー設定にフックを1つ追加し、バックアップを残します。"};
constexpr TextRecord kConnect{"Connect", "接入", "接続"};
// The {} takes the reason the settings file could not be read, after one_line has flattened it.
constexpr TextRecord kUnreadableHint{"Installed, but its settings file cannot be read: {}", "已安装，但它的设置文件读不了：{}",
                                     "インストール済みですが、設定ファイルを読めません：{}"};
constexpr TextRecord kLookingForCli{"Looking for it\u2026", "正在查找\u2026", "確認しています\u2026"};
constexpr TextRecord kNotFoundHint{"Not found on PATH.", "PATH 上找不到。", "PATHに見つかりません。"};
constexpr TextRecord kNotInstalled{"Not installed", "未安装", "未インストール"};
constexpr TextRecord kLevels{"Levels", "音量", "音量"};
constexpr TextRecord kSound{"Sound", "声音", "サウンド"};
constexpr TextRecord kMuteHint{"Mute stops music and hits at once.", "静音会同时停掉音乐与打击。", "ミュートは音楽とヒットをまとめて止めます。"};
constexpr TextRecord kMuted{"Muted", "已静音", "ミュート中"};
constexpr TextRecord kVolume{"Volume", "总音量", "全体の音量"};
constexpr TextRecord kVolumeHint{"Everything NuvrinCode plays.", "NuvrinCode 发出的一切声音。", "NuvrinCodeが鳴らすすべての音。"};
constexpr TextRecord kMusic{"Music", "音乐", "音楽"};
constexpr TextRecord kMusicHint{"One theme, a version per mode. Layers come in as your agent works. Also on the terminal card.",
                                "同一支主题，每种模式一个版本。agent 干活时逐层进来。终端卡头部也有开关。",
                                "1つのテーマをモードごとに1バージョン。エージェントが動くほど層が重なります。ターミナルカードにもあります。"};
constexpr TextRecord kToolHits{"Tool hits", "工具打击", "ツールヒット"};
constexpr TextRecord kToolHitsHint{"One short hit per tool call, in the key of the music. Also on the terminal card.",
                                   "每次工具调用一记短打，跟在音乐的调上。终端卡头部也有开关。",
                                   "ツール呼び出しごとに短い一撃。音楽と同じ調です。ターミナルカードにもあります。"};
constexpr TextRecord kBehaviour{"Behaviour", "行为", "動作"};
constexpr TextRecord kBackground{"In the background", "在后台时", "バックグラウンド時"};
constexpr TextRecord kBackgroundHint{"When another app is in front: keep playing, play at a quarter, or go silent.",
                                     "别的应用在前台时：继续放、放四分之一，或静音。",
                                     "別のアプリが前面にあるとき：鳴らし続ける、4分の1で鳴らす、または無音にします。"};
constexpr TextRecord kPlay{"Play", "继续播放", "再生"};
constexpr TextRecord kDuck{"Duck", "压低", "小さく"};
constexpr TextRecord kMute{"Mute", "静音", "ミュート"};
constexpr TextRecord kPreview{"Preview", "试听", "試聴"};
constexpr TextRecord kListen{"Listen", "听一听", "聴く"};
constexpr TextRecord kListenHint{"Each version plays one phrase. Tool hits plays every hit in turn.",
                                 "每个版本放一个乐句。工具打击会依次放出全部打击。",
                                 "各バージョンは1フレーズを鳴らします。ツールヒットはすべてのヒットを順に鳴らします。"};
constexpr TextRecord kOutput{"Output", "输出", "出力"};
constexpr TextRecord kNoDevice{"No audio output device", "没有音频输出设备", "オーディオ出力デバイスがありません"};
constexpr TextRecord kNoDeviceHint{"Connect speakers or headphones. The page looks again each time it opens.",
                                   "接上音箱或耳机。每次打开这一页都会再找一次。",
                                   "スピーカーかヘッドホンをつないでください。このページを開くたびに探し直します。"};
constexpr TextRecord kDeviceFailed{"Can't open the audio device", "打不开音频设备", "オーディオデバイスを開けません"};
constexpr TextRecord kDeviceFailedHint{"The system's default output refused to open. The page tries again each time it opens.",
                                       "系统默认输出打不开。每次打开这一页都会再试一次。",
                                       "システムの既定の出力が開けませんでした。このページを開くたびに試し直します。"};
// This record and the next replace the usual hint of the Listen row while its chips are switched
// off, so that the row itself says why.
constexpr TextRecord kListenOffNoDevice{"Off: there is no audio output device to play on.", "不可用：没有可以播放的音频输出设备。",
                                        "使えません：再生できるオーディオ出力デバイスがありません。"};
constexpr TextRecord kListenOffFailed{"Off: the audio device can't be opened.", "不可用：音频设备打不开。",
                                      "使えません：オーディオデバイスを開けません。"};
constexpr TextRecord kMusicNote{"Music fades to a quiet bed after 45 seconds without agent activity, and stops after 4 minutes.",
                                "没有 agent 动作 45 秒后，音乐淡成安静的底，4 分钟后停下。",
                                "エージェントの動作が45秒ないと音楽は静かな下地に溶け、4分で止まります。"};
constexpr TextRecord kBeesChip{"Bees", "蜂群", "蜂群"};
constexpr TextRecord kXAccount{"X account", "X 账号", "Xアカウント"};
constexpr TextRecord kProfile{"Profile", "个人资料", "プロフィール"};
constexpr TextRecord kProfileHint{"Log in with X to put your name and avatar on Ranks.", "用 X 登录，把名字与头像放到排行榜上。",
                                  "Xでサインインすると、名前とアバターがランキングに表示されます。"};
constexpr TextRecord kLogOut{"Log out", "退出登录", "サインアウト"};
constexpr TextRecord kSharing{"Leaderboard sharing", "排行榜共享", "ランキング共有"};
constexpr TextRecord kWhatLeaves{"What leaves this computer", "离开这台电脑的数据", "このコンピュータから送られるもの"};
constexpr TextRecord kWhatLeavesHint{
    "Per UTC day: token totals and the message count, plus a random install id and the app version. No prompts, replies, file paths or project names.",
    "每个 UTC 日：token 总数与消息数，外加一个随机安装 id 与应用版本。不含提示词、回复、文件路径或项目名。",
    "UTCの1日ごと：トークン合計とメッセージ数、それにランダムなインストールIDとアプリのバージョン。プロンプト、返信、ファイルパス、プロジェクト名は含みません。"};
constexpr TextRecord kDailyTotals{"Daily totals", "每日汇总", "毎日の合計"};
constexpr TextRecord kWhen{"When", "时机", "タイミング"};
constexpr TextRecord kWhenHint{"Right after you sign in, then every 10 minutes while signed in.", "登录后立刻一次，此后登录期间每 10 分钟一次。",
                               "サインイン直後に1回、その後サインイン中は10分ごと。"};
constexpr TextRecord kSignedInOnly{"Signed in only", "仅登录时", "サインイン中のみ"};
constexpr TextRecord kToken{"Sign-in token", "登录令牌", "サインイン用トークン"};
constexpr TextRecord kTokenHint{"The refresh token lives in the desktop keyring through the Secret Service, never in a file.",
                                "刷新令牌经 Secret Service 存在桌面钥匙环里，从不写进文件。",
                                "リフレッシュトークンはSecret Service経由でデスクトップのキーリングに保存し、ファイルには書きません。"};
constexpr TextRecord kTokenValue{"Desktop keyring", "桌面钥匙环", "デスクトップのキーリング"};
constexpr TextRecord kVersion{"Version", "版本", "バージョン"};
constexpr TextRecord kChannel{"Channel", "渠道", "チャネル"};
constexpr TextRecord kDevelopment{"Development", "开发", "開発"};
constexpr TextRecord kRelease{"Release", "发布", "リリース"};
constexpr TextRecord kDevelopmentHint{
    "A development build: built without the update signing key, so it never updates itself.",
    "开发版：构建时没有更新签名密钥，所以永不自更新。",
    "開発ビルド：アップデート署名鍵なしでビルドされたため、自動更新しません。"};
// The {} takes the download host from the build settings; about_page fills it in only when updates
// are not off.
constexpr TextRecord kReleaseHint{"A signed release from {}.", "{} 上的签名发布包。", "{}からの署名済みリリース。"};
constexpr TextRecord kUpdates{"Updates", "更新", "アップデート"};
constexpr TextRecord kChecking{"Checking…", "检查中…", "確認中…"};
constexpr TextRecord kCheckingHint{"Looking for a newer release.", "正在找更新的版本。", "新しいリリースを探しています。"};
constexpr TextRecord kOffHint{"This build never updates itself: {}.", "这个包永不自更新：{}。", "このビルドは自動更新しません：{}。"};
constexpr TextRecord kUpToDate{"Up to date", "已是最新", "最新です"};
// updated_hint shows this for the first 60 seconds after a check.
constexpr TextRecord kJustNow{"Checked just now. Checks again every 6 hours.", "刚刚检查过。每 6 小时再查一次。",
                              "たった今確認しました。6時間ごとに再確認します。"};
constexpr TextRecord kCheckFailed{"Check failed", "检查失败", "確認に失敗しました"};
constexpr TextRecord kRestart{"Restart to update", "重启以更新", "再起動して更新"};
constexpr TextRecord kRestartHint{"Restart to switch to the new version. The old one stays as a rollback.", "重启即换到新版本。旧版留着可回滚。",
                                  "再起動すると新しいバージョンに切り替わります。古いバージョンはロールバック用に残ります。"};
// This and the next three name the place where a key works; keybinding_row picks one by the
// binding's context.
constexpr TextRecord kInTerminal{"In the terminal", "在终端里", "ターミナル内"};
constexpr TextRecord kInSwitcher{"While the switcher is open", "切换器开着时", "切り替え表示中"};
constexpr TextRecord kInReader{"In the file reader", "在文件阅读器里", "ファイルリーダー内"};
constexpr TextRecord kInFileTree{"In the file tree", "在文件树里", "ファイルツリー内"};

// Gives an owned copy, ready to be moved into an element. Where the text only serves as an fmt
// pattern, about_page uses ui_text directly and saves the copy.
std::string t(const TextRecord& r) { return std::string(ui_text(r)); }

// Replaces control bytes one for one, so the length stays the same: "a\nb" becomes "a b", and a
// carriage return with a line feed becomes two spaces. The cast matters: where char is signed, the
// bytes of a non-ASCII path are negative, would count as below 0x20 and would be blanked too.
std::string one_line(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// Looks the title up and takes the hint ready made, since many hints here are chosen or formatted
// at run time.
ui::AnyElement line(const TextRecord& title, std::string hint, ui::AnyElement control) {
    return widgets::setting_line(t(title), std::move(hint), std::move(control));
}

// Plain text without a click handler, for the update states that leave the user nothing to press.
ui::Div status_word(std::string text) {
    return ui::div().text_size(widgets::control_text_size()).text_color(theme_color(13)).child(std::move(text));
}

// One chip of the Listen row. The label points to a namespace-scope record, so the entry owns
// nothing and can sit in a constexpr table.
struct PreviewEntry {
    const TextRecord* label;
    std::uint8_t id;
};
// These names are the same in all three languages; they are still records so that the preview
// table can point to them like any other label.
constexpr TextRecord kWestworld{"Westworld", "Westworld", "Westworld"};
constexpr TextRecord kChips{"Chips", "Chips", "Chips"};
constexpr TextRecord kRhythm{"Rhythm", "Rhythm", "Rhythm"};
constexpr TextRecord kLoom{"Loom", "Loom", "Loom"};
// The order here is the order of the chips. An id goes to sound::preview_sound, except 255, which
// marks the tool hits and takes another call. The ids are not game mode numbers: 1 is Chips here,
// while mode 1 on the Game View page is Factory.
constexpr PreviewEntry kPreviews[] = {{&kWestworld, 0}, {&kChips, 1}, {&kRhythm, 2}, {&kLoom, 3}, {&kBeesChip, 4}, {&kToolHits, 255}};

// The music and the tool hits: a switch and a level each.
struct SwitchedLevel {
    // Title and hint are pointers to records, looked up at each render, so the table itself does
    // not depend on the language.
    const TextRecord* title;
    const TextRecord* hint;
    // The element ids have to differ between the entries and between an entry's switch and its
    // level, as the controls stand on the same page.
    const char* switch_id;
    // A pointer to a member of shell::Levels. sound_page uses it twice: to read the current value
    // from its copy, and to tell the switch which field to change.
    SwitchField on;
    const char* level_id;
    // Works like `on`, for the level that belongs to the same sound.
    LevelField level;
};
// Each entry must name the switch and the level of one sound; a mixed pair would compile, since
// the members are of matching types, and would move the wrong level.
constexpr SwitchedLevel kSwitchedLevels[] = {
    {&kMusic, &kMusicHint, "pref-sound-music-on", &shell::Levels::music_on, "pref-sound-music", &shell::Levels::music},
    {&kToolHits, &kToolHitsHint, "pref-sound-sfx-on", &shell::Levels::sfx_on, "pref-sound-sfx", &shell::Levels::sfx},
};

// What the leaderboard sharing sends, when, and where the token stays: fixed text rows.
struct SharingRow {
    const TextRecord* title;
    const TextRecord* hint;
    // Shown as plain text where other rows have a control.
    const TextRecord* value;
};
// The records are namespace-scope constants with fixed addresses, which is what lets this table be
// constexpr.
constexpr SharingRow kSharingRows[] = {
    {&kWhatLeaves, &kWhatLeavesHint, &kDailyTotals},
    {&kWhen, &kWhenHint, &kSignedInOnly},
    {&kToken, &kTokenHint, &kTokenValue},
};

}  // namespace

// Collects the keys of every binding that shares this row's group and label. Hidden bindings are
// not left out, and that is how a second key for the same action gets onto the visible row. Labels
// are compared as stored, without calling them, so the result does not hang on the language. The
// result holds views, not copies of the keystrokes.
std::vector<std::string_view> row_keystrokes(const shell::KeyBindingRow& row) {
    std::vector<std::string_view> out;
    for (const shell::KeyBindingRow& other : shell::key_binding_rows())
        if (other.group == row.group && other.label == row.label) out.push_back(other.keystroke);
    // The key that works wherever the keyboard is (the terminal included) comes first.
    if (const shell::KeyBindingRow* hint = shell::hint_binding(row.action()->name()))
        if (auto at = std::ranges::find(out, hint->keystroke); at != out.end()) std::rotate(out.begin(), at, at + 1);
    // The rotation moves one key to the front and keeps the order of the rest: a, b, c with c as
    // the hint gives c, a, b. With no hint, or one that is not in the list, the order of the table
    // stands.
    return out;
}

// Yields one row per call and leaves the cursor just behind it, so the caller loops until it gets
// nothing. The cursor's group stays fixed; only its position moves.
std::optional<ui::Div> keybinding_row(KeyRowCursor& cursor) {
    const auto rows = shell::key_binding_rows();
    while (cursor.position < rows.size()) {
        // The position advances before the row is tested. A skipped row is thereby used up as
        // well; otherwise the loop would look at the same one forever.
        const shell::KeyBindingRow& r = rows[cursor.position++];
        // A hidden binding gets no row of its own, but its key still appears on a visible row with
        // the same group and label, through row_keystrokes.
        if (r.group != cursor.group || r.hidden) continue;
        ui::Div keys = ui::div().flex_row().items_center().gap(4);
        for (std::string_view keystroke : row_keystrokes(r)) {
            ui::Div chip = ui::div()
                               .flex_row()
                               .items_center()
                               .h(24)
                               .px(8)
                               .bg(theme_color(12))
                               .border(1, theme_color(22))
                               .rounded(widgets::radius(12))
                               .shape(2.0f);
            chip.style().text = shell::ui_text_style();
            keys.child(std::move(chip)
                           .text_size(widgets::small_text_size())
                           .text_color(theme_color(4))
                           .child(shell::keystroke_label(keystroke)));
        }
        // Stays empty for a context not listed here, and the row then carries no note about where
        // the key works.
        std::string note;
        if (r.context == "Terminal") note = t(kInTerminal);
        else if (r.context == "Switcher") note = t(kInSwitcher);
        else if (r.context == "Reader") note = t(kInReader);
        else if (r.context == "FileTree") note = t(kInFileTree);
        // Wrapped in a div because the function returns an optional ui::Div.
        return ui::div().flex_col().child(widgets::setting_line(std::string(r.label()), std::move(note), std::move(keys)));
    }
    // The table is used up. The position stays at its end, so a further call with this cursor
    // gives nothing again.
    return std::nullopt;
}

// Follows the same scheme as keybinding_row: one chip per call, then nothing once the table has
// run out.
std::optional<ui::Div> sound_preview_chip(PreviewCursor& cursor) {
    if (cursor.position >= std::size(kPreviews)) return std::nullopt;
    const PreviewEntry& e = kPreviews[cursor.position];
    // The click handler captures this copy of the id, so it needs neither the entry nor the cursor
    // later.
    const std::uint8_t id = e.id;
    // The position doubles as the button's index, which gives the chips of one row distinct ids
    // from 0 to 5. It has to be read before the increment below.
    ui::Div chip = widgets::secondary_button("pref-sound-preview", cursor.position).child(t(*e.label));
    // Advances ahead of both returns; a silent chip that left the position unchanged would keep
    // the caller's loop going without end.
    ++cursor.position;
    // Nothing would be heard: the chip is drawn off and takes no click; the hint says why.
    if (cursor.silent) return std::move(chip).opacity(0.45f).cursor(ui::Cursor::NotAllowed);
    return std::move(chip).on_click([id](const ui::ClickEvent&, ui::Window&, ui::App&) {
        // 255 is the table's mark for the tool hits and must not reach preview_sound as an id.
        if (id == 255) sound::preview_tool_hits();
        else sound::preview_sound(id);
    });
}

// Turns the age of the last check into a hint. At 59 seconds it still says "just now", at 60 it
// passes 1 minute on, and at two hours 120 minutes.
std::string updated_hint(ui::Instant checked_at, ui::Instant now) {
    // A check time at or after `now` counts as zero seconds, which gives the "just now" text.
    const auto seconds = now > checked_at ? std::chrono::duration_cast<std::chrono::seconds>(now - checked_at).count() : 0;
    if (seconds < 60) return t(kJustNow);
    // The division drops the remainder: 119 seconds are 1 minute, 120 are 2.
    return shell::minutes_text(static_cast<std::uint64_t>(seconds / 60));
}

// Shows how tool calls are played and which CLIs feed them. Everything is read anew from the shell
// and from the view's list of CLIs, so a changed status appears at the next render.
std::vector<ui::AnyElement> game_view_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const shell::Prefs prefs = shell::current_prefs(app);
    // The remainder keeps the number within the five names below, so some option is always marked:
    // a value of 5 would count as 0, the first.
    const auto current = static_cast<std::uint8_t>(shell::current_game_mode()) % 5;
    std::vector<ChoiceOption> modes;
    // The index is the mode's number: it is compared with the current mode and cast back to
    // GameMode on a click. The names therefore have to stay in the order of the enum.
    constexpr const char* kNames[] = {"Westworld", "Factory", "Chips", "Rhythm", "Loom"};
    for (std::uint8_t m = 0; m < 5; ++m)
        modes.push_back({kNames[m], current == m, on_view(weak, [m](Preferences& v, ui::Context<Preferences>& c) {
                             set_game_mode(v, static_cast<shell::GameMode>(m), c);
                         })});
    // Makes the handler for one position of the switch. The change goes through the shell's own
    // function and not through update_pref, so the handler notifies the view itself.
    auto reduce = [&](bool on) {
        return on_view(weak, [on](Preferences&, ui::Context<Preferences>& c) {
            shell::reduce_motion_switch(c.app(), on);
            c.notify();
        });
    };
    // Follow system is the preference switched off, not a promise of motion: the system may still
    // ask for less. That is why the hint depends on the system's answer.
    std::vector<ChoiceOption> motion;
    motion.push_back({t(kFollowSystem), !prefs.reduce_motion, reduce(false)});
    motion.push_back({t(texts::kOn), prefs.reduce_motion, reduce(true)});
    // Only an answer of false selects the hint saying that the system asks for reduced motion;
    // anything else selects the other one.
    const bool system_reduces = shell::system_animations_enabled(app) == false;

    std::vector<ui::AnyElement> watching;
    watching.push_back(widgets::stacked_setting(t(kMode), t(kModeHint), choice_control("pref-game-mode", std::move(modes), window, app)));
    watching.push_back(line(kReduce, t(system_reduces ? kReduceHintSystemOff : kReduceHintSystemOn),
                            choice_control("pref-reduce", std::move(motion), window, app)));

    std::vector<ui::AnyElement> clis;
    // The index is kept because it serves twice below: as part of the button's id, and to tell
    // connect_cli which entry was clicked.
    for (std::size_t i = 0; i < view.clis.size(); ++i) {
        const CliStatus& c = view.clis[i];
        ui::AnyElement control;
        std::string hint;
        // The order of the tests matters. Unknown comes first, so a CLI still being looked for is
        // not reported as missing. The trust test comes before the plain hooked one, which would
        // otherwise catch those CLIs and call them connected.
        if (!c.known) {
            hint = t(kLookingForCli);
            control = widgets::value_text("");
        } else if (c.hooked && shell::hook_awaits_trust(c.adapter->id())) {
            const std::string_view name = c.adapter->name();
            // Keeps the name up to its first space, so a name like "Tool CLI" gives "Tool".
            // Without a space, find returns npos and substr takes the whole name.
            hint = fmt::format(fmt::runtime(t(kTrustHint)), name.substr(0, name.find(' ')));
            control = widgets::value_text(t(kNeedsTrust));
        } else if (c.hooked) {
            hint = t(kConnectedHint);
            control = widgets::value_text(t(kConnected));
        } else if (c.found) {
            // One line: a path in the reason may hold a line feed. Connect tries again once it is mended.
            hint = c.problem ? fmt::format(fmt::runtime(t(kUnreadableHint)), one_line(*c.problem)) : std::string(t(kFoundHint));
            // Appears only for a CLI that was found but has no hook yet, with or without a problem
            // in its settings file; the hint above tells the two apart.
            control = widgets::secondary_button("pref-connect", i)
                          .child(t(kConnect))
                          .on_click(cx.listener([i](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& pc) {
                              connect_cli(self, i, pc);
                          }));
        } else {
            hint = t(kNotFoundHint);
            control = widgets::value_text(t(kNotInstalled));
        }
        // The last argument depends on `found` alone, not on the branch that chose the hint and
        // the control.
        clis.push_back(widgets::build_setting_line(std::string(c.adapter->name()), std::move(hint), std::move(control), !c.found));
    }
    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kWatching), std::move(watching)));
    blocks.push_back(settings_group(ui_text(kCodingClis), std::move(clis)));
    return blocks;
}

// Every mark and level comes from one copy of the sound settings, and every change goes back as an
// edit of a single field. The state of the output device is read separately and decides about the
// extra row, the Listen hint and whether the chips can be clicked.
std::vector<ui::AnyElement> sound_page(Preferences&, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const shell::Levels l = shell::current_prefs(app).sound;
    // Hands over the edit and not a finished set of levels. A click then changes its one field in
    // the settings of that moment, and does not put back the other values this render happened to
    // copy.
    auto store = [&](std::function<void(shell::Levels&)> edit) {
        return on_view(weak, [edit = std::move(edit)](Preferences&, ui::Context<Preferences>& c) {
            apply_sound_settings(c.app(), edit);
            c.notify();
        });
    };
    // The row speaks of sound while the field speaks of mute, so the two are reversed: On clears
    // the flag, Muted sets it.
    std::vector<ChoiceOption> mute;
    mute.push_back({t(texts::kOn), !l.mute, store([](shell::Levels& s) { s.mute = false; })});
    mute.push_back({t(kMuted), l.mute, store([](shell::Levels& s) { s.mute = true; })});
    std::vector<ChoiceOption> bg;
    // Pairs each label with the value used both for the mark and for the edit; `mode` is copied
    // into the edit, so it survives the loop.
    const std::pair<const TextRecord*, shell::Background> modes[] = {
        {&kPlay, shell::Background::Play}, {&kDuck, shell::Background::Duck}, {&kMute, shell::Background::Mute}};
    for (auto [label, mode] : modes) bg.push_back({t(*label), l.background == mode, store([mode](shell::Levels& s) { s.background = mode; })});

    // The device as the audio thread last found it (the page asks it to look when shown); a row
    // only when nothing can be heard.
    const sound::OutputState output = sound::output_state();
    // Both states mean silence, but they are kept apart because the texts differ: nothing
    // connected, or a device that refused to open.
    const bool no_device = output == sound::OutputState::None, failed = output == sound::OutputState::Failed;
    std::vector<ui::AnyElement> levels;
    if (no_device || failed)
        levels.push_back(line(kOutput, t(no_device ? kNoDeviceHint : kDeviceFailedHint),
                              ui::div().id("pref-sound-output").child(widgets::value_text(t(no_device ? kNoDevice : kDeviceFailed)))));
    // Stays in place even when there is no output, so the levels can be set before a device is
    // connected.
    levels.push_back(line(kSound, t(kMuteHint), choice_control("pref-sound-mute", std::move(mute), window, app)));
    // The stepper gets the value to show as well as the member pointer, since its click has to
    // know which field of Levels to change.
    levels.push_back(widgets::setting_line(t(kVolume), t(kVolumeHint), level_stepper("pref-sound-master", weak, l.master, &shell::Levels::master)));
    // Applying the member pointers to the copy picks the right fields: the first entry reads
    // l.music_on and l.music, the second l.sfx_on and l.sfx. A further sound with a switch and a
    // level needs only a new table entry.
    for (const SwitchedLevel& r : kSwitchedLevels)
        levels.push_back(line(*r.title, t(*r.hint),
                              ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(8)
                                  .child(switch_row(r.switch_id, weak, l.*r.on, r.on, window, app))
                                  .child(level_stepper(r.level_id, weak, l.*r.level, r.level))));
    std::vector<ui::AnyElement> behaviour;
    behaviour.push_back(line(kBackground, t(kBackgroundHint), choice_control("pref-sound-bg", std::move(bg), window, app)));
    ui::Div chips = ui::div().flex_row().flex_wrap().gap(8);
    // The flag is set once on the cursor and so holds for the whole row: either all chips can be
    // clicked or none.
    PreviewCursor cursor{.silent = no_device || failed};
    while (auto chip = sound_preview_chip(cursor)) chips.child(std::move(*chip));
    std::vector<ui::AnyElement> preview;
    // A missing device is tested first, then a failed one. All three operands are records of the
    // same type, so the reference binds to one of them directly and no copy is made.
    const TextRecord& listen_hint = no_device ? kListenOffNoDevice : failed ? kListenOffFailed : kListenHint;
    preview.push_back(widgets::stacked_setting(t(kListen), t(listen_hint), std::move(chips)));

    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kLevels), std::move(levels)));
    blocks.push_back(settings_group(ui_text(kBehaviour), std::move(behaviour)));
    blocks.push_back(settings_group(ui_text(kPreview), std::move(preview)));
    // Stands outside the groups, as the last block of the page.
    blocks.push_back(widgets::small_text(t(kMusicNote)));
    return blocks;
}

// The profile group changes with the login state; the sharing group is the same text whether or
// not someone is signed in.
std::vector<ui::AnyElement> account_page(Preferences& view, ui::Window&, ui::Context<Preferences>& cx) {
    std::optional<account::Profile> profile;
    // A view without a hub and a hub without a profile end up alike, with no profile, and both
    // lead to the login button.
    if (view.hub) profile = view.hub->read(cx.app()).state.profile;
    ui::AnyElement control;
    if (profile) {
        control = ui::div()
                      .flex_row()
                      .items_center()
                      .gap(12)
                      .child(widgets::user_card(*profile, 24))
                      .child(widgets::text_button("account-log-out", true)
                                 .child(t(kLogOut))
                                 .on_click(cx.listener([](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                                     // The hub is tested again at the click: the handler runs
                                     // later than this render and must not rely on what was true
                                     // then.
                                     if (self.hub) self.hub->update(c.app(), [](feed::Hub& h, ui::Context<feed::Hub>& hcx) { feed::log_out(h, hcx); });
                                     c.notify();
                                 })));
    } else {
        // No click handler is attached here, unlike the log out button above.
        control = widgets::login_button("account-log-in-pref", false);
    }
    std::vector<ui::AnyElement> x;
    x.push_back(line(kProfile, t(kProfileHint), std::move(control)));
    std::vector<ui::AnyElement> sharing;
    // Fixed texts from the table, with no handler: these rows inform and can't be changed.
    for (const SharingRow& r : kSharingRows)
        sharing.push_back(widgets::dim_setting_line(t(*r.title), t(*r.hint), widgets::value_text(t(*r.value))));
    std::vector<ui::AnyElement> blocks;
    blocks.push_back(settings_group(ui_text(kXAccount), std::move(x)));
    blocks.push_back(settings_group(ui_text(kSharing), std::move(sharing)));
    return blocks;
}

// Builds one block per key group by draining keybinding_row.
std::vector<ui::AnyElement> keyboard_page(Preferences&, ui::Window&, ui::Context<Preferences>&) {
    std::vector<ui::AnyElement> blocks;
    // The numbers 0 to 5 are the group numbers of the bindings and also the argument of
    // key_group_text. A binding with a higher group would not appear until this bound is raised.
    for (std::uint8_t g = 0; g < 6; ++g) {
        std::vector<ui::AnyElement> rows;
        // A fresh cursor for each group starts at the top of the table, so bindings of one group
        // need not stand next to each other there. The rows keep the order of the table.
        KeyRowCursor cursor{0, g};
        while (auto row = keybinding_row(cursor)) rows.push_back(std::move(*row));
        // Added even if the group gave no rows; its title then stands over an empty list.
        blocks.push_back(settings_group(shell::key_group_text(g), std::move(rows)));
    }
    return blocks;
}

// Turns the updater's state into a hint and a control, and derives the channel from the same
// state.
std::vector<ui::AnyElement> about_page(Preferences&, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    // Taken once, so the channel row and the update row below can't contradict each other within
    // one render.
    const updater::UpdateStatus status = updater::update_status(app);
    // Updates being off is what makes this a development build on this page; the channel's value
    // and its hint both hang on this flag.
    const bool off = std::holds_alternative<updater::UpdateStatus::Off>(status.state);
    std::string hint;
    ui::AnyElement control;
    // The visitor fills `hint` and `control`, declared outside it because their types do not
    // depend on the state. Each branch sets both, so neither row part is left over from a default.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // This has to be `if constexpr`: the body is compiled once for each state, and members
            // such as `reason`, `checked_at` and `message` are read from `s` in branches that must
            // be discarded for the other types.
            if constexpr (std::is_same_v<S, updater::UpdateStatus::Checking>) {
                hint = t(kCheckingHint);
                control = status_word(t(kChecking));
            } else if constexpr (std::is_same_v<S, updater::UpdateStatus::Off>) {
                hint = fmt::format(fmt::runtime(ui_text(kOffHint)), s.reason);
                control = status_word(t(texts::kOff));
            } else if constexpr (std::is_same_v<S, updater::UpdateStatus::UpToDate>) {
                // Uses the app's clock; the age is worked out at each render, so the text moves on
                // only when the page is drawn again.
                hint = updated_hint(s.checked_at, app.now());
                control = status_word(t(kUpToDate));
            } else if constexpr (std::is_same_v<S, updater::UpdateStatus::Failed>) {
                // Shown as the updater gave it, without translation or a frame around it.
                hint = s.message;
                control = status_word(t(kCheckFailed));
            } else {
                // The remaining state is the one with an update ready. A new alternative added to
                // the state would land here too and offer a restart, so it needs a branch of its
                // own above.
                hint = t(kRestartHint);
                // The handler captures nothing and gets the app at the click, so it does not
                // depend on the view or on this status.
                control = widgets::text_button("pref-update", false)
                              .child(t(kRestart))
                              .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& a) { updater::install_update(a); });
            }
        },
        status.state);
    (void)window;
    // The host is asked for only in the release case. fmt::runtime is needed because the pattern
    // depends on the language and is not known when compiling.
    const std::string channel_hint =
        off ? t(kDevelopmentHint) : fmt::format(fmt::runtime(ui_text(kReleaseHint)), update::download_host(update::build_settings()));
    std::vector<ui::AnyElement> rows;
    // The empty hint is deliberate: the version is shown as a bare value.
    rows.push_back(line(kVersion, "", widgets::value_text(std::string(update::build_version()))));
    rows.push_back(line(kChannel, channel_hint, widgets::value_text(t(off ? kDevelopment : kRelease))));
    rows.push_back(line(kUpdates, std::move(hint), std::move(control)));
    std::vector<ui::AnyElement> blocks;
    // The title is a literal and not a record, so it reads the same in each language.
    blocks.push_back(settings_group("NuvrinCode", std::move(rows)));
    return blocks;
}

}  // namespace prefs
