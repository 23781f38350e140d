/*
 * Turns markdown source into a list of texts and a tree of blocks that name those texts by index.
 * parse_markdown drops leading metadata, fences the tables that are too large, lets cmark-gfm
 * build a tree and walks it once, handing each event to Builder. Builder keeps the open containers
 * on a stack and gathers inline pieces in one current text, which becomes a block when a block
 * boundary arrives. The parser and Builder must be given the same rewritten text, because footnote
 * labels are read back from it by line and column.
 */
#include "app/reader/markdown_doc.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/shell/texts.hpp"
#include "hive/shell/unicode.hpp"
#include "syntax/highlight.hpp"
#include "syntax/language.hpp"

namespace reader {
namespace {

// cmark-gfm's cost grows fast with a table's width (it pads short rows to the header's width, and
// reads every cell of a long row): a table past these, or one that would bring the document's
// tables past the cells, shows its source text instead.
constexpr std::size_t kMaxTableColumns = 1000;
constexpr std::size_t kMaxTableCells = 200'000;
// The info string of the fence a large table's source is put in: a control character, so no
// fence a person types takes this meaning by chance.
constexpr std::string_view kTableSourceInfo = "\x1f" "table-source";
constexpr shell::TextRecord kTableTooLarge{"This table is too large to show as a table; its source text follows.",
                                           "这个表格太大，无法按表格显示；下面是它的源文本。",
                                           "この表は大きすぎて表として表示できません。以下はそのソーステキストです。"};
// Quotes and lists nest at most this deep; deeper ones add their blocks to the deepest. The
// document is destroyed and drawn recursively, and 100,000 nested quotes would end the stack.
constexpr std::size_t kMaxNesting = 32;

// Only the end is trimmed; leading blanks stay, so an indented "---" does not count as a metadata
// marker.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The lines are views into text, and callers work out byte offsets from their data pointers, so
// text must stay alive and unchanged. A final newline adds no empty line: "a\n" gives one line,
// "a\n\n" two.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        // The "\r" is left out of the view, so code that steps past a line's end has to skip it as
        // well as the "\n".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// A leading "---" block closed by "---" or "...": the bytes it covers, else 0.
std::size_t metadata_length(std::string_view text) {
    auto lines = split_lines(text);
    // A blank second line rules metadata out, so a document that opens with a "---" rule and an
    // empty line keeps its text.
    if (lines.size() < 3 || trim_blanks(lines[0]) != "---" || trim_blanks(lines[1]).empty()) return 0;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Taken from the view's position, since the line lengths no longer include the line ends.
        // In "---\na: 1\n---\nText" the closing line ends at 12, and with its newline 13 bytes are
        // covered.
        offset = static_cast<std::size_t>(lines[i].data() - text.data()) + lines[i].size();
        if (i >= 2 && (trim_blanks(lines[i]) == "---" || trim_blanks(lines[i]) == "...")) {
            if (offset < text.size() && text[offset] == '\r') ++offset;
            if (offset < text.size() && text[offset] == '\n') ++offset;
            return offset;
        }
    }
    return 0;
}

// Cells of one table line: its pipes, less a leading and a trailing one, plus one.
std::size_t count_cells(std::string_view line) {
    std::string_view s = line;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    s = trim_blanks(s);
    if (s.empty()) return 0;
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash takes the next character with it, so "a \| b" is one cell.
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        pipes += s[i] == '|';
    }
    // "| a | b |" has three pipes: four, less the leading and the trailing one, leaves two cells.
    // The size test below keeps a lone "|" from being taken off twice, and a line with any content
    // counts as one cell at least.
    std::size_t cells = pipes + 1;
    if (s.front() == '|') --cells;
    if (s.size() > 1 && s.back() == '|' && s[s.size() - 2] != '\\') --cells;
    return std::max<std::size_t>(cells, 1);
}

// Looks only at the characters and asks for one dash, so a plain "---" passes as well;
// large_tables also requires a pipe for that reason.
bool is_delimiter_row(std::string_view line) {
    bool dash = false;
    for (char c : line) {
        if (c == '-')
            dash = true;
        else if (c != '|' && c != ':' && c != ' ' && c != '\t')
            return false;
    }
    return dash;
}

// The line without the quote markers and indentation of its containers.
std::string_view content_of(std::string_view line) {
    // Any mix of blanks and ">" is skipped, so "> > | a |" gives "| a |". List markers are not
    // skipped.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>')) ++i;
    return line.substr(i);
}

// The fence a line opens or closes: its character and length, else none.
std::optional<std::pair<char, std::size_t>> fence_of(std::string_view content) {
    if (content.empty() || (content[0] != '`' && content[0] != '~')) return std::nullopt;
    // Whatever follows the run is ignored here: "```cpp" gives a backtick and 3. Whether the line
    // may close a fence is for the caller to decide.
    const std::size_t n = content.find_first_not_of(content[0]);
    const std::size_t length = n == std::string_view::npos ? content.size() : n;
    if (length < 3) return std::nullopt;
    return std::pair{content[0], length};
}

// The tables too large to lay out, as their first and last line (the header and the last row).
// Lines inside fenced code are no table.
std::vector<std::pair<std::size_t, std::size_t>> large_tables(const std::vector<std::string_view>& lines) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // Cells of the tables that stay tables, summed over the document. Fenced tables add nothing,
    // so a small table after a huge one can still be laid out.
    std::size_t laid_out = 0;
    std::optional<std::pair<char, std::size_t>> open;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto f = fence_of(content_of(lines[i]))) {
            if (!open)
                open = f;
            else if (f->first == open->first && f->second >= open->second &&
                     trim_blanks(content_of(lines[i]).substr(f->second)).empty())
                open.reset();
            continue;
        }
        if (open || i == 0) continue;
        const std::string_view delimiter = content_of(lines[i]);
        // A table is found by its delimiter row, which needs a pipe and a header line above that
        // is not blank.
        if (!is_delimiter_row(delimiter) || delimiter.find('|') == std::string_view::npos ||
            trim_blanks(content_of(lines[i - 1])).empty())
            continue;
        const std::size_t columns = std::max(count_cells(delimiter), count_cells(content_of(lines[i - 1])));
        // The count starts with the header row. Short rows count at full width because they get
        // padded: three columns with rows of 2 and 5 cells make 3 + 3 + 5 = 11 cells, the widest
        // row being 5.
        std::size_t widest = columns, cells = columns;
        std::size_t j = i + 1;
        for (; j < lines.size() && !trim_blanks(content_of(lines[j])).empty(); ++j) {
            const std::size_t n = count_cells(content_of(lines[j]));
            widest = std::max(widest, n);
            cells += std::max(columns, n);
        }
        if (widest > kMaxTableColumns || laid_out + cells > kMaxTableCells)
            out.emplace_back(i - 1, j - 1);
        else
            laid_out += cells;
        // j is the blank line that ended the table, or the end of the lines; the loop's own step
        // then moves past it.
        i = j;
    }
    return out;
}

// The text with each large table's lines inside a fence of its own, at the table's indentation
// and quote depth, so the table reads as its source.
std::string fence_tables(std::string_view text, const std::vector<std::string_view>& lines,
                         const std::vector<std::pair<std::size_t, std::size_t>>& tables) {
    // Valid only for views into this same text, so lines must come from split_lines(text).
    auto offset = [&](std::string_view line) { return static_cast<std::size_t>(line.data() - text.data()); };
    std::string out;
    out.reserve(text.size() + tables.size() * 64);
    std::size_t copied = 0;
    for (auto [first, last] : tables) {
        const std::size_t from = offset(lines[first]);
        std::size_t to = offset(lines[last]) + lines[last].size();
        // The whole line end belongs to the body, so the text copied after the closing fence
        // starts on a fresh line.
        if (to < text.size() && text[to] == '\r') ++to;
        if (to < text.size() && text[to] == '\n') ++to;
        const std::string_view body = text.substr(from, to - from);
        const std::string_view delimiter = lines[first + 1];
        // What content_of strips from the delimiter row is the prefix: "> |---|---|" gives "> ",
        // so both fence lines stay in the same quote.
        const std::string prefix(delimiter.substr(0, delimiter.size() - content_of(delimiter).size()));
        std::size_t run = 0, longest = 0;
        // run is updated inside the call and falls back to 0 at any other character. The fence is
        // one longer than the longest run of tildes, so no line of the table can close it: a body
        // with "~~~~" gets five.
        for (char c : body) longest = std::max(longest, run = c == '~' ? run + 1 : 0);
        const std::string fence(std::max<std::size_t>(3, longest + 1), '~');
        out.append(text.substr(copied, from - copied));
        out.append(prefix).append(fence).append(kTableSourceInfo).append("\n");
        out.append(body);
        // A table that ends the text may lack a final newline, and the closing fence needs a line
        // of its own.
        if (!body.ends_with('\n')) out.append("\n");
        out.append(prefix).append(fence).append("\n");
        copied = to;
    }
    out.append(text.substr(copied));
    return out;
}

// Registration is global to the process, and call_once makes parallel parses wait for it. Without
// it parse_tree would find no extensions and quietly go on without tables, strikethrough and task
// lists.
void ensure_extensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// next_scalar moves i forward by itself. An empty text counts as blank.
bool is_unicode_blank(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (!hive::shell::is_white_space(hive::shell::next_scalar(s, i))) return false;
    return true;
}

std::size_t trimmed_end(std::string_view s) {
    // The end once trailing Unicode white space is removed.
    std::size_t end = 0, i = 0;
    while (i < s.size()) {
        char32_t c = hive::shell::next_scalar(s, i);
        // Remembers the end of the last visible character, so inner blanks stay: "a b " gives 3.
        if (!hive::shell::is_white_space(c)) end = i;
    }
    return end;
}

// One open block container. A list fills items, and the other kinds fill blocks; start is empty
// for a bullet list. checkbox is 2 for no box, 1 for ticked and 0 for unticked.
struct Container {
    enum Kind { Root, QuoteC, ListC, Item } kind;
    std::vector<Block> blocks;  // root, quote, item
    std::optional<std::uint64_t> start;
    std::vector<ListItem> items;
    std::uint8_t checkbox = 2;
};

struct Style {
    bool bold, italic, strike, code, link;
};

// Takes the events in document order, then finish once, which moves the results out. The stack's
// first entry is the root and is never popped. A text is pushed before the block that names it, so
// its index is always size() - 1 at that point.
class Builder {
public:
    // lines_ holds views into source, which has to outlive the builder.
    Builder(std::string_view source, const syntax::CancelFlag* cancel)
        : lines_(split_lines(source)), cancel_(cancel),
          // One budget for all the fences: a document of many hard ones gives up once.
          budget_(syntax::Budget::from_now(syntax::Budget::for_text(source.size()))) {}

    MarkdownDoc finish() {
        // Flushed before the containers close, so a last open text lands in the innermost of them.
        flush_paragraph();
        while (stack_.size() > 1) close_container();
        return {std::move(stack_.front().blocks), std::move(texts_)};
    }

    void on_node(cmark_node* node, cmark_event_type ev) {
        const bool enter = ev == CMARK_EVENT_ENTER;
        const cmark_node_type type = cmark_node_get_type(node);
        const char* ext = cmark_node_get_type_string(node);
        // Nodes that belong to an extension are told apart by name, as their type numbers are
        // assigned at run time and cannot be switch cases.
        if (cmark_node_get_syntax_extension(node)) {
            extension_node(node, ext, enter);
            return;
        }
        switch (type) {
        // Both events flush: entering ends any text still open, and leaving turns the paragraph's
        // own text into a block.
        case CMARK_NODE_PARAGRAPH:
            flush_paragraph();
            break;
        case CMARK_NODE_HEADING:
            if (enter) {
                flush_paragraph();
                heading_ = true;
                level_ = static_cast<std::uint8_t>(cmark_node_get_heading_level(node));
            } else {
                // An image in a heading stays as its alt text; left in images_, it could turn a
                // later paragraph into an image block. A heading without text still gets an empty
                // text, so its index is valid.
                images_.clear();
                texts_.push_back(take_text());
                current_blocks().push_back({Heading{texts_.size() - 1, heading_ ? level_ : std::uint8_t{1}}});
                heading_ = false;
            }
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            flush_paragraph();
            // The flush comes first, so pending text goes into the container that was open before
            // this one, even when this one is skipped.
            if (too_deep(enter)) break;
            if (enter)
                stack_.push_back({Container::QuoteC, {}, {}, {}, 2});
            else
                close_container();
            break;
        case CMARK_NODE_LIST:
            flush_paragraph();
            if (too_deep(enter)) break;
            if (enter) {
                Container c{Container::ListC, {}, {}, {}, 2};
                if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST)
                    c.start = static_cast<std::uint64_t>(std::max(0, cmark_node_get_list_start(node)));
                stack_.push_back(std::move(c));
            } else {
                close_container();
            }
            break;
        case CMARK_NODE_ITEM:
            flush_paragraph();
            if (too_deep(enter)) break;
            if (enter) {
                Container c{Container::Item, {}, {}, {}, 2};
                if (ext && std::strcmp(ext, "tasklist") == 0)
                    c.checkbox = cmark_gfm_extensions_get_tasklist_item_checked(node) ? 1 : 0;
                stack_.push_back(std::move(c));
            } else {
                close_container();
            }
            break;
        case CMARK_NODE_CODE_BLOCK:
            // cmark sends leaf nodes such as code blocks, rules and text an enter event only, so
            // these cases do not test enter.
            code_block(node);
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            flush_paragraph();
            current_blocks().push_back({Rule{}});
            break;
        case CMARK_NODE_TEXT:
            push_text(literal(node), style());
            break;
        case CMARK_NODE_CODE: {
            Style s = style();
            s.code = true;
            push_text(literal(node), s);
            break;
        }
        case CMARK_NODE_SOFTBREAK:
            push_text(" ", style());
            break;
        case CMARK_NODE_LINEBREAK:
            push_text("\n", style());
            break;
        case CMARK_NODE_HTML_INLINE:
            inline_html(literal(node));
            break;
        case CMARK_NODE_EMPH:
            count(emph_, enter);
            break;
        case CMARK_NODE_STRONG:
            count(strong_, enter);
            break;
        case CMARK_NODE_LINK:
            if (enter) {
                const char* url = cmark_node_get_url(node);
                // A link's range is known only at its end, so the start waits here as an offset
                // into the current text. While the entry is present, style() marks new text as
                // link text.
                links_.push_back({url ? url : "", current_ ? current_->text.size() : 0});
            } else if (!links_.empty()) {
                auto [target, start] = std::move(links_.back());
                links_.pop_back();
                // A link without any text leaves no range, which keeps start below end.
                if (current_ && start < current_->text.size())
                    current_->links.push_back({start, current_->text.size(), std::move(target)});
            }
            break;
        case CMARK_NODE_IMAGE:
            if (enter) {
                const char* url = cmark_node_get_url(node);
                // The alt text arrives as ordinary text nodes between the two events; the offsets
                // note which part of the current text it is.
                pending_image_ = std::pair<std::string, std::size_t>{url ? url : "", current_ ? current_->text.size() : 0};
            } else if (pending_image_) {
                // An image without alt text has produced no text yet. An empty one is opened so
                // that flush_paragraph does not return early and lose the image.
                if (!current_) current_ = MdText{};
                images_.push_back({pending_image_->first, pending_image_->second, current_->text.size()});
                pending_image_.reset();
            }
            break;
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            if (enter) push_text(footnote_text(node), style());
            break;
        default:
            break;  // the document, HTML blocks, footnote definitions
        }
    }

private:
    struct PendingImage {
        std::string target;
        std::size_t start, end;
    };

    // cmark-gfm gives a reference the footnote's number; the text shows its label, read back
    // from the source where the reference stands.
    std::string footnote_text(cmark_node* node) const {
        const int line = cmark_node_get_start_line(node);
        const int a = cmark_node_get_start_column(node), b = cmark_node_get_end_column(node);
        // Lines and columns count from 1 and the end column is included. In "See [^ab]." the
        // reference spans 5 to 9, so five bytes are taken from offset 4 and the text becomes
        // "[ab]". If the position does not hold such a reference, the node's own literal is shown.
        if (line >= 1 && static_cast<std::size_t>(line) <= lines_.size() && a >= 1 && b > a) {
            std::string_view l = lines_[static_cast<std::size_t>(line) - 1];
            if (static_cast<std::size_t>(b) <= l.size()) {
                std::string_view ref = l.substr(static_cast<std::size_t>(a) - 1, static_cast<std::size_t>(b - a) + 1);
                if (ref.size() > 3 && ref.substr(0, 2) == "[^" && ref.back() == ']')
                    return "[" + std::string(ref.substr(2, ref.size() - 3)) + "]";
            }
        }
        return "[" + std::string(literal(node)) + "]";
    }

    // A container past the nesting limit is not opened, and its end closes nothing; containers
    // nest properly, so the skipped ones are always the innermost.
    bool too_deep(bool enter) {
        // The root is on the stack too, so up to 33 entries stand for 32 open containers. Once one
        // is skipped, everything inside it is skipped until the count is back at 0. The call
        // changes that count, so it must be made exactly once for each enter and each exit.
        if (enter && (skipped_ > 0 || stack_.size() > kMaxNesting)) {
            ++skipped_;
            return true;
        }
        if (!enter && skipped_ > 0) {
            --skipped_;
            return true;
        }
        return false;
    }

    static std::string_view literal(cmark_node* node) {
        const char* s = cmark_node_get_literal(node);
        // cmark returns null for a node without a literal, and a string_view must not be built
        // from null.
        return s ? std::string_view(s) : std::string_view();
    }
    // A depth rather than a flag, so emphasis inside emphasis lasts until the outer one ends. It
    // stops at 255 and at 0 instead of wrapping.
    static void count(std::uint8_t& c, bool enter) {
        if (enter)
            c = static_cast<std::uint8_t>(c == 255 ? 255 : c + 1);
        else if (c > 0)
            --c;
    }
    Style style() const {
        // Alt text is shown in italics while an image is open. code stays false here, and the
        // inline code case sets it.
        return {strong_ != 0, emph_ != 0 || pending_image_.has_value(), strike_ != 0, false, !links_.empty()};
    }

    void extension_node(cmark_node* node, const char* ext, bool enter) {
        const std::string_view name = ext ? ext : "";
        if (name == "strikethrough") {
            count(strike_, enter);
        } else if (name == "table") {
            if (enter) {
                flush_paragraph();
                Table t;
                const std::uint16_t n = cmark_gfm_extensions_get_table_columns(node);
                const std::uint8_t* a = cmark_gfm_extensions_get_table_alignments(node);
                for (std::uint16_t i = 0; i < n; ++i) {
                    const std::uint8_t c = a ? a[i] : 0;
                    // 1 is centred and 2 is right; left and unset columns both become 0.
                    t.alignments.push_back(c == 'c' ? 1 : c == 'r' ? 2 : 0);
                }
                table_ = std::move(t);
            } else if (table_) {
                // The table is added only at its end, when all its rows have been gathered, and
                // goes into the container that is open then.
                current_blocks().push_back({std::move(*table_)});
                table_.reset();
            }
        } else if (name == "table_row" || name == "table_header") {
            if (enter) {
                row_.clear();
            } else if (table_) {
                if (cmark_gfm_extensions_get_table_row_is_header(node))
                    table_->header = std::move(row_);
                else
                    table_->rows.push_back(std::move(row_));
                // The row may just have been moved from, which leaves a vector in an unspecified
                // state, so it is cleared before reuse.
                row_.clear();
            }
        } else if (name == "table_cell") {
            if (enter) {
                // Every cell starts a text at once, so an empty cell still has an index and the
                // columns stay aligned.
                current_ = MdText{};
            } else {
                // Images in cells stay as alt text and must not carry over into the next
                // paragraph.
                images_.clear();
                texts_.push_back(take_text());
                if (table_) row_.push_back(texts_.size() - 1);
            }
        } else if (name == "tasklist") {
            // A task item is an item of its own type.
            on_item(node, enter);
        }
    }

    void on_item(cmark_node* node, bool enter) {
        flush_paragraph();
        if (too_deep(enter)) return;
        if (enter) {
            Container c{Container::Item, {}, {}, {}, 2};
            c.checkbox = cmark_gfm_extensions_get_tasklist_item_checked(node) ? 1 : 0;
            stack_.push_back(std::move(c));
        } else {
            close_container();
        }
    }

    void code_block(cmark_node* node) {
        flush_paragraph();
        int len = 0, off = 0;
        char ch = 0;
        const bool fenced = cmark_node_get_fenced(node, &len, &off, &ch) != 0;
        const char* info = cmark_node_get_fence_info(node);
        const std::string language = fenced && info ? info : "";
        MdText t;
        t.text = std::string(literal(node));
        // cmark ends a block's literal with a newline; one is dropped so that no empty last line
        // shows, while blank lines of the source before it remain.
        if (!t.text.empty() && t.text.back() == '\n') t.text.pop_back();
        // Only fences written by fence_tables carry this info string. The note becomes an italic
        // paragraph placed before the table's source.
        if (language == kTableSourceInfo) {
            MdText note;
            note.text = std::string(shell::ui_text(kTableTooLarge));
            MdSpan s;
            s.end = note.text.size();
            s.italic = 1;
            note.spans.push_back(s);
            texts_.push_back(std::move(note));
            current_blocks().push_back({Paragraph{texts_.size() - 1}});
        }
        const bool cancelled = cancel_ && cancel_->load(std::memory_order_relaxed) != 0;
        // 255 means no language. The block then keeps its text without spans, as it also does when
        // highlight returns nothing.
        const std::uint8_t id = language.empty() || cancelled ? 255 : syntax::resolve_language(language);
        if (id != 255) {
            if (auto lines = syntax::highlight(t.text, id, cancel_, budget_)) {
                std::size_t offset = 0, k = 0, start = 0;
                std::string_view text = t.text;
                while (k < lines->size() && start <= text.size()) {
                    for (const auto& s : (*lines)[k]) {
                        MdSpan m;
                        // The highlighter counts from the start of each line, while spans count
                        // from the start of the text: in "ab\ncd" a span 0 to 2 on the second line
                        // becomes 3 to 5.
                        m.start = offset + s.start;
                        m.end = offset + s.end;
                        m.slot = s.slot;
                        // Empty spans and spans past the text are left out, so each stored range
                        // can be used as it is.
                        if (m.start < m.end && m.end <= text.size()) t.spans.push_back(m);
                    }
                    const std::size_t nl = text.find('\n', start);
                    if (nl == std::string_view::npos) break;
                    start = nl + 1;
                    offset = start;
                    ++k;
                }
            }
        }
        texts_.push_back(std::move(t));
        current_blocks().push_back({CodeBlock{texts_.size() - 1}});
    }

    void inline_html(std::string_view html) {
        auto trim = [](std::string_view s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
            return s;
        };
        std::string_view s = trim(html);
        while (!s.empty() && s.front() == '<') s.remove_prefix(1);
        while (!s.empty() && s.back() == '>') s.remove_suffix(1);
        while (!s.empty() && s.back() == '/') s.remove_suffix(1);
        s = trim(s);
        // Only a line break tag has an effect; other inline tags vanish while the text between
        // them stays. Setting bit 0x20 lower-cases the letters: "<BR />" becomes "BR /", then
        // "BR", and matches.
        if (s.size() == 2 && (s[0] | 0x20) == 'b' && (s[1] | 0x20) == 'r') push_text("\n", style());
    }

    void push_text(std::string_view piece, Style st) {
        // An empty piece must not open a text, because an open text makes flush_paragraph go on to
        // build a block.
        if (piece.empty()) return;
        if (!current_) current_ = MdText{};
        MdText& t = *current_;
        const std::size_t at = t.text.size();
        t.text.append(piece);
        MdSpan s;
        s.start = at;
        s.end = t.text.size();
        s.bold = st.bold;
        s.italic = st.italic;
        s.strikethrough = st.strike;
        s.code = st.code;
        s.link = st.link;
        // Neighbouring pieces of the same style share a span: "a", " " and "b" give one span 0 to
        // 3. Each piece starts where the last one ended, so the spans cover the text without gaps.
        if (!t.spans.empty()) {
            MdSpan& last = t.spans.back();
            if (last.end == at && last.slot == 255 && last.bold == s.bold && last.italic == s.italic &&
                last.strikethrough == s.strikethrough && last.code == s.code && last.link == s.link) {
                last.end = s.end;
                return;
            }
        }
        t.spans.push_back(s);
    }

    MdText take_text() {
        MdText t = current_ ? std::move(*current_) : MdText{};
        // Moving out of an optional leaves it set, so it is reset to show that no text is open.
        current_.reset();
        return t;
    }

    void flush_paragraph() {
        // The images are taken even when no text is open, so none is left for a later paragraph.
        std::vector<PendingImage> images = std::move(images_);
        images_.clear();
        if (!current_) return;
        MdText t = take_text();
        // The image must cover the whole text, trailing blanks aside. "![cat](c.png)" gives the
        // text "cat" and the range 0 to 3, so it is an image block; with " hi" behind it the text
        // ends at 6, and it stays a paragraph.
        const bool image_only = images.size() == 1 && images[0].start == 0 && images[0].end == trimmed_end(t.text);
        // The image test goes first, since an image with empty alt text would otherwise be dropped
        // as blank.
        if (!image_only && is_unicode_blank(t.text)) return;
        texts_.push_back(std::move(t));
        if (image_only)
            current_blocks().push_back({Image{images[0].target, texts_.size() - 1}});
        else
            current_blocks().push_back({Paragraph{texts_.size() - 1}});
    }

    std::vector<Block>& current_blocks() {
        Container& top = stack_.back();
        if (top.kind == Container::ListC) {
            // A block placed straight into a list gets an item of its own, so each call here adds
            // one. Use the returned reference at once: a later push on the stack or on the items
            // can invalidate it.
            top.items.push_back({});
            return top.items.back().blocks;
        }
        return top.blocks;
    }

    void close_container() {
        if (stack_.size() <= 1) return;
        // Taken off the stack before current_blocks is called, so the finished block goes into its
        // parent and not into itself.
        Container c = std::move(stack_.back());
        stack_.pop_back();
        switch (c.kind) {
        case Container::QuoteC:
            current_blocks().push_back({Quote{std::move(c.blocks)}});
            break;
        case Container::ListC:
            current_blocks().push_back({MdList{c.start, std::move(c.items)}});
            break;
        case Container::Item: {
            ListItem item{std::move(c.blocks), c.checkbox};
            Container& top = stack_.back();
            // An item whose parent is no list is wrapped in a bullet list of one, so it is not
            // lost.
            if (top.kind == Container::ListC)
                top.items.push_back(std::move(item));
            else
                current_blocks().push_back({MdList{std::nullopt, {std::move(item)}}});
            break;
        }
        case Container::Root:
            break;
        }
    }

    std::vector<MdText> texts_;
    std::vector<Container> stack_{Container{Container::Root, {}, {}, {}, 2}};
    // Unset means no text is open, which is not the same as an open text that is still empty.
    std::optional<MdText> current_;
    std::vector<std::pair<std::string, std::size_t>> links_;
    std::vector<PendingImage> images_;
    std::optional<std::pair<std::string, std::size_t>> pending_image_;
    std::optional<Table> table_;
    std::vector<std::size_t> row_;
    std::vector<std::string_view> lines_;
    const syntax::CancelFlag* cancel_;
    syntax::Budget budget_;
    std::size_t skipped_ = 0;
    bool heading_ = false;
    std::uint8_t level_ = 1;
    std::uint8_t strong_ = 0, emph_ = 0, strike_ = 0;
};

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
// Frees the node with its whole subtree, so pointers to nodes inside a tree are borrowed and end
// with its root.
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

}  // namespace

namespace {

using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

// Labels that a line "[^label]:" (up to three spaces in) defines, in order, each once.
std::vector<std::string> footnote_labels(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : split_lines(text)) {
        std::size_t i = 0;
        while (i < 3 && i < line.size() && line[i] == ' ') ++i;
        if (line.substr(i, 2) != "[^") continue;
        const std::size_t close = line.find(']', i + 2);
        // The label must not be empty and the colon must follow the bracket directly, so "[^]:"
        // and "[^a] :" are passed over.
        if (close == std::string_view::npos || close == i + 2 || close + 1 >= line.size() || line[close + 1] != ':') continue;
        std::string label(line.substr(i + 2, close - i - 2));
        if (std::find(out.begin(), out.end(), label) == out.end()) out.push_back(std::move(label));
    }
    return out;
}

NodePtr parse_tree(std::string_view text) {
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        // Extensions have to be attached before any text is fed; one that is not registered is
        // left out.
        if (cmark_syntax_extension* e = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser.get(), e);
    }
    cmark_parser_feed(parser.get(), text.data(), text.size());
    return NodePtr(cmark_parser_finish(parser.get()));
}

// cmark-gfm moves referenced footnote definitions to the end and drops the others: every
// definition is referenced from one appended line, which is then removed, and each definition
// goes back before the first top-level block that starts after it.
NodePtr parse_with_footnotes(std::string_view text) {
    const std::vector<std::string> labels = footnote_labels(text);
    NodePtr root;
    if (!labels.empty()) {
        std::string src(text);
        src += "\n\n";
        const int refs_line = static_cast<int>(std::count(src.begin(), src.end(), '\n')) + 1;
        for (const auto& l : labels) src += "[^" + l + "]";
        src += "\n";
        root = parse_tree(src);
        // The appended line must come back as a paragraph of its own (an open fence or HTML
        // block may have swallowed it).
        cmark_node* last = root ? cmark_node_last_child(root.get()) : nullptr;
        while (last && cmark_node_get_type(last) == CMARK_NODE_FOOTNOTE_DEFINITION) last = cmark_node_previous(last);
        if (last && cmark_node_get_type(last) == CMARK_NODE_PARAGRAPH && cmark_node_get_start_line(last) == refs_line)
            cmark_node_free(last);  // unlinks it
        else
            root.reset();
    }
    // Also the way back when the appended line was swallowed: the plain text is parsed again, and
    // definitions that nothing refers to are then missing.
    if (!root) root = parse_tree(text);
    if (!root) return root;
    // Collected first, because moving nodes while walking their siblings would upset the walk.
    std::vector<cmark_node*> defs;
    for (cmark_node* n = cmark_node_first_child(root.get()); n; n = cmark_node_next(n))
        if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) defs.push_back(n);
    for (cmark_node* def : defs) {
        const int line = cmark_node_get_start_line(def);
        for (cmark_node* n = cmark_node_first_child(root.get()); n; n = cmark_node_next(n)) {
            // Other definitions do not count as a place to insert before. If no other block starts
            // later, the definition stays at the end.
            if (n == def || cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) continue;
            if (cmark_node_get_start_line(n) > line) {
                // cmark unlinks the definition from its old place before inserting it.
                cmark_node_insert_before(n, def);
                break;
            }
        }
    }
    return root;
}

}  // namespace

MarkdownDoc parse_markdown(std::string_view text, const syntax::CancelFlag* cancel) {
    // Has to come before parse_tree looks the extensions up by name.
    ensure_extensions();
    text.remove_prefix(metadata_length(text));
    // Declared outside the inner block because text may become a view of it, and both the parse
    // and the builder use that view until the return.
    std::string fenced;
    {
        const std::vector<std::string_view> lines = split_lines(text);
        const auto tables = large_tables(lines);
        if (!tables.empty()) {
            fenced = fence_tables(text, lines, tables);
            text = fenced;
        }
    }
    NodePtr root = parse_with_footnotes(text);
    Builder b(text, cancel);
    // Without a tree the result is an empty document, not an error.
    if (!root) return b.finish();
    // Declared after root and so destroyed before it; the iterator must not outlive the tree it
    // walks.
    std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root.get()));
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) b.on_node(cmark_iter_get_node(it.get()), ev);
    return b.finish();
}

}  // namespace reader
