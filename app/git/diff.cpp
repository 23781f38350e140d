/*
 * Draws the diff column beside the change list: a header for the selected entry and, below it, the
 * diff, a placeholder or blank space. diff_column picks the body and, when there are lines, sets
 * up a uniform list that asks render_diff_lines for just the range of rows it needs. The diff and
 * its gutter width travel to those rows in a DiffRowsContext, so the width is measured once per
 * render and not per row. Cell text goes through diff_line_text, which limits its length and
 * replaces tabs.
 */
#include "app/git/diff.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/widgets/file_icons.hpp"
#include "app/git/changes.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"
#include "git/runner.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kStaged{"Staged", "已暂存", "ステージ済み"};
constexpr shell::TextRecord kWorkingTree{"Working tree", "工作区", "ワークツリー"};
constexpr shell::TextRecord kBinaryFile{"Binary file", "二进制文件", "バイナリファイル"};
constexpr shell::TextRecord kUntrackedFolder{"Untracked folder", "未跟踪的文件夹", "未追跡のフォルダー"};
constexpr shell::TextRecord kNoTextualChanges{"No textual changes", "没有文本改动", "テキストの変更はありません"};
constexpr shell::TextRecord kClipped{"… diff clipped", "… diff 已截断", "… diff は省略"};

constexpr int kFileTextIcon = 12;
constexpr std::uint32_t kGreen = 0x2a9b4f, kRed = 0xdc2627;

float ui_size() { return shell::current_appearance().ui_font.size; }
float buffer_size() { return shell::current_appearance().buffer_font.size; }
// Line rows, folder rows and the clipped note all take this height, because a uniform list places
// its rows at one common height. It is rounded to a whole number: a size of 13 with a line height
// of 1.5 gives 19.5, and so 20.
float row_height() { return std::round(buffer_size() * shell::current_appearance().line_height); }

// Cut at a character boundary after `max` characters.
std::string_view first_chars(std::string_view s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes of UTF-8 are passed over, so only the first byte of a character can
        // be a cut. For "añb" and a maximum of 2, the cut falls at byte 3, after both bytes of
        // "ñ".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) return s.substr(0, i);
    }
    return s;
}

ui::AnyElement line_row(const git::DiffLine& line, float gutter) {
    // A minimum width rather than a fixed one: the tint of a short line still spans the column,
    // and a long line can grow past it.
    ui::Div row = ui::div().flex_row().min_w(ui::percent(100)).h(ui::px(row_height()));
    ui::Hsla marker_colour = theme_color(14), text_colour = theme_color(4);
    std::string_view marker;
    switch (line.kind) {
        case git::DiffLineKind::hunk_header:
            row.bg(theme_color(12));
            text_colour = theme_color(14);
            break;
        // Context lines keep the defaults set above: no tint, no marker and the normal text
        // colour.
        case git::DiffLineKind::context: break;
        case git::DiffLineKind::added:
            row.bg(shell::hsla_of_rgb(kGreen, 0.1f));
            marker_colour = shell::hsla_of_rgb(kGreen, 1);
            marker = "+";
            break;
        case git::DiffLineKind::removed:
            row.bg(shell::hsla_of_rgb(kRed, 0.1f));
            marker_colour = shell::hsla_of_rgb(kRed, 1);
            marker = "\u2212";
            break;
    }
    // The cell is added even when the marker is empty, so the text of context lines and hunk
    // headers starts at the same place as that of added and removed lines.
    ui::Div marker_cell = ui::div().flex_none().w(ui::px(buffer_size())).text_color(marker_colour);
    if (!marker.empty()) marker_cell.child(std::string(marker));
    return std::move(row)
        .child(line_number_cell(gutter, line.old_line))
        .child(line_number_cell(gutter, line.new_line))
        .child(std::move(marker_cell))
        .child(ui::div().whitespace_nowrap().pr(16).text_color(text_colour).child(diff_line_text(line)));
}

// One path of an untracked folder's listing, with its icon; a path ending in "/" is a folder of
// its own (another repository's checkout).
ui::AnyElement folder_row(const git::DiffLine& line) {
    std::string_view path = line.text;
    const bool folder = path.ends_with('/');
    // The slash has to go before the split, which would otherwise find an empty name after it:
    // "vendor/lib/" becomes "vendor/lib" and then "lib". The row's text still comes from the
    // untouched line and keeps its slash.
    if (folder) path.remove_suffix(1);
    const std::string_view name = split_path(path).first;
    return ui::div()
        .flex_row()
        .items_center()
        .gap(6)
        .min_w(ui::percent(100))
        .h(ui::px(row_height()))
        .px(16)
        .whitespace_nowrap()
        .child(files::file_icon_element(folder ? files::folder_icon_for(name, false) : files::file_icon_for(name)))
        .child(ui::div().pr(16).child(diff_line_text(line)));
}

}  // namespace

// Width of one line number column, fitted to the longest number in the diff. A largest number of
// 1234 has 4 digits, so with a buffer size of 10 the result is (4 * 0.62 + 1.2) * 10 = 36.8. It
// reads all lines of the diff, so it does not belong in per-row code.
float gutter_width(const git::FileDiff& diff, float buffer) {
    std::uint32_t largest = 0;
    for (const auto& l : diff.lines) largest = std::max({largest, l.old_line.value_or(0), l.new_line.value_or(0)});
    // With no line numbers at all the digit loop would not run; starting from at least 1 leaves
    // room for one digit.
    largest = std::max<std::uint32_t>(largest, 1);
    int digits = 0;
    for (std::uint32_t n = largest; n; n /= 10) ++digits;
    return (static_cast<float>(digits) * 0.62f + 1.2f) * buffer;
}

// A missing number leaves the cell empty but at full width, so the columns stay aligned between
// lines that have both numbers and lines that have one or none.
ui::Div line_number_cell(float gutter, std::optional<std::uint32_t> number) {
    ui::Div d = ui::div().flex_row().flex_none().w(ui::px(gutter)).justify_end().pr(8).text_color(theme_color(14));
    if (number) d.child(fmt::format("{}", *number));
    return d;
}

// The text of a line as shown, at most kMaxCellChars characters long. A tab becomes four spaces
// wherever it stands, not a jump to the next tab stop.
std::string diff_line_text(const git::DiffLine& line) {
    // The 3 taken off is the length of the "@@ " prefix, which keeps the whole header within the
    // limit.
    if (line.kind == git::DiffLineKind::hunk_header) return fmt::format("@@ {}", first_chars(line.text, kMaxCellChars - 3));
    std::string out;
    std::size_t chars = 0;
    for (const char c : line.text) {
        const bool lead = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Stops only at the start of a new character. The continuation bytes of the last one
        // admitted still pass, so a character of several bytes is not cut in half.
        if (lead && chars == kMaxCellChars) break;
        if (c == '\t') {
            // Near the limit a tab is shortened to what is left: with 2 characters to go it adds 2
            // spaces. The check above has already stopped a full line, so at least 1 is left here.
            const std::size_t n = std::min<std::size_t>(4, kMaxCellChars - chars);
            out.append(n, ' ');
            chars += n;
            continue;
        }
        if (lead) ++chars;
        out += c;
    }
    return out;
}

// Gives exactly one element per index of the range. An index past the lines becomes the clipped
// note, which diff_column provides for by asking for one extra row when the diff is truncated.
std::vector<ui::AnyElement> render_diff_lines(const DiffRowsContext& context, ui::ItemRange range) {
    std::vector<ui::AnyElement> out;
    out.reserve(range.size());
    // A missing diff counts as having no lines. The tests of `r < n` below therefore also guard
    // the reads through the pointer.
    const std::size_t n = context.diff ? context.diff->lines.size() : 0;
    for (std::size_t r = range.start; r < range.end; ++r) {
        if (r < n && context.diff->folder) {
            out.push_back(folder_row(context.diff->lines[r]));
        } else if (r < n) {
            out.push_back(line_row(context.diff->lines[r], context.gutter));
        } else {
            out.emplace_back(ui::div()
                                 .flex_row()
                                 .items_center()
                                 .h(ui::px(row_height()))
                                 .px(16)
                                 .whitespace_nowrap()
                                 .text_color(theme_color(14))
                                 .child(std::string(shell::ui_text(kClipped))));
        }
    }
    return out;
}

ui::Div diff_column(const git::StatusEntry& entry, const ChangesView& view) {
    // `name` is a view cut from this string, so the string must stay unchanged until the icon has
    // been chosen; the title takes a copy.
    const std::string shown = git::git_text(entry.path);
    const auto [name, folder] = entry_name(entry, shown);
    // A renamed entry shows both paths, such as "old.txt → new.txt".
    std::string title = entry.orig_path ? fmt::format("{} \u2192 {}", git::git_text(*entry.orig_path), shown) : shown;
    ui::Div header = ui::div()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .h(ui::px(40))
                         .flex_none()
                         .px(16)
                         .border_b(1)
                         .border_color(theme_color(18))
                         .child(status_badge(badge_letter(entry.kind), badge_colour(entry.kind)))
                         .child(files::file_icon_element(entry_icon(entry, name)))
                         .child(ui::div()
                                    .min_w(ui::px(0))
                                    .whitespace_nowrap()
                                    .text_ellipsis()
                                    .overflow_hidden()
                                    .text_size(ui_size() * 0.875f)
                                    .text_color(theme_color(4))
                                    .child(std::move(title)))
                         .child(line_counts(entry.added, entry.deleted))
                         .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)))
                         .child(ui::div()
                                    .flex_none()
                                    .whitespace_nowrap()
                                    .text_size(ui_size() * 0.75f)
                                    .text_color(theme_color(14))
                                    .child(std::string(shell::ui_text(git::untracked_folder(entry) ? kUntrackedFolder
                                                                  : entry.staged                 ? kStaged
                                                                                                 : kWorkingTree))));
    ui::AnyElement body;
    const Shared<git::FileDiff>& diff = view.diff;
    // The order of these cases matters. With no diff to show, a blank filler takes up the space
    // without a message. The folder and binary cases come before the plain test for no lines,
    // since a diff of either kind without lines would otherwise be reported as having no textual
    // changes.
    if (!diff) {
        body = ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0));
    } else if (diff->folder && diff->lines.empty()) {
        body = widgets::empty_state(kFileTextIcon, std::string(shell::ui_text(kUntrackedFolder)));
    } else if (diff->binary) {
        body = widgets::empty_state(kFileTextIcon, std::string(shell::ui_text(kBinaryFile)));
    } else if (diff->lines.empty()) {
        body = widgets::empty_state(kFileTextIcon, std::string(shell::ui_text(kNoTextualChanges)));
    } else {
        DiffRowsContext context{diff, gutter_width(*diff, buffer_size())};
        // The extra row is the clipped note: a truncated diff of 500 lines asks for 501 rows, and
        // row 500 lies past the lines.
        const std::size_t count = diff->lines.size() + (diff->truncated ? 1 : 0);
        ui::UniformList list =
            ui::uniform_list("diff", count, [context](ui::ItemRange r, ui::Window&, ui::App&) { return render_diff_lines(context, r); });
        list.track_scroll(view.diff_scroll).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_h(ui::px(0)).py(8).overflow_hidden();
        // This replaces the list's whole text style, so the size and colour are set after it.
        list.style().text = shell::buffer_text_style();
        list.text_size(buffer_size()).text_color(theme_color(4));
        body = std::move(list);
    }
    // The zero basis and zero minimum width let the column take the space that is left over,
    // without long diff lines pushing it wider.
    return ui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(ui::px(0))
        .min_w(ui::px(0))
        .h_full()
        .child(ui::div()
                   .flex_col()
                   .size_full()
                   .bg(theme_color(2))
                   .child(std::move(header))
                   .child(std::move(body)));
}

}  // namespace git_ui
