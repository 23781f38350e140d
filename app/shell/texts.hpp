#pragma once
// Every text the desktop program shows, in English, Simplified Chinese and Japanese, chosen by
// one process-wide language index; and the count formatter for texts that carry a number.
// Accessors return views of constant strings: no allocation on the render path.
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// 0 English, 1 Simplified Chinese, 2 Japanese; any other value reads as English.
std::uint8_t language();
void set_language(std::uint8_t index);

struct TextRecord {
    std::string_view en, zh, ja;
};

// The record's text in the current language.
std::string_view ui_text(const TextRecord& record);

// Fills every "#" of a template with `n` in decimal; the singular template only for English
// and exactly one.
std::string count_text(std::uint8_t language, std::uint64_t n, std::string_view singular, std::string_view plural);

std::string years_ago_text(std::uint64_t n);
std::string months_ago_text(std::uint64_t n);
std::string params_text(std::uint64_t n);
std::string bytes_text(std::uint64_t n);
std::string minutes_text(std::uint64_t n);
// A bee's counters: "1 tool" / "3 tools", "# 个工具", "#ツール"; turns and tokens the same way.
std::string tools_text(std::uint64_t n);
std::string turns_text(std::uint64_t n);
std::string tokens_text(std::uint64_t n);

// The menu title of the "File" and "View" menus.
std::string_view file_menu_text();
std::string_view view_menu_text();

// The shared catalogue, one accessor per text.
std::string_view settings_text();
std::string_view quit_text();
std::string_view open_project_text();
std::string_view new_terminal_text();
std::string_view close_terminal_text();
std::string_view toggle_terminal_card_text();
std::string_view switch_to_next_terminal_text();
std::string_view switch_to_previous_terminal_text();
std::string_view cancel_switching_text();
std::string_view files_text();
std::string_view game_view_text();
std::string_view bees_text();
std::string_view git_text();
std::string_view ranks_text();
std::string_view find_files_text();
std::string_view copy_text();
std::string_view paste_text();
std::string_view select_all_text();
std::string_view clear_terminal_text();
std::string_view find_in_terminal_text();
std::string_view find_earlier_match_text();
std::string_view find_later_match_text();
std::string_view scroll_page_up_text();
std::string_view scroll_page_down_text();
std::string_view scroll_line_up_text();
std::string_view scroll_line_down_text();
std::string_view scroll_to_top_text();
std::string_view scroll_to_bottom_text();
std::string_view copy_selection_text();
std::string_view select_all_in_file_text();
std::string_view copy_path_text();
std::string_view copy_relative_path_text();
std::string_view show_in_file_manager_text();
std::string_view rename_text();
std::string_view move_to_trash_text();
std::string_view delete_text();
std::string_view general_text();
std::string_view terminals_text();
std::string_view tabs_text();
std::string_view navigation_text();
std::string_view terminal_editing_text();
std::string_view general_page_text();
std::string_view appearance_text();
std::string_view appearance_page_text();
std::string_view terminal_text();
std::string_view terminal_page_text();
std::string_view game_page_text();
std::string_view sound_text();
std::string_view sound_page_text();
std::string_view bees_page_text();
std::string_view account_text();
std::string_view account_page_text();
std::string_view keyboard_text();
std::string_view keyboard_page_text();
std::string_view about_text();
std::string_view about_page_text();
std::string_view tool_hits_text();
std::string_view turn_tool_hits_on_text();
std::string_view turn_tool_hits_off_text();
std::string_view turn_music_on_text();
std::string_view turn_music_off_text();
std::string_view staged_text();
std::string_view tracked_text();
std::string_view untracked_text();
std::string_view lifetime_tokens_text();
std::string_view peak_tokens_text();
std::string_view longest_task_text();
std::string_view longest_streak_text();
std::string_view current_streak_text();
std::string_view prompts_text();
std::string_view replies_text();
std::string_view input_text();
std::string_view output_text();
std::string_view cache_read_text();
std::string_view cache_write_text();
std::string_view cache_hit_text();
std::string_view duration_text();
std::string_view bees_landed_text();
std::string_view files_edited_text();
std::string_view this_session_text();
std::string_view token_activity_text();
std::string_view daily_text();
std::string_view weekly_text();
std::string_view cumulative_text();
std::string_view today_text();
std::string_view this_week_text();
std::string_view all_time_text();
std::string_view weave_plain_text();
std::string_view weave_twill_2_1_text();
std::string_view weave_twill_1_2_text();
std::string_view weave_twill_2_2_text();
std::string_view weave_twill_3_1_text();
std::string_view bee_home_text();
std::string_view bee_lost_text();
std::string_view bee_flying_text();
std::string_view update_ready_title_text();
// "NuvrinCode {version} is ready. Click Update to restart." in the current language.
std::string update_ready_body_text(std::string_view version);
std::string_view update_failed_title_text();
// The rail's two section captions and its row that adds a terminal.
std::string_view rail_projects_text();
std::string_view rail_files_text();
std::string_view rail_new_terminal_text();

}  // namespace shell
