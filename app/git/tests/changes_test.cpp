// The pieces of the changes pane and the diff column as tables: the display order, badges, line
// counts, the path split, the gutter, the diff rows, the facepile's place and the branch glyph.
#include <gtest/gtest.h>

#include <cmath>

#include "app/widgets/file_icons.hpp"
#include "app/git/changes.hpp"
#include "app/git/diff.hpp"
#include "app/git/glyph.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/git/tests/support/language_scope.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using git::StatusEntry;
using git::StatusKind;
using testing::element_texts;
using testing::joined_texts;

// Only path and kind are required, so a table row spells out the staged flag and line counts just
// where its case depends on them. Fields not set here keep the defaults of StatusEntry.
StatusEntry entry(std::string path, StatusKind kind, bool staged = false, std::uint32_t added = 0, std::uint32_t deleted = 0) {
    StatusEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.staged = staged;
    e.added = added;
    e.deleted = deleted;
    return e;
}

// Flattens the rows so that a whole layout compares as one string: a header becomes "H", its
// group's number, ":" and its count, and an entry row becomes its index. "H1:2 0 1" is group 1
// with two entries, then entries 0 and 1. The numeric values of ChangeGroup are part of the
// expected strings, so reordering that enum changes them.
std::string rows_text(const std::vector<ChangeRow>& rows) {
    std::string s;
    for (const auto& r : rows) {
        if (!s.empty()) s += ' ';
        if (const auto* h = std::get_if<ChangeHeader>(&r)) s += "H" + std::to_string(static_cast<int>(h->group)) + ":" + std::to_string(h->count);
        else s += std::to_string(std::get<std::size_t>(r));
    }
    return s;
}

using git_ui::testing::LanguageScope;

// Row numbers are positions in the input list, not in the group. In "groups gather across the
// list" the staged entries are b and e, at 1 and 4, which gives "H0:2 1 4"; a and d follow as
// "H1:2 0 3" and c as "H2:1 2". A group without entries gets no header, and a path that is both
// staged and changed again counts once in each group.
TEST(ChangeRows, GroupsInDisplayOrder) {
    struct Case {
        const char* name;
        std::vector<StatusEntry> entries;
        const char* rows;
    } cases[] = {
        {"empty", {}, ""},
        {"only untracked", {entry("a", StatusKind::untracked), entry("b", StatusKind::untracked)}, "H2:2 0 1"},
        {"staged then changed again",
         {entry("a.txt", StatusKind::modified, true), entry("a.txt", StatusKind::modified), entry("z", StatusKind::untracked)},
         "H0:1 0 H1:1 1 H2:1 2"},
        {"groups gather across the list",
         {entry("a", StatusKind::modified), entry("b", StatusKind::added, true), entry("c", StatusKind::untracked),
          entry("d", StatusKind::deleted), entry("e", StatusKind::renamed, true)},
         "H0:2 1 4 H1:2 0 3 H2:1 2"},
        {"conflicts and type changes are tracked", {entry("x", StatusKind::conflicted), entry("y", StatusKind::type_changed)}, "H1:2 0 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_text(change_rows(c.entries)), c.rows) << c.name;
}

// The first two checks use the language in force when the test starts, so they need it to be
// English.
TEST(ChangeRows, GroupLabelsInThreeLanguages) {
    EXPECT_EQ(group_label(ChangeGroup::Staged), "Staged");
    EXPECT_EQ(group_label(ChangeGroup::Untracked), "Untracked");
    LanguageScope zh(1);
    EXPECT_EQ(group_label(ChangeGroup::Tracked), "已跟踪");
    // Switching again while the scope is alive shows that the label follows the current language
    // at each call instead of being kept from an earlier one.
    shell::set_language(2);
    EXPECT_EQ(group_label(ChangeGroup::Staged), "ステージ済み");
}

// Colour alone does not identify a kind: added and untracked share a green, deleted and conflicted
// a red. Modified and type_changed share both letter and colour, so those two look the same in the
// list.
TEST(Badges, LetterAndColourPerKind) {
    struct Case {
        StatusKind kind;
        const char* letter;
        std::uint32_t rgb;
    } cases[] = {
        {StatusKind::modified, "M", 0xdb9a0d},   {StatusKind::added, "A", 0x2a9b4f},      {StatusKind::deleted, "D", 0xdc2627},
        {StatusKind::renamed, "R", 0x3a81d7},    {StatusKind::untracked, "U", 0x2a9b4f}, {StatusKind::conflicted, "!", 0xdc2627},
        {StatusKind::type_changed, "M", 0xdb9a0d},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(badge_letter(c.kind), c.letter);
        EXPECT_EQ(badge_colour(c.kind), shell::hsla_of_rgb(c.rgb, 1)) << c.letter;
    }
    ui::AnyElement badge = status_badge("R", badge_colour(StatusKind::renamed));
    EXPECT_EQ(joined_texts(badge), "R");
}

// The texts are joined with "|", so "+3" without a bar shows that a zero count adds no text at
// all, not even an empty one. The minus is U+2212, not the ASCII hyphen. The last case would be
// cut to 0 in 32 bits, and its text would then vanish instead of merely being wrong.
TEST(LineCounts, MinusSignAndNothingForZero) {
    struct Case {
        std::uint64_t added, deleted;
        const char* texts;
    } cases[] = {
        {0, 0, ""},
        {3, 0, "+3"},
        {0, 2, "\u22122"},
        {1234567, 89, "+1234567|\u221289"},
        {std::uint64_t{1} << 33, 0, "+8589934592"},  // past 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(joined_texts(line_counts(c.added, c.deleted)), c.texts);
}

// Only "/" separates, so a path with backslashes stays whole as the name. The slash at the split
// belongs to neither part: "dir/" gives an empty name and the folder "dir", which is why untracked
// folders need the separate handling of entry_name.
TEST(SplitPath, AroundTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"README.md", "README.md", ""},
        {"src/main.c", "main.c", "src"},
        {"a/b/c.txt", "c.txt", "a/b"},
        {"win\\style\\path.txt", "win\\style\\path.txt", ""},
        {"dir/", "", "dir"},
    };
    for (const auto& c : cases) {
        auto [name, folder] = split_path(c.path);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

// The kind comes first here but last in DiffLine. The braces fill the fields by position, and the
// two line numbers have the same type, so swapping those fields in the struct would still compile
// and exchange old and new.
git::DiffLine dl(git::DiffLineKind kind, std::string text, std::optional<std::uint32_t> old_line, std::optional<std::uint32_t> new_line) {
    return git::DiffLine{std::move(text), old_line, new_line, kind};
}

// The width is (digits * 0.62 + 1.2) * font size, with the digits taken from the largest line
// number. For 100000 at size 14 that is (3.72 + 1.2) * 14 = 68.88. A diff with no numbers, or no
// lines, still gets the width of one digit.
TEST(DiffView, GutterWidthByDigits) {
    auto with_largest = [](std::optional<std::uint32_t> n) {
        git::FileDiff d;
        // A header line carries neither number, so the search for the largest has to pass over
        // empty values.
        d.lines.push_back(dl(git::DiffLineKind::hunk_header, "", std::nullopt, std::nullopt));
        d.lines.push_back(dl(git::DiffLineKind::added, "x", std::nullopt, n));
        return d;
    };
    EXPECT_FLOAT_EQ(gutter_width(with_largest(9), 14), (0.62f + 1.2f) * 14);
    EXPECT_FLOAT_EQ(gutter_width(with_largest(10), 14), (2 * 0.62f + 1.2f) * 14);
    EXPECT_FLOAT_EQ(gutter_width(with_largest(100000), 14), (6 * 0.62f + 1.2f) * 14);
    EXPECT_FLOAT_EQ(gutter_width(with_largest(std::nullopt), 14), (0.62f + 1.2f) * 14);
    EXPECT_FLOAT_EQ(gutter_width(git::FileDiff{}, 10), (0.62f + 1.2f) * 10);
}

// A tab becomes four spaces wherever it stands, with no alignment to tab stops: "a\tb" has four
// spaces after the a, where a stop at column 4 would give three. A header without text keeps the
// space after "@@".
TEST(DiffView, LineTexts) {
    EXPECT_EQ(diff_line_text(dl(git::DiffLineKind::hunk_header, "int main()", std::nullopt, std::nullopt)), "@@ int main()");
    EXPECT_EQ(diff_line_text(dl(git::DiffLineKind::hunk_header, "", std::nullopt, std::nullopt)), "@@ ");
    EXPECT_EQ(diff_line_text(dl(git::DiffLineKind::added, "\tx\ty", std::nullopt, 1)), "    x    y");
    EXPECT_EQ(diff_line_text(dl(git::DiffLineKind::context, "a\tb", 1, 1)), "a    b");
    // A huge line keeps its first 2,000 characters, cut between characters.
    std::string wide;
    // Each "é" takes two bytes in UTF-8, so this line is 3,000 characters but 6,000 bytes. A limit
    // counted in bytes would keep half as many characters as the test expects.
    for (int i = 0; i < 3000; ++i) wide += "é";
    const std::string shown = diff_line_text(dl(git::DiffLineKind::removed, wide, 1, std::nullopt));
    EXPECT_EQ(shown.size(), 2 * kMaxCellChars);
    // Compared as a bool, so a failure does not print two strings of 4,000 bytes each.
    EXPECT_TRUE(shown == wide.substr(0, 2 * kMaxCellChars));
    EXPECT_EQ(diff_line_text(dl(git::DiffLineKind::added, std::string(4 << 20, 'x'), std::nullopt, 1)).size(), kMaxCellChars);
}

// The clipped notice is a row of its own after the last line: four lines and the truncated flag
// make rows 0 to 4, hence the half-open range {0, 5}.
TEST(DiffView, RowsPerKindAndTheClippedRow) {
    auto diff = std::make_shared<git::FileDiff>();
    // The context line has different old and new numbers, 7 and 9, so a row that swapped them or
    // showed one twice would fail.
    diff->lines = {dl(git::DiffLineKind::hunk_header, "fn", std::nullopt, std::nullopt), dl(git::DiffLineKind::context, "same", 7, 9),
                   dl(git::DiffLineKind::added, "new", std::nullopt, 10), dl(git::DiffLineKind::removed, "old", 8, std::nullopt)};
    diff->truncated = true;
    DiffRowsContext context{diff, 30};
    auto rows = render_diff_lines(context, {0, 5});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(joined_texts(rows[0]), "@@ fn");
    EXPECT_EQ(joined_texts(rows[1]), "7|9|same");
    EXPECT_EQ(joined_texts(rows[2]), "10|+|new");
    EXPECT_EQ(joined_texts(rows[3]), "8|\u2212|old");
    EXPECT_EQ(joined_texts(rows[4]), "… diff clipped");
    {
        // The result is indexed from the start of the range, so asking for {4, 5} puts row 4 at
        // position 0.
        LanguageScope ja(2);
        EXPECT_EQ(joined_texts(render_diff_lines(context, {4, 5})[0]), "… diff は省略");
    }
    // Each line row: two number cells, the marker and the text.
    const auto* row = static_cast<const ui::Div*>(rows[2].get());
    // The row's text has three parts, yet it has four children: an added line's old-number cell is
    // empty but still present, which keeps the marker and text in the same columns on each line.
    // The cast above requires these rows to be plain Divs.
    ASSERT_EQ(row->child_elements().size(), 4u);
    // An added line is tinted with the green of the added badge at a tenth of its opacity. A
    // context line has no fill, and a hunk header takes a theme colour.
    EXPECT_EQ(row->style().background, ui::Fill(shell::hsla_of_rgb(0x2a9b4f, 0.1f)));
    EXPECT_EQ(static_cast<const ui::Div*>(rows[1].get())->style().background, ui::Fill());
    EXPECT_EQ(static_cast<const ui::Div*>(rows[0].get())->style().background, ui::Fill(shell::theme_color(12)));
}

// Rows are built from one status list and may be drawn against a later one, so an index must be
// checked against the entries passed in at draw time.
TEST(ChangeRowsBuilder, StaleIndicesGiveEmptyRows) {
    std::vector<StatusEntry> entries{entry("src/a.c", StatusKind::deleted, false, 0, 4)};
    ChangeRowsContext context{std::make_shared<const std::vector<ChangeRow>>(change_rows(entries)), 0};
    auto rows = render_change_rows(context, {0, 2}, entries, {});
    EXPECT_EQ(joined_texts(rows[0]), "Tracked|1");
    EXPECT_EQ(joined_texts(rows[1]), "a.c|src|\u22124|D");
    // The list shrank since the rows were built: nothing to show, and no abort.
    auto stale = render_change_rows(context, {0, 4}, {}, {});
    ASSERT_EQ(stale.size(), 4u);
    EXPECT_EQ(joined_texts(stale[1]), "");
    EXPECT_EQ(joined_texts(stale[3]), "");
}

// An untracked folder is one row by its own name, with the folder icon; a file keeps its own.
TEST(ChangeRowsBuilder, AnUntrackedFolderGoesByItsName) {
    // The trailing slash marks a folder. It is removed before the split, so "src/fresh/" gives
    // "fresh" in "src" and not an empty name.
    std::vector<StatusEntry> entries{entry(".claude/", StatusKind::untracked), entry("src/fresh/", StatusKind::untracked),
                                     entry("src/new.c", StatusKind::untracked, false, 2)};
    ChangeRowsContext context{std::make_shared<const std::vector<ChangeRow>>(change_rows(entries)), 0};
    auto rows = render_change_rows(context, {0, 4}, entries, {});
    const std::string u(badge_letter(StatusKind::untracked));
    EXPECT_EQ(joined_texts(rows[0]), "Untracked|3");
    // The double bar is an empty folder text: a top-level entry keeps that text, whereas zero line
    // counts leave none.
    EXPECT_EQ(joined_texts(rows[1]), ".claude||" + u);
    EXPECT_EQ(joined_texts(rows[2]), "fresh|src|" + u);
    EXPECT_EQ(joined_texts(rows[3]), "new.c|src|+2|" + u);
    EXPECT_EQ(entry_icon(entries[1], "fresh"), files::folder_icon_for("fresh", false));
    EXPECT_EQ(entry_icon(entries[2], "new.c"), files::file_icon_for("new.c"));
    // A tracked path never ends in "/"; were one to, it would not be taken for a folder.
    EXPECT_EQ(entry_name(entry("odd/", StatusKind::modified), "odd/"), (std::pair<std::string_view, std::string_view>{"", "odd"}));
}

// The numbers fit an ideal left of (second number - inset) / 2 minus half the last number, raised
// to the left limit and then lowered to the right one. With inset 300 that is 900 / 2 - 40 = 410.
// In the narrow case the left limit is 250 + 8 = 258, but the right one, 260 - 60 - 8 = 192, is
// applied last and wins. The cap is the free width less 16, never below 0.
TEST(FacepilePlace, FromTheHeaderRoom) {
    struct Case {
        const char* name;
        HeaderRoom room;
        float inset;
        float left;
        std::optional<float> max_width;
    } cases[] = {
        {"nothing measured", {}, 0, -8, std::nullopt},
        {"centred in the free part", {0, 1200, 200, 1000, 80}, 0, 560, 784},
        {"the card's inset moves the centre", {0, 1200, 200, 1000, 80}, 300, 410, 784},
        {"the left limit wins over the ideal", {100, 600, 500, 560, 40}, 0, 408, 44},
        {"too narrow: the right limit wins", {0, 300, 250, 260, 60}, 0, 192, 0},
    };
    for (const auto& c : cases) {
        const FacepilePlace p = facepile_place(c.room, c.inset);
        EXPECT_FLOAT_EQ(p.left, c.left) << c.name;
        // An empty cap and a cap of 0 are different results: unmeasured room sets no limit, room
        // that is too narrow leaves no width.
        EXPECT_EQ(p.max_width, c.max_width) << c.name;
    }
}

// A view whose content is supplied by the test. The build function must be set before the first
// draw, because calling an empty std::function throws.
struct Host : ui::View<Host> {
    std::function<ui::AnyElement()> build;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) { return build(); }
};

// The glyph is laid out on a 16-unit square and scaled by size / 16. The stroke is a tenth of the
// size but at least 1.2: size 8 would give 0.8 and gets 1.2.
TEST(BranchGlyph, PrimitivesAtThreeSizes) {
    struct Case {
        float size, stroke;
    } cases[] = {{16, 1.6f}, {12, 1.2f}, {8, 1.2f}};
    for (const auto& c : cases) {
        ui::App app;
        auto host = app.insert_entity(Host{});
        host.update(app, [&](Host& h, auto&) {
            // The padding moves the glyph to (10, 10), the 10 in the expected positions below. The
            // function holds references to loop variables, which is valid because the window and
            // the app end with the same iteration.
            h.build = [&] { return ui::div().p(10).child(branch_glyph(c.size, ui::hsla(0, 0, 0, 1))); };
        });
        ui::Window w(app, ui::WindowOptions{{100, 100}}, host);
        w.draw();
        const float u = c.size / 16;
        auto paths = w.scene().all<ui::PathPrimitive>();
        ASSERT_EQ(paths.size(), 2u) << c.size;
        for (const auto* p : paths) {
            EXPECT_TRUE(p->stroke);
            EXPECT_FLOAT_EQ(p->stroke_width, c.stroke) << c.size;
        }
        // The first path starts at the bottom of the first ring, whose centre is (5, 3.5) and
        // radius 2. At size 8 that is (10 + 2.5, 10 + 2.75) = (12.5, 12.75).
        EXPECT_EQ(paths[0]->path->points().front(), (ui::Point{10 + 5 * u, 10 + 5.5f * u}));
        EXPECT_EQ(paths[1]->path->verbs().back(), ui::Path::Verb::Cubic);
        auto quads = w.scene().all<ui::Quad>();
        ASSERT_EQ(quads.size(), 3u) << c.size;
        // The rings are square quads with a border, no fill and a corner radius of half their
        // width. At size 8 the third has its left at 10 + 9 * 0.5 = 14.5, its top at 10.75 and a
        // width of 2. The order matches the order of painting.
        const ui::Point centres[] = {{5, 3.5f}, {5, 12.5f}, {11, 3.5f}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(quads[i]->fill.is_none());
            EXPECT_FLOAT_EQ(quads[i]->border_widths.top, c.stroke);
            EXPECT_FLOAT_EQ(quads[i]->radii.top_left, 2 * u);
            EXPECT_FLOAT_EQ(quads[i]->bounds.left(), 10 + (centres[i].x - 2) * u);
            EXPECT_FLOAT_EQ(quads[i]->bounds.top(), 10 + (centres[i].y - 2) * u);
            EXPECT_FLOAT_EQ(quads[i]->bounds.size.width, 4 * u);
        }
    }
}

}  // namespace
}  // namespace git_ui
