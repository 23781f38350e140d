/*
 * Turns a parsed markdown document into a tree of ui elements. The block renderer switches on the
 * block's type and calls itself again through the column helper for quotes and list items, so
 * nesting in the document becomes nesting in the tree. Text of every kind, from headings to table
 * cells and image captions, goes through one function that looks it up by index in the document's
 * flat list and lays the selection over its styling. The link resolver stands apart from the
 * drawing and also decides where an image is loaded from.
 */
#include "app/reader/markdown_view.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "app/reader/highlight_style.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "ui/overlay/image.hpp"

namespace reader {
namespace {

using shell::theme_color;

// The rounded-corner rule: nominal radius r drawn as r / 1.13 with corner shape 2.
template <class E>
E rounded_box(E e, float r) {
    // A nominal 12 is drawn as about 10.62. The element comes in by value and is moved through the
    // chain, so callers can pass a freshly built temporary or a moved one.
    return std::move(e).rounded(r / 1.13f).shape(2.0f);
}

// A size of zero or less counts as unset and gives 17, so the heading and caption sizes scaled
// from it stay positive.
float ui_size() {
    const float s = shell::current_appearance().ui_font.size;
    return s > 0 ? s : 17.0f;
}

// Depth is handed on as received; the caller raises it when the blocks sit inside a list item.
ui::Div blocks_column(const MarkdownDoc& doc, const std::vector<Block>& blocks, const selection::Selection& sel,
                      const std::filesystem::path& folder, std::size_t depth, float gap) {
    ui::Div col = ui::div().flex_col().w_full().gap(gap);
    for (const Block& b : blocks) col.child(render_markdown_block(doc, b, sel, folder, depth));
    return col;
}

}  // namespace

// The weight is fixed at 400 whatever the interface font uses, which leaves bold spans at 700
// visibly heavier than body text.
ui::TextStyleRefinement preview_text_style() {
    ui::TextStyleRefinement t = shell::ui_text_style();
    t.weight = 400;
    return t;
}

// Gives one run per span, in span order, with the same byte range.
std::vector<ui::HighlightRun> markdown_runs(const MdText& text) {
    std::vector<ui::HighlightRun> runs;
    runs.reserve(text.spans.size());
    for (const MdSpan& s : text.spans) {
        ui::HighlightStyle style;
        // Slot 255 means no syntax colour. Any other slot takes its whole style from the
        // highlighter, and the span's bold, italic, link and code flags are then ignored.
        if (s.slot != 255) {
            style = slot_style(s.slot);
        } else {
            // These flags add up: a linked code span gets both the link colour with underline and
            // the code background.
            if (s.link) {
                style.color = theme_color(100);
                style.underline = ui::Decoration{1, std::nullopt, false};
            }
            if (s.bold) style.weight = 700;
            if (s.italic) style.font_style = ui::FontStyle::Italic;
            if (s.strikethrough) style.strikethrough = ui::Decoration{1, std::nullopt, false};
            if (s.code) style.background = theme_color(12);
        }
        runs.push_back({static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end), std::move(style)});
    }
    return runs;
}

// Picks out inline code only. Highlighted spans are skipped because they sit in code blocks, where
// the surrounding box already sets the buffer font for the whole text.
std::vector<ui::FontFamilyRun> markdown_families(const MdText& text) {
    std::vector<ui::FontFamilyRun> families;
    const std::string mono = shell::buffer_font().family;
    for (const MdSpan& s : text.spans)
        if (s.code && s.slot == 255) families.push_back({static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end), mono, true});
    return families;
}

// An index past the end gives an empty div instead of reading outside the list. The index is also
// passed to the selectable text, so that a selection can tell which text it touches.
ui::AnyElement render_markdown_text(const std::vector<MdText>& texts, std::size_t index, const selection::Selection& sel) {
    if (index >= texts.size()) return ui::div();
    const MdText& t = texts[index];
    auto runs = overlay_selection(t.text.size(), markdown_runs(t), selection::selected_range(sel, index, t.text.size()));
    std::vector<std::pair<std::size_t, std::size_t>> links;
    links.reserve(t.links.size());
    // Only the ranges are passed on, in the order of t.links, so position i here still finds its
    // target at t.links[i].
    for (const MdLink& l : t.links) links.emplace_back(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.end));
    return selection::SelectableText(t.text, std::move(runs), markdown_families(t), std::move(links), sel.group, index);
}

// Numbering depends on whether a start is present, not on its value, so a list starting at 0 is
// still numbered. With start 3, the item at index 2 shows "5.". Bullets repeat every three levels:
// depth 4 uses the second one.
std::string list_marker_text(const MdList& list, std::size_t index, std::size_t depth) {
    if (list.start) return std::to_string(*list.start + index) + ".";
    static constexpr const char* kBullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
    return kBullets[depth % 3];
}

ui::AnyElement list_marker(std::string text) { return ui::div().text_color(theme_color(14)).child(std::move(text)); }

// A task item shows a box in place of its bullet or number but still counts: in a list starting at
// 1, a task at index 1 is followed by "3.".
ui::AnyElement render_list_item(const MarkdownDoc& doc, const ListItem& item, std::size_t index, const MdList& list,
                                const selection::Selection& sel, const std::filesystem::path& folder, std::size_t depth) {
    ui::Div marker = ui::div().w(20).flex_none().flex_row().justify_end();
    if (item.checkbox == 2) {
        marker.child(list_marker(list_marker_text(list, index, depth)));
    } else {
        const bool done = item.checkbox == 1;
        ui::Div box = rounded_box(ui::div().size(ui::px(14)).mt(4).flex_row().items_center().justify_center(), 8);
        box.border(1, theme_color(done ? 5 : 21));
        if (done) {
            box.bg(theme_color(5)).child(widgets::icon(16, 14, theme_color(8)).flex_none());  // icons/check-circle.svg
        }
        marker.child(std::move(box));
    }
    ui::Div content = blocks_column(doc, item.blocks, sel, folder, depth + 1, 6);
    // Zero basis and zero minimum width let the content take what the marker leaves and wrap
    // there, rather than widening the row to fit its longest line.
    content.flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(0);
    return ui::div().flex_row().items_start().gap(6).w_full().child(std::move(marker)).child(std::move(content));
}

ui::AnyElement render_table_cell(const MarkdownDoc& doc, const Table& table, std::size_t cell, std::size_t column, bool header,
                                 const selection::Selection& sel) {
    // Rows are laid out separately, so columns line up only because each cell grows equally from a
    // zero basis, whatever its text. That relies on rows having the same number of cells.
    ui::Div d = ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(0).py(6).px(12);
    if (column > 0) d.border_l(1).border_color(theme_color(23));
    if (header) d.font_weight(widgets::strong_weight());
    // A column beyond the alignment list falls back to 0, which is left.
    const std::uint8_t align = column < table.alignments.size() ? table.alignments[column] : 0;
    if (align == 1) d.text_align(ui::TextAlign::Center);
    if (align == 2) d.text_align(ui::TextAlign::End);
    return std::move(d).child(render_markdown_text(doc.texts, cell, sel));
}

ui::AnyElement render_table_row(const MarkdownDoc& doc, const Table& table, const std::vector<std::size_t>& cells, bool header,
                                bool last, const selection::Selection& sel) {
    ui::Div row = ui::div().flex_row().w_full();
    if (header) row.bg(theme_color(12));
    // The last row has no line below it, since the table's own border closes it off.
    if (!last) row.border_b(1).border_color(theme_color(23));
    for (std::size_t i = 0; i < cells.size(); ++i) row.child(render_table_cell(doc, table, cells[i], i, header, sel));
    return row;
}

// Depth counts list nesting alone: a quote passes it on unchanged, so a list inside a quote keeps
// the bullet it would have outside.
ui::AnyElement render_markdown_block(const MarkdownDoc& doc, const Block& block, const selection::Selection& sel,
                                     const std::filesystem::path& folder, std::size_t depth) {
    return std::visit(
        [&](const auto& b) -> ui::AnyElement {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, Heading>) {
                const float scale = b.level == 1 ? 1.75f : b.level == 2 ? 1.4f : b.level == 3 ? 1.2f : 1.0f;
                // With an interface size of 17, a level 1 heading is 29.75 with a line height of
                // 47.6; levels 4 and below stay at 17 and stand out by weight.
                const float size = ui_size() * scale;
                ui::Div h = ui::div().w_full().text_size(size).font_weight(widgets::strong_weight()).line_height(ui::px(1.6f * size));
                h.text_color(theme_color(4)).pt(b.level <= 2 ? 24 : 16);
                if (b.level <= 2) h.pb(6).border_b(1).border_color(theme_color(23));
                return std::move(h).child(render_markdown_text(doc.texts, b.text, sel));
            } else if constexpr (std::is_same_v<T, Paragraph>) {
                return ui::div().w_full().child(render_markdown_text(doc.texts, b.text, sel));
            } else if constexpr (std::is_same_v<T, CodeBlock>) {
                const auto& a = shell::current_appearance();
                const float size = a.buffer_font.size > 0 ? a.buffer_font.size : 14.0f;
                // Rounds the line height to the nearest half pixel: size 14 at 1.45 is 20.3,
                // doubled to 40.6, rounded to 41 and halved to 20.5.
                const float line = std::round(2 * size * a.line_height) / 2;
                ui::Div box = rounded_box(ui::div().id(ui::ElementId("md-code", b.text)).w_full(), 12);
                box.bg(theme_color(12)).border(1, theme_color(22)).py(10).px(12).overflow_x_scroll();
                // This assignment replaces the whole text style, so it has to come before the
                // size, line height and colour set on the next line.
                box.style().text = shell::buffer_text_style();
                box.text_size(size).line_height(ui::px(line)).text_color(theme_color(4));
                // Without wrapping or shrinking, long lines keep their full width and the box
                // around them scrolls sideways.
                return std::move(box).child(ui::div().whitespace_nowrap().flex_none().child(render_markdown_text(doc.texts, b.text, sel)));
            } else if constexpr (std::is_same_v<T, Quote>) {
                ui::Div q = blocks_column(doc, b.blocks, sel, folder, depth, 12);
                q.border_l(2).border_color(theme_color(21)).pl(16).text_color(theme_color(13));
                return q;
            } else if constexpr (std::is_same_v<T, MdList>) {
                ui::Div col = ui::div().flex_col().w_full().gap(4);
                for (std::size_t i = 0; i < b.items.size(); ++i) col.child(render_list_item(doc, b.items[i], i, b, sel, folder, depth));
                return col;
            } else if constexpr (std::is_same_v<T, Table>) {
                ui::Div t = rounded_box(ui::div().flex_col().w_full().overflow_hidden(), 12);
                t.border(1, theme_color(23));
                // With no body rows the header is itself the last row and drops its bottom line.
                t.child(render_table_row(doc, b, b.header, true, b.rows.empty(), sel));
                for (std::size_t i = 0; i < b.rows.size(); ++i) t.child(render_table_row(doc, b, b.rows[i], false, i + 1 == b.rows.size(), sel));
                return t;
            } else if constexpr (std::is_same_v<T, Image>) {
                const LinkTarget target = resolve_link(folder, b.target);
                ui::Img image = target.kind == LinkTarget::Kind::External ? ui::img(target.url) : ui::img_file(target.path.string());
                image = rounded_box(std::move(image).max_w(ui::relative(1.0f)), 12);
                ui::Div caption = ui::div().text_size(0.75f * ui_size()).text_color(theme_color(14));
                caption.child(render_markdown_text(doc.texts, b.alt, sel));
                return ui::div().flex_col().items_start().gap(6).w_full().child(std::move(image)).child(std::move(caption));
            } else {
                // Reached by whatever alternative the branches above don't name, at present Rule
                // alone. A new block type without its own branch would compile and be drawn as
                // this line.
                return ui::div().w_full().h(1).bg(theme_color(18)).my(8);
            }
        },
        block.kind);
}

// A missing '?' or '#' gives npos, the largest value, so the minimum cuts at whichever comes
// first, or keeps the whole target when neither occurs. With folder "docs", "./img/a.png#x"
// becomes "docs/img/a.png".
LinkTarget resolve_link(const std::filesystem::path& folder, std::string_view target) {
    if (target.find("://") != std::string_view::npos || (target.size() >= 7 && target.starts_with("mailto:")))
        return {LinkTarget::Kind::External, std::string(target), {}};
    // '?' and '#' are ASCII, so the first byte of either is the first character of either.
    std::string_view path = target.substr(0, std::min(target.find('?'), target.find('#')));
    while (path.starts_with("./")) path.remove_prefix(2);
    // A target that is only a fragment, such as "#intro", leaves an empty path, and the result is
    // then the folder itself with a trailing separator.
    return {LinkTarget::Kind::Local, {}, folder / std::filesystem::path(std::string(path))};
}

}  // namespace reader
