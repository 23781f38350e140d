/*
 * Builds the reader's page from a FileReader's state on each render and holds the functions that
 * its clicks and key actions call to change that state. render_reader picks the body from the
 * document held: markdown rows, source rows or a notice. Both lists keep just a weak handle and
 * ask the reader for rows when they draw, so the row builders check again that the document is
 * still there. One selection serves both views as (part, byte offset) pairs, where a part is a
 * line in source and a text piece in the preview. State changes end in notify; opening a file or
 * mentioning one leaves as an emitted ReaderEvent.
 */
#include "app/reader/reader_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "app/widgets/file_icons.hpp"
#include "app/reader/highlight_style.hpp"
#include "app/reader/markdown_view.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/tip/tip.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/measure.hpp"
#include "app/widgets/one_line.hpp"
#include "syntax/language.hpp"
#include "ui/overlay/image.hpp"
#include "ui/text_input/text_input.hpp"

namespace reader {
namespace {

using shell::theme_color;

// Each record holds its text in English, Chinese and Japanese, in that order.
constexpr shell::TextRecord kPickFile{"Pick a file in the sidebar to read it here.", "在侧栏选一个文件，在这里阅读。",
                                      "サイドバーでファイルを選ぶと、ここに表示されます。"};
constexpr shell::TextRecord kPreview{"Preview", "预览", "プレビュー"};
constexpr shell::TextRecord kSource{"Source", "源码", "ソース"};
constexpr shell::TextRecord kMention{"Mention in terminal", "在终端中提及", "ターミナルでメンション"};
constexpr shell::TextRecord kGone{"This file is gone.", "这个文件已经不在了。", "このファイルは存在しません。"};
constexpr shell::TextRecord kNotRegular{"This is not a regular file.", "这不是一个普通文件。", "これは通常のファイルではありません。"};

// A size of zero or below falls back to 17, so widths and text sizes worked out from it never
// become zero. NaN also fails the comparison and takes the fallback.
float ui_size() {
    const float s = shell::current_appearance().ui_font.size;
    return s > 0 ? s : 17.0f;
}
float buffer_size() {
    const float s = shell::current_appearance().buffer_font.size;
    return s > 0 ? s : 14.0f;
}

constexpr int kFileIcon = 12, kAtIcon = 15, kAlertIcon = 17;

// flex_none keeps the icon at its given size when the row around it runs short of space.
ui::AnyElement icon(int number, float size, ui::Hsla color) { return widgets::icon(number, size, color).flex_none(); }

// The right padding keeps the notice centred in the space left of the inset rather than in the
// whole page.
ui::AnyElement centred_notice(int icon_number, std::string text, float right_inset) {
    return widgets::empty_state(icon_number, std::move(text)).pr(right_inset);
}

// Tells whether a cut at byte i leaves UTF-8 characters whole. Continuation bytes have the form
// 10xxxxxx: in the euro sign E2 82 AC, offset 1 holds 0x82, and 0x82 & 0xC0 is 0x80, so a cut
// there is refused. Offsets 0 and the end or beyond count as boundaries, so callers must check the
// range themselves.
bool on_boundary(std::string_view s, std::size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// The base for relative links: the folder of the open file, or the root when there is no path or
// the path has no parent part.
std::filesystem::path link_folder(const FileReader& r) {
    const std::filesystem::path parent = r.path ? r.path->parent_path() : std::filesystem::path();
    return parent.empty() ? r.root : parent;
}

// Runs `fn(reader, cx)` on the reader behind a weak handle, if it still exists.
template <class F>
auto on_reader(const ui::WeakEntity<FileReader>& self, F fn) {
    // The first parameter takes any event type, which lets the same wrapper serve click handlers
    // and key actions alike. fn is copied into the handler, so what it captures must be held by
    // value.
    return [self, fn](auto&&, ui::Window&, ui::App& app) {
        self.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) { fn(r, cx); });
    };
}

}  // namespace

bool may_open_externally(std::string_view t) {
    const auto starts_nocase = [&](std::string_view p) {
        if (t.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != p[i]) return false;
        }
        return true;
    };
    return starts_nocase("http://") || starts_nocase("https://") || t.starts_with("mailto:");
}

std::string reader_path_text(const FileReader& r) {
    if (!r.path) return {};
    const std::filesystem::path& p = *r.path;
    auto pi = p.begin();
    bool inside = !r.root.empty();
    // Compares whole components rather than characters, so /a/bc is not taken to lie inside /a/b.
    // When the root matches, pi is left on the first component below it: root /home/p and path
    // /home/p/src/x.cpp leave src and x.cpp.
    for (auto ri = r.root.begin(); inside && ri != r.root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // a trailing separator
        inside = pi != p.end() && *pi == *ri;
    }
    std::string out;
    // A path equal to the root has no components left and is shown whole, as is one outside the
    // root.
    if (inside && pi != p.end()) {
        for (; pi != p.end(); ++pi) {
            if (pi->empty()) continue;
            if (!out.empty()) out += '/';
            out += pi->string();
        }
    } else {
        out = p.string();
    }
    return decode_utf8(std::move(out));
}

std::string reader_count_text(const FileReader& r) {
    // Lines are nothing a binary file has.
    static constexpr shell::TextRecord kBinary{"binary", "二进制", "バイナリ"};
    if (std::holds_alternative<BinaryDoc>(r.document)) return std::string(shell::ui_text(kBinary));
    const TextDocument* t = r.text();
    // Without a text document, as for a gone file, the count is 0.
    const std::uint64_t n = t ? t->lines.size() : 0;
    const std::uint8_t lang = shell::language();
    std::string out;
    if (r.truncated && t) {
        // Language 1 is Chinese, 2 is Japanese, and other values get English. The Chinese and
        // Japanese forms are passed twice because they have no separate plural.
        out = lang == 1   ? shell::count_text(lang, n, "# 行 · 仅前 4 MB", "# 行 · 仅前 4 MB")
              : lang == 2 ? shell::count_text(lang, n, "#行 · 先頭4MBのみ", "#行 · 先頭4MBのみ")
                          : shell::count_text(lang, n, "# line · first 4 MB", "# lines · first 4 MB");
    } else {
        out = lang == 1 ? shell::count_text(lang, n, "# 行", "# 行") : lang == 2 ? shell::count_text(lang, n, "#行", "#行")
                                                                          : shell::count_text(lang, n, "# line", "# lines");
    }
    // The name is left off both when no language was recognised and when the language has an empty
    // name, so no separator is left dangling.
    if (t && t->language != kNoLanguage) {
        const std::string_view name = syntax::language_name(t->language);
        if (!name.empty()) out += " · " + std::string(name);
    }
    return out;
}

// A running parse job is enough for the switch to appear, so it does not pop in once the parse
// finishes.
bool shows_mode_switch(const FileReader& r) {
    return r.path && is_markdown_path(*r.path) && r.text() && (r.markdown_doc || r.markdown_job);
}

// Does not ask for a parsed document: it is already true while the markdown is being parsed.
// Callers that read markdown_doc must test it separately.
bool in_preview(const FileReader& r) { return !r.source_mode && r.path && is_markdown_path(*r.path) && r.text(); }

// Room for the widest line number plus 32 of padding. With w = 8, 1200 lines need 4 digits and
// give 4 * 8 + 32 = 64. Short files are held at three digits, giving 56, so the text starts at the
// same place for files of up to 999 lines.
float gutter_width(std::size_t lines, float w) {
    std::size_t digits = 1;
    for (std::size_t n = std::max<std::size_t>(lines, 1); n >= 10; n /= 10) ++digits;
    return static_cast<float>(std::max<std::size_t>(digits, 3)) * w + 32;
}

// Rounds to the nearest half unit by doubling, rounding and halving. A size of 14 with line height
// 1.61 gives 22.54, then 45.08, then 45, and so 22.5.
float source_row_height() { return std::round(buffer_size() * shell::current_appearance().line_height * 2) / 2; }

// Builds one half of the switch. source selects the id, the label and the mode that a click sets,
// while selected just marks the half now in force.
ui::AnyElement render_mode_toggle(bool source, bool selected, ui::Window& window, ui::App& app, const ui::WeakEntity<FileReader>& self) {
    return widgets::tab_button(source ? "reader-source" : "reader-preview", selected, window, app)
        .h(20)
        .px(8)
        .text_size(0.75f * ui_size())
        .child(std::string(shell::ui_text(source ? kSource : kPreview)))
        .on_click(on_reader(self, [source](FileReader& r, ui::Context<FileReader>& cx) { set_source_mode(r, source, cx); }));
}

std::vector<ui::AnyElement> render_source_lines(FileReader& r, ui::ItemRange range, ui::Window& window,
                                                const ui::WeakEntity<FileReader>& self) {
    std::vector<ui::AnyElement> rows;
    const TextDocument* t = r.text();
    // The list calls back after render_reader has returned, so the document may no longer be text
    // by then.
    if (!t) return rows;
    const float size = buffer_size();
    float w = window.text_system().char_advance(window.text_system().resolve_font(shell::buffer_font()), U'm', size);
    // Guides, gutter and the selected line-end cell are all measured in this width. The negated
    // comparison also catches NaN; a font that yields no usable advance gets 0.6 of its size.
    if (!(w > 0) || !std::isfinite(w)) w = 0.6f * size;
    const float g = gutter_width(t->lines.size(), w);
    // Cancels the sideways scroll for the gutter: an offset of -120 gives x = 120, which puts the
    // gutter back at the left edge of the view.
    const float x = -r.scroll_handle.offset_x();
    const auto [first, last] = r.selection.ordered();
    const bool any = first != last;
    const float row_h = source_row_height();
    // A copy of the shared pointer keeps this set of spans alive for the whole loop.
    const std::shared_ptr<const LineSpans> spans = t->line_spans;
    // The range comes from the list and is cut to the lines that exist now.
    for (std::size_t i = range.start; i < std::min(range.end, t->lines.size()); ++i) {
        const std::string_view display = t->display(i);
        const bool current = r.current_line && *r.current_line == i;
        const ui::Hsla row_bg = theme_color(current ? 12 : 2);
        std::vector<ui::HighlightRun> runs;
        // Highlighting may be absent or cover fewer lines than the text; such lines are drawn
        // without runs. Spans that are empty, run past the line or split a character are dropped
        // one by one, and the rest still apply. Their offsets count bytes of the displayed line,
        // with tabs already expanded.
        if (spans && i < spans->size()) {
            for (const LineSpan& s : (*spans)[i])
                if (s.start < s.end && s.end <= display.size() && on_boundary(display, s.start) && on_boundary(display, s.end))
                    runs.push_back({static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end), slot_style(s.slot)});
        }
        // The selection goes on after the syntax runs so that its background wins while their
        // colours stay.
        runs = overlay_selection(display.size(), std::move(runs), selection::selected_range(r.selection, i, display.size()));
        // The line index is passed as the part number, which is what selected_text later uses to
        // find the line again.
        selection::SelectableText text(std::string(display), std::move(runs), {}, {}, r.selection.group, i);

        ui::Div row = ui::div()
                          .id(ui::ElementId("reader-line", i))
                          .group("reader-row")
                          .relative_position()
                          .flex_row()
                          .h(row_h)
                          .min_w(ui::relative(1.0f))
                          .pl(g)
                          .pr(r.right_inset + 32)
                          .whitespace_nowrap()
                          .bg(row_bg);
        // One guide for each level of depth, starting at the text's left edge. With g = 56, w = 8
        // and an indent unit of 4, depth 3 draws them at 56, 88 and 120.
        for (std::uint8_t k = 0; k < t->lines[i].depth; ++k)
            row.child(ui::div()
                          .absolute()
                          .top(0)
                          .left(g + w * static_cast<float>(k) * static_cast<float>(t->indent_unit))
                          .w(1)
                          .h_full()
                          .bg(theme_color(18)));
        row.child(ui::div().flex_none().text_color(theme_color(4)).child(std::move(text)));
        // One extra cell stands for the selected line break. The last line of the selection has
        // none, since its break is not selected, and an empty line in the middle still shows as
        // selected.
        if (any && first.part <= i && i < last.part) row.child(ui::div().w(w).h_full().flex_none().bg(selection_color()));
        // The gutter is added after the text and filled with the row's background, so text
        // scrolled sideways passes beneath the number instead of showing between its digits.
        ui::Div gutter = ui::div()
                             .absolute()
                             .top(0)
                             .left(x)
                             .w(g)
                             .h_full()
                             .flex_row()
                             .justify_end()
                             .pr(16)
                             .bg(row_bg)
                             .text_color(theme_color(current ? 4 : 14))
                             .child(std::to_string(i + 1));
        // The current line keeps its own number colour under the pointer.
        if (!current) gutter.group_hover("reader-row", [](auto s) { s.text_color(theme_color(13)); });
        row.child(std::move(gutter));
        row.on_click(on_reader(self, [i](FileReader& fr, ui::Context<FileReader>& cx) { set_current_line(fr, i, cx); }));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Draws one list row, which is either a whole block or a single item of a list block. Indexes that
// no longer fit the document give an empty element, because the list may ask for a row after the
// document has changed.
ui::AnyElement render_markdown_item(const FileReader& r, std::size_t i) {
    if (!r.markdown_doc || i >= r.markdown_rows.size()) return ui::div();
    const MarkdownDoc& doc = *r.markdown_doc;
    const MarkdownRow row = r.markdown_rows[i];
    if (row.block >= doc.blocks.size()) return ui::div();
    const Block& block = doc.blocks[row.block];
    const auto* list = std::get_if<MdList>(&block.kind);
    const bool last_row = i + 1 == r.markdown_rows.size();
    // Items of one list keep the list's own gap between them; the block's gap follows its last.
    const bool inside_list = row.item && list && *row.item + 1 < list->items.size();
    // For a list of three items, the first two rows get 4 below and the third gets 12, or 32 if it
    // also ends the document.
    ui::Div outer = ui::div().w_full().flex_row().justify_center().pl(32).pr(r.right_inset + 32).pb(last_row ? 32 : inside_list ? 4 : 12);
    if (i == 0) outer.pt(24);
    // Fills narrow pages and stops growing at 720; the outer row then centres it.
    ui::Div column = ui::div().w_full().max_w(720);
    if (row.item && list && *row.item < list->items.size())
        column.child(render_list_item(doc, list->items[*row.item], *row.item, *list, r.selection, link_folder(r), 0));
    else
        column.child(render_markdown_block(doc, block, r.selection, link_folder(r), 0));
    return std::move(outer).child(std::move(column));
}

ui::AnyElement render_reader(FileReader& r, ui::Window& window, ui::Context<FileReader>& cx) {
    // Empties the group before this pass builds its text elements, which are handed the same
    // group, so that entries from the previous render do not linger.
    r.selection.group->clear();
    if (!r.path) return centred_notice(kFileIcon, std::string(shell::ui_text(kPickFile)), r.right_inset);
    const ui::WeakEntity<FileReader> self = cx.weak_entity();
    // Used for the label, for measuring the header and as the text of the mention, so the three
    // agree.
    const std::string rel = reader_path_text(r);
    const TextDocument* t = r.text();

    ui::Div header = ui::div()
                         .flex_none()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .h(40)
                         .pl(16)
                         .pr(r.right_inset + 16)
                         .border_b(1)
                         .border_color(theme_color(18))
                         .child(files::file_icon_element(files::file_icon_for(r.path->filename().string())))
                         .child(ui::div().min_w(0).whitespace_nowrap().text_ellipsis().text_size(0.875f * ui_size()).text_color(theme_color(4)).child(widgets::one_line(rel)))
                         .child(ui::div().flex_none().text_size(0.75f * ui_size()).text_color(theme_color(14)).child(reader_count_text(r)))
                         .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)));
    if (shows_mode_switch(r)) {
        header.child(widgets::panel()
                         .child(render_mode_toggle(false, !r.source_mode, window, cx.app(), self))
                         .child(render_mode_toggle(true, r.source_mode, window, cx.app(), self)));
    }
    // The mention button keeps its label on one line; where the header cannot hold the name and
    // the label too, the button shows its icon alone and the label as a tooltip.
    const float text = 0.75f * ui_size();
    const std::string mention(shell::ui_text(kMention));
    // The width the header would need with the full mention label. It counts the label even when
    // the button is compact, so the answer does not depend on the current state and the button
    // cannot flip back and forth between frames.
    const float need = 16 + 16 + 8 + widgets::text_width(window, rel, shell::ui_font(), 0.875f * ui_size()) + 8 +
                       widgets::text_width(window, reader_count_text(r), shell::ui_font(), text) + 8 +
                       (shows_mode_switch(r) ? 2 * (16 + 8) + widgets::text_width(window, shell::ui_text(kPreview), shell::ui_font(), text) +
                                                   widgets::text_width(window, shell::ui_text(kSource), shell::ui_font(), text) + 8
                                             : 0) +
                       2 + 16 + 14 + 4 + widgets::text_width(window, mention, shell::ui_font(), text) + 16 + r.right_inset;
    header.child(ui::canvas(
                     [self, need, compact = r.compact_header](ui::Bounds b, ui::Window& w, ui::App&) {
                         // Nothing happens when the state already fits the width, which ends the
                         // cycle of renders. With need = 600, width 550 and compact false, the
                         // flag turns true and one more render follows; that one returns here.
                         if ((b.size.width < need) == compact) return;
                         // The change waits until the current frame's work is done, since it
                         // alters the state that this frame was built from.
                         w.defer([self, fits = b.size.width >= need](ui::Window&, ui::App& app) {
                             self.update(app, [&](FileReader& fr, ui::Context<FileReader>& c) {
                                 fr.compact_header = !fits;
                                 c.notify();
                             });
                         });
                     },
                     [](ui::Bounds, ui::Window&, ui::PaintContext&) {})
                     .absolute()
                     .inset(ui::px(0)));
    ui::Div mention_button = ui::div()
                     .id("mention")
                     .flex_none()
                     .whitespace_nowrap()
                     .flex_row()
                     .items_center()
                     .gap(4)
                     .h(24)
                     .px(8)
                     .rounded(8 / 1.13f)
                     .shape(2.0f)
                     .border(1, theme_color(18))
                     .bg(theme_color(2))
                     .cursor_pointer()
                     .hover([](auto s) { s.bg(theme_color(17)); })
                     .text_size(0.75f * ui_size())
                     .text_color(theme_color(13))
                     .child(icon(kAtIcon, 14, theme_color(14)))
                     .on_click(on_reader(self, [rel](FileReader& fr, ui::Context<FileReader>& c) { emit_mention(fr, rel, c); }));
    if (r.compact_header) mention_button.tooltip(tip::tip_builder(mention));
    else mention_button.child(mention);
    header.relative_position().child(std::move(mention_button));

    ui::AnyElement content;
    // Captures locals by reference and so must be called before render_reader returns. The inner
    // row callback outlives it and captures just the weak handle.
    const auto source_view = [&]() -> ui::AnyElement {
        ui::UniformList list = ui::uniform_list("reader", t->lines.size(), [self](ui::ItemRange range, ui::Window& w, ui::App& app) {
            std::vector<ui::AnyElement> rows;
            self.update(app, [&](FileReader& fr, ui::Context<FileReader>&) { rows = render_source_lines(fr, range, w, self); });
            return rows;
        });
        // The longest line sets the content width, so sideways scrolling reaches its end even
        // while that line is out of view.
        list.track_scroll(r.scroll_handle).with_width_from_item(t->longest_line).size_full().py(8);
        list.style().text = shell::buffer_text_style();
        list.text_size(buffer_size()).text_color(theme_color(4));
        return list;
    };
    if (in_preview(r) && r.markdown_doc && r.markdown_list) {
        ui::List list(*r.markdown_list, [self](std::size_t i, ui::Window&, ui::App& app) {
            ui::AnyElement e;
            self.update(app, [&](FileReader& fr, ui::Context<FileReader>&) { e = render_markdown_item(fr, i); });
            return e;
        });
        list.size_full();
        list.style().text = preview_text_style();
        list.text_size(ui_size()).line_height(ui::relative(1.6f)).text_color(theme_color(4));
        content = std::move(list);
    } else if (in_preview(r) && r.markdown_job) {
        content = ui::div().size_full();
    } else if (t) {
        content = source_view();
    } else if (const auto* b = std::get_if<BinaryDoc>(&r.document)) {
        content = centred_notice(kFileIcon, shell::bytes_text(b->size), r.right_inset);  // "Binary file · 1234 bytes"
    } else if (const auto* g = std::get_if<GoneDoc>(&r.document)) {
        content = centred_notice(kAlertIcon, std::string(shell::ui_text(g->not_regular ? kNotRegular : kGone)), r.right_inset);
    } else {
        // Reached when the document is none of the kinds tested above; it shows the icon with no
        // text.
        content = centred_notice(kFileIcon, std::string(), r.right_inset);
    }
    ui::Div body = ui::div().id("reader-body").flex_col().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_h(0).child(std::move(content));
    // Selecting by mouse makes sense for text documents alone, so notices keep the normal cursor.
    if (t) body.cursor(ui::Cursor::IBeam).on_mouse_down(ui::MouseButton::Left, selection::selection_press(self, &FileReader::selection, r.focus_handle));
    ui::Animation pop{std::chrono::milliseconds(182), true, [](float p) { return shell::ease(p); }};
    // The id includes open_count, so a new count counts as a new element and plays the entrance
    // again, while ordinary renders do not. The margins cancel out: at p = 0.25 the body has 6
    // above and -6 below, so it slides without changing the space it takes.
    ui::AnyElement animated = ui::with_animation(std::move(body), ui::ElementId("reader-body", r.open_count), std::move(pop), [](ui::Div d, float p) {
        return std::move(d).opacity(p).mt((1 - p) * 8).mb(-(1 - p) * 8);
    });

    return ui::div()
        .id("reader")
        .key_context("Reader")
        .track_focus(r.focus_handle)
        .on_action<shell::actions::reader::Copy>(on_reader(self, [](FileReader& fr, ui::Context<FileReader>& c) { copy_reader_selection(fr, c); }))
        .on_action<shell::actions::reader::SelectAll>(on_reader(self, [](FileReader& fr, ui::Context<FileReader>& c) { select_all_in_file(fr, c); }))
        .size_full()
        .flex_col()
        .bg(theme_color(2))
        .child(std::move(header))
        .child(std::move(animated))
        .child(selection::selection_overlay(self, &FileReader::selection, [self](selection::SelectionPoint p, ui::Window&, ui::App& app) {
            self.update(app, [&](FileReader& fr, ui::Context<FileReader>& c) { follow_link(fr, p.part, p.index, c); });
        }));
}

ui::AnyElement FileReader::render(ui::Window& window, ui::Context<FileReader>& cx) { return render_reader(*this, window, cx); }

std::optional<std::string> selected_text(const FileReader& r) {
    const auto [first, last] = r.selection.ordered();
    if (first == last) return std::nullopt;
    std::string out;
    // Kept apart from out.empty() so that an empty first line still gets its line break.
    bool started = false;
    const auto add = [&](std::string_view piece) {
        if (started) out += '\n';
        started = true;
        out += piece;
    };
    if (in_preview(r)) {
        if (!r.markdown_doc) return std::nullopt;
        const auto& texts = r.markdown_doc->texts;
        for (std::uint64_t i = first.part; i <= last.part && i < texts.size(); ++i) {
            const std::string_view s = texts[i].text;
            // The document may have grown shorter since the selection was made, so both ends are
            // clamped to the text. A piece that is empty or would split a character adds an empty
            // string, which keeps the number of lines right.
            const std::size_t a = std::min<std::size_t>(i == first.part ? first.index : 0, s.size());
            const std::size_t b = std::min<std::size_t>(i == last.part ? last.index : s.size(), s.size());
            add(a < b && on_boundary(s, a) && on_boundary(s, b) ? s.substr(a, b - a) : std::string_view());
        }
        return out;
    }
    const TextDocument* t = r.text();
    if (!t) return std::nullopt;
    for (std::uint64_t i = first.part; i <= last.part && i < t->lines.size(); ++i) {
        const std::string_view d = t->display(i);
        std::size_t a = std::min<std::size_t>(i == first.part ? first.index : 0, d.size());
        std::size_t b = std::min<std::size_t>(i == last.part ? last.index : d.size(), d.size());
        std::string_view from = d;
        if (const auto src = t->source(i)) {
            // Back to the file's own bytes (tabs as tabs): how many map entries lie below each end.
            const ExpandedLine e = expand_line(*src);
            if (e.map) {
                const auto below = [&](std::size_t off) {
                    // The map is sorted, so the number of smaller entries is a byte index into the
                    // source. For a map of {0, 4, 5}, an offset of 4 gives 1, and an offset of 2,
                    // inside an expanded tab, gives 1 as well.
                    const auto n = static_cast<std::size_t>(std::lower_bound(e.map->begin(), e.map->end(), off) - e.map->begin());
                    return std::min(n, src->size());
                };
                a = below(a);
                b = below(b);
            }
            from = *src;
        }
        add(a < b && on_boundary(from, a) && on_boundary(from, b) ? from.substr(a, b - a) : std::string_view());
    }
    return out;
}

void copy_reader_selection(FileReader& r, ui::Context<FileReader>& cx) {
    // With nothing selected the clipboard keeps what it had.
    if (auto text = selected_text(r)) ui::clipboard(cx).write_text(std::move(*text));
}

void select_all_in_file(FileReader& r, ui::Context<FileReader>& cx) {
    if (in_preview(r)) {
        if (!r.markdown_doc || r.markdown_doc->texts.empty()) return;
        r.selection.start = {0, 0};
        // The end lies just past the last byte of the last text piece; offsets are half-open, as
        // selected_text reads them.
        r.selection.end = {r.markdown_doc->texts.size() - 1, r.markdown_doc->texts.back().text.size()};
    } else {
        const TextDocument* t = r.text();
        if (!t || t->lines.empty()) return;
        r.selection.start = {0, 0};
        // Measured on the displayed line, since source selections use offsets after tab expansion.
        r.selection.end = {t->lines.size() - 1, t->display(t->lines.size() - 1).size()};
    }
    cx.notify();
}

void set_source_mode(FileReader& r, bool source, ui::Context<FileReader>& cx) {
    if (r.source_mode == source) return;
    r.source_mode = source;
    // Parts mean lines in one view and text pieces in the other, so a selection cannot be carried
    // across. Choosing the mode already in force returns earlier and leaves it alone.
    r.selection.reset();
    cx.notify();
}

void set_current_line(FileReader& r, std::uint64_t line, ui::Context<FileReader>& cx) {
    r.current_line = line;
    cx.notify();
}

void emit_mention(FileReader&, std::string text, ui::Context<FileReader>& cx) { cx.emit(ReaderEvent{ReaderEvent::Mention{std::move(text)}}); }

void follow_link(FileReader& r, std::size_t text, std::size_t offset, ui::Context<FileReader>& cx) {
    // Links exist in the parsed preview alone; in source view the same numbers would point at
    // lines.
    if (r.source_mode || !r.path || !is_markdown_path(*r.path) || !r.text() || !r.markdown_doc) return;
    if (text >= r.markdown_doc->texts.size()) return;
    const MdText& t = r.markdown_doc->texts[text];
    // Link ranges are half-open: one from 3 to 8 is hit at offset 7 and missed at 8. Targets
    // starting with '#' are ignored.
    const auto link = std::find_if(t.links.begin(), t.links.end(), [&](const MdLink& l) { return l.start <= offset && offset < l.end; });
    if (link == t.links.end() || link->target.starts_with('#')) return;
    const LinkTarget target = resolve_link(link_folder(r), link->target);
    if (target.kind == LinkTarget::Kind::External) {
        // Only the web and mail: a file:// or custom-scheme link would start a program.
        if (may_open_externally(target.url)) ui::open_url(cx, target.url);
        return;
    }
    // The error_code overload does not throw; if the check itself fails, exists returns false and
    // no event is emitted.
    std::error_code ec;
    if (std::filesystem::exists(target.path, ec)) cx.emit(ReaderEvent{ReaderEvent::Open{target.path}});
}

}  // namespace reader
