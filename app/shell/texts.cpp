/*
 * Turns a language index and, where needed, a number into the wording the program shows. Fixed
 * labels go from a macro-made accessor through ui_text, which picks one field of a constant
 * record. Texts with a number go through counted and count_text, and some are then set into a
 * longer sentence by framed. The index is read again on each call and no result is cached, so a
 * language change shows the next time a text is asked for.
 */
#include "app/shell/texts.hpp"

#include <atomic>

#include <fmt/format.h>

namespace shell {
namespace {

// Written on the UI thread, read by renders anywhere; a relaxed atomic keeps that defined.
std::atomic<std::uint8_t> g_language{0};

}  // namespace

// Relaxed order is enough because the index stands alone: no other data is published together with
// it.
std::uint8_t language() { return g_language.load(std::memory_order_relaxed); }
// The index is stored as given, without a range check. The readers send values other than 1 and 2
// to their English default branch, so 7 behaves like 0.
void set_language(std::uint8_t index) { g_language.store(index, std::memory_order_relaxed); }

// The returned view points at the characters the record refers to, so those must outlive the view.
// The records in this file refer to string literals, which last for the whole program.
std::string_view ui_text(const TextRecord& r) {
    switch (language()) {
        case 1: return r.zh;
        case 2: return r.ja;
        default: return r.en;
    }
}

// Takes the language as an argument instead of reading the global, so the result depends on the
// arguments alone. With language 0, 1 gives "1 year ago", while 0 gives "0 years ago", because
// only exactly one selects the singular. With language 1 or 2 the plural template is used even for
// one.
std::string count_text(std::uint8_t lang, std::uint64_t n, std::string_view singular, std::string_view plural) {
    const std::string_view chosen = lang == 0 && n == 1 ? singular : plural;
    const std::string number = fmt::format("{}", n);
    std::string out;
    // Room for the template plus one number, which covers a template with a single "#". A second
    // "#" would still work, as the string grows when needed.
    out.reserve(chosen.size() + number.size());
    // Going byte by byte works for the Chinese and Japanese templates too: "#" is an ASCII byte,
    // and UTF-8 never uses such a byte inside a longer character.
    for (char c : chosen) {
        if (c == '#') out += number;
        else out.push_back(c);
    }
    return out;
}

namespace {

// The shared path for counts that need nothing but a template. It takes two English forms but one
// each for Chinese and Japanese, which are passed on as both singular and plural because those
// wordings do not change with the number.
std::string counted(std::uint64_t n, std::string_view en1, std::string_view en, std::string_view zh, std::string_view ja) {
    switch (language()) {
        case 1: return count_text(1, n, zh, zh);
        case 2: return count_text(2, n, ja, ja);
        // Passes a literal 0 and not the stored index. count_text allows the singular only for
        // language 0, so an index such as 7 would otherwise print "1 years ago".
        default: return count_text(0, n, en1, en);
    }
}

// The count text put into a frame in place of its "{}".
std::string framed(std::string_view frame, const std::string& inner) {
    // Replaces only the first "{}", and the inserted text is not scanned again. A frame without
    // the mark comes back unchanged, and the test for npos is needed because replace throws when
    // its position lies past the end.
    std::string out(frame);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, inner);
    return out;
}

}  // namespace

// The templates carry their own spacing: for 3, Chinese gives "3 年前" with a space and Japanese
// gives "3年前" without one.
std::string years_ago_text(std::uint64_t n) { return counted(n, "# year ago", "# years ago", "# 年前", "#年前"); }
std::string months_ago_text(std::uint64_t n) { return counted(n, "# month ago", "# months ago", "# 个月前", "#か月前"); }
std::string params_text(std::uint64_t n) {
    // The plus sign is the same in the three languages, so one frame serves them all: 3 in English
    // becomes "# params", then "3 params", then "+3 params".
    return framed("+{}", counted(n, "# param", "# params", "# 个参数", "#個のパラメータ"));
}
std::string bytes_text(std::uint64_t n) {
    // The count is built first, with its own singular rule, and then placed in the sentence for
    // the language. In English, 1 ends as "Binary file · 1 byte" and 2048 as "Binary file · 2048
    // bytes".
    const std::string inner = counted(n, "# byte", "# bytes", "# 字节", "#バイト");
    switch (language()) {
        case 1: return framed("二进制文件 · {}", inner);
        case 2: return framed("バイナリファイル · {}", inner);
        default: return framed("Binary file · {}", inner);
    }
}
std::string tools_text(std::uint64_t n) { return counted(n, "# tool", "# tools", "# 个工具", "#ツール"); }
std::string turns_text(std::uint64_t n) { return counted(n, "# turn", "# turns", "# 轮", "#ターン"); }
std::string tokens_text(std::uint64_t n) { return counted(n, "# token", "# tokens", "# 个 token", "#トークン"); }

std::string minutes_text(std::uint64_t n) {
    // Only English counts in words; the other two frames take the bare number.
    switch (language()) {
        case 1: return framed("{} 分钟前检查过。每 6 小时再查一次。", fmt::format("{}", n));
        case 2: return framed("{}分前に確認しました。6時間ごとに再確認します。", fmt::format("{}", n));
        // The English count brings its own "ago", so the frame must not repeat it: 1 gives
        // "Checked 1 minute ago. Checks again every 6 hours."
        default: return framed("Checked {}. Checks again every 6 hours.", count_text(0, n, "# minute ago", "# minutes ago"));
    }
}

// Defines one accessor per label. The record is a static constant built at compile time, so a call
// only picks a view and the result stays valid for the life of the program. Arguments must come in
// the order English, Chinese, Japanese, since they fill the record by position; swapping two of
// them still compiles and shows the wrong language.
#define NB_TEXT(name, en, zh, ja)                          \
    std::string_view name() {                              \
        static constexpr TextRecord kRecord{en, zh, ja};   \
        return ui_text(kRecord);                           \
    }

// A new label needs a line here and a declaration of the same name in the header. A new language
// needs more: a field in TextRecord, a parameter in this macro, and a case in ui_text, counted,
// bytes_text and minutes_text.
NB_TEXT(file_menu_text, "File", "文件", "ファイル")
NB_TEXT(view_menu_text, "View", "视图", "表示")
NB_TEXT(settings_text, "Settings…", "设置…", "設定…")
NB_TEXT(quit_text, "Quit NuvrinCode", "退出 NuvrinCode", "NuvrinCodeを終了")
NB_TEXT(open_project_text, "Open Project…", "打开项目…", "プロジェクトを開く…")
NB_TEXT(new_terminal_text, "New Terminal", "新建终端", "新規ターミナル")
NB_TEXT(close_terminal_text, "Close Terminal", "关闭终端", "ターミナルを閉じる")
NB_TEXT(toggle_terminal_card_text, "Toggle Terminal Card", "开关终端卡", "ターミナルカードを切り替え")
NB_TEXT(switch_to_next_terminal_text, "Switch to Next Terminal", "切到下一个终端", "次のターミナルへ")
NB_TEXT(switch_to_previous_terminal_text, "Switch to Previous Terminal", "切到上一个终端", "前のターミナルへ")
NB_TEXT(cancel_switching_text, "Cancel Switching", "取消切换", "切り替えをキャンセル")
NB_TEXT(files_text, "Files", "文件", "ファイル")
NB_TEXT(game_view_text, "Game View", "游戏视图", "ゲームビュー")
NB_TEXT(bees_text, "Bees", "蜂群", "蜂群")
NB_TEXT(git_text, "Git", "Git", "Git")
NB_TEXT(ranks_text, "Ranks", "排行榜", "ランキング")
NB_TEXT(find_files_text, "Find Files", "查找文件", "ファイルを検索")
NB_TEXT(copy_text, "Copy", "复制", "コピー")
NB_TEXT(paste_text, "Paste", "粘贴", "ペースト")
NB_TEXT(select_all_text, "Select All", "全选", "すべて選択")
NB_TEXT(clear_terminal_text, "Clear Terminal", "清屏", "ターミナルを消去")
NB_TEXT(find_in_terminal_text, "Find in Terminal", "在终端里查找", "ターミナル内を検索")
NB_TEXT(find_earlier_match_text, "Find Earlier Match", "找上一处", "前の一致を検索")
NB_TEXT(find_later_match_text, "Find Later Match", "找下一处", "次の一致を検索")
NB_TEXT(scroll_page_up_text, "Scroll Page Up", "向上翻一页", "1ページ上へスクロール")
NB_TEXT(scroll_page_down_text, "Scroll Page Down", "向下翻一页", "1ページ下へスクロール")
NB_TEXT(scroll_line_up_text, "Scroll Line Up", "向上滚一行", "1行上へスクロール")
NB_TEXT(scroll_line_down_text, "Scroll Line Down", "向下滚一行", "1行下へスクロール")
NB_TEXT(scroll_to_top_text, "Scroll to Top", "滚到顶", "先頭へスクロール")
NB_TEXT(scroll_to_bottom_text, "Scroll to Bottom", "滚到底", "末尾へスクロール")
NB_TEXT(copy_selection_text, "Copy Selection", "复制选区", "選択範囲をコピー")
NB_TEXT(select_all_in_file_text, "Select All in File", "全选文件", "ファイル内をすべて選択")
NB_TEXT(copy_path_text, "Copy Path", "复制路径", "パスをコピー")
NB_TEXT(copy_relative_path_text, "Copy Relative Path", "复制相对路径", "相対パスをコピー")
NB_TEXT(show_in_file_manager_text, "Show in File Manager", "在文件管理器中显示", "ファイルマネージャーで表示")
NB_TEXT(rename_text, "Rename", "重命名", "名前を変更")
NB_TEXT(move_to_trash_text, "Move to Trash", "移到废纸篓", "ゴミ箱へ移動")
NB_TEXT(delete_text, "Delete", "删除", "削除")
NB_TEXT(general_text, "General", "通用", "一般")
NB_TEXT(terminals_text, "Terminals", "终端", "ターミナル")
NB_TEXT(tabs_text, "Tabs", "标签页", "タブ")
NB_TEXT(navigation_text, "Navigation", "导航", "ナビゲーション")
NB_TEXT(terminal_editing_text, "Terminal editing", "终端编辑", "ターミナル編集")
NB_TEXT(general_page_text, "What NuvrinCode shows when it starts.", "NuvrinCode 启动时显示什么。", "NuvrinCodeの起動時に表示するもの。")
NB_TEXT(appearance_text, "Appearance", "外观", "外観")
NB_TEXT(appearance_page_text, "Theme and type. Keys follow Zed, so your Zed settings carry over.", "主题与字体。键名照 Zed，你 Zed 里的设置会沿用。", "テーマと書体。キーはZedに合わせているので、Zedでの設定がそのまま使われます。")
NB_TEXT(terminal_text, "Terminal", "终端", "ターミナル")
NB_TEXT(terminal_page_text, "The floating terminal card and the shell it runs.", "浮在面上的终端卡，以及它跑的 shell。", "浮かぶターミナルカードと、そこで動くシェル。")
NB_TEXT(game_page_text, "How the screen plays what your coding agent does.", "屏幕怎样演出你的编程 agent 在做什么。", "コーディングエージェントの動きを画面でどう演じるか。")
NB_TEXT(sound_text, "Sound", "声音", "サウンド")
NB_TEXT(sound_page_text, "Music and a hit for every tool call. Only Game View and Bees make sound.", "音乐，以及每次工具调用的一记打击。只有游戏视图与蜂群发出声音。", "音楽と、ツール呼び出しごとの一撃。音が出るのはゲームビューと蜂群だけです。")
NB_TEXT(bees_page_text, "Worker bees: the model provider they fly on and how many fly at once.", "工蜂：它们飞在哪家模型供应商上，同时飞几只。", "働き蜂：どのモデルプロバイダで飛ぶか、同時に何匹飛ぶか。")
NB_TEXT(account_text, "Account", "账号", "アカウント")
NB_TEXT(account_page_text, "Your X profile on the leaderboard.", "你在排行榜上的 X 资料。", "ランキングに表示されるXのプロフィール。")
NB_TEXT(keyboard_text, "Keyboard", "键盘", "キーボード")
NB_TEXT(keyboard_page_text, "Every shortcut, from the one keymap the app binds.", "全部快捷键，出自应用绑定的那一张键表。", "アプリが束ねる一つのキーマップから引く、すべてのショートカット。")
NB_TEXT(about_text, "About", "关于", "情報")
NB_TEXT(about_page_text, "Version and updates.", "版本与更新。", "バージョンとアップデート。")
NB_TEXT(tool_hits_text, "Tool hits", "工具打击", "ツールヒット")
NB_TEXT(turn_tool_hits_on_text, "Turn tool hits on", "开启工具打击", "ツールヒットをオン")
NB_TEXT(turn_tool_hits_off_text, "Turn tool hits off", "关闭工具打击", "ツールヒットをオフ")
NB_TEXT(turn_music_on_text, "Turn music on", "开启音乐", "音楽をオン")
NB_TEXT(turn_music_off_text, "Turn music off", "关闭音乐", "音楽をオフ")
NB_TEXT(staged_text, "Staged", "已暂存", "ステージ済み")
NB_TEXT(tracked_text, "Tracked", "已跟踪", "追跡済み")
NB_TEXT(untracked_text, "Untracked", "未跟踪", "未追跡")
NB_TEXT(lifetime_tokens_text, "Lifetime tokens", "累计 token", "累計トークン")
NB_TEXT(peak_tokens_text, "Peak tokens", "峰值 token", "ピークトークン")
NB_TEXT(longest_task_text, "Longest task", "最长任务", "最長タスク")
NB_TEXT(longest_streak_text, "Longest streak", "最长连续", "最長連続")
NB_TEXT(current_streak_text, "Current streak", "当前连续", "現在の連続")
NB_TEXT(prompts_text, "Prompts", "提问", "プロンプト")
NB_TEXT(replies_text, "Replies", "回复", "応答")
NB_TEXT(input_text, "Input", "输入", "入力")
NB_TEXT(output_text, "Output", "输出", "出力")
NB_TEXT(cache_read_text, "Cache read", "缓存读取", "キャッシュ読み取り")
NB_TEXT(cache_write_text, "Cache write", "缓存写入", "キャッシュ書き込み")
NB_TEXT(cache_hit_text, "Cache hit", "缓存命中", "キャッシュヒット")
NB_TEXT(duration_text, "Duration", "时长", "時間")
NB_TEXT(bees_landed_text, "Bees landed", "归巢工蜂", "帰還した働き蜂")
NB_TEXT(files_edited_text, "Files edited", "改动文件", "編集したファイル")
NB_TEXT(this_session_text, "This session", "本次会话", "このセッション")
NB_TEXT(token_activity_text, "Token activity", "Token 活动", "トークンアクティビティ")
NB_TEXT(daily_text, "Daily", "每日", "日別")
NB_TEXT(weekly_text, "Weekly", "每周", "週別")
NB_TEXT(cumulative_text, "Cumulative", "累计", "累計")
NB_TEXT(today_text, "Today", "今日", "今日")
NB_TEXT(this_week_text, "This week", "本周", "今週")
NB_TEXT(all_time_text, "All time", "总计", "全期間")
NB_TEXT(weave_plain_text, "PLAIN 1/1", "平纹 1/1", "平織り1/1")
NB_TEXT(weave_twill_2_1_text, "TWILL 2/1", "斜纹 2/1", "綾織り2/1")
NB_TEXT(weave_twill_1_2_text, "TWILL 1/2", "斜纹 1/2", "綾織り1/2")
NB_TEXT(weave_twill_2_2_text, "TWILL 2/2", "斜纹 2/2", "綾織り2/2")
NB_TEXT(weave_twill_3_1_text, "TWILL 3/1", "斜纹 3/1", "綾織り3/1")
NB_TEXT(bee_home_text, "home", "归巢", "帰巣")
NB_TEXT(bee_lost_text, "lost", "迷路", "迷子")
NB_TEXT(bee_flying_text, "flying", "在飞", "飛行中")
NB_TEXT(update_ready_title_text, "Update ready", "更新已就绪", "アップデートの準備完了")
NB_TEXT(update_failed_title_text, "Update failed", "更新失败", "アップデートに失敗しました")

std::string update_ready_body_text(std::string_view version) {
    // Written out by hand because the macro makes only accessors without arguments. Each of the
    // three wordings must keep its "{}", since the replacement below does not test whether the
    // mark was found.
    static constexpr TextRecord body{"NuvrinCode {} is ready. Click Update to restart.", "NuvrinCode {} 已就绪。点更新即重启。",
                                     "NuvrinCode{}の準備ができました。アップデートをクリックすると再起動します。"};
    // Copies the wording into an owned string, because ui_text returns a view of constant
    // characters that cannot be edited. The caller owns the result, unlike the views the plain
    // labels return.
    std::string out(ui_text(body));
    // The two characters of the mark give way to the version as it stands, so "1.4" yields
    // "NuvrinCode 1.4 is ready. Click Update to restart."
    out.replace(out.find("{}"), 2, version);
    return out;
}

// The rail.
NB_TEXT(rail_projects_text, "PROJECTS", "项目", "プロジェクト")
NB_TEXT(rail_files_text, "FILES", "文件", "ファイル")
NB_TEXT(rail_new_terminal_text, "New terminal", "新终端", "新しいターミナル")

#undef NB_TEXT

}  // namespace shell
