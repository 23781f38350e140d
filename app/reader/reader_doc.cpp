/*
 * Turns a file on disk into the lines the reader draws, then adds syntax colours and the markdown
 * preview from background jobs. A load runs from read_reader_bytes through decode_utf8 and
 * build_text_document into a TextDocument, whose text buffer the jobs share instead of copying.
 * Their results come back through callbacks that are handed the FileReader, mainly apply_highlight
 * and apply_markdown. Tab expansion and cutting are written twice, in append_expanded for the
 * document and in expand_line for the spans, and the two must agree or colours land on the wrong
 * characters. Opening and reloading both end in load_reader_file, which stops early when the
 * file's stamp has not changed.
 */
#include "app/reader/reader_doc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "hive/shell/unicode.hpp"
#include "platform/fd.hpp"
#include "syntax/language.hpp"

namespace reader {
namespace {

// Splits at "\n", dropping one "\r" before it; no empty line after a final "\n".
template <class F>
void for_each_line(std::string_view text, F fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t stop = end;
        // A "\r" at the very end of the text, with no "\n" after it, stays part of the line. The
        // stop > start test keeps an empty line from looking at the byte before its own start.
        if (nl != std::string_view::npos && stop > start && text[stop - 1] == '\r') --stop;
        // The callback returns false to end the walk early.
        if (!fn(text.substr(start, stop - start))) return;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, by
    // its lead byte.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::optional<FileTime> file_time(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size)};
}

// expand_line's display text without its column map, for text that is valid UTF-8.
void append_expanded(std::string& out, std::string_view line) {
    std::size_t c = 0, i = 0;
    while (i < line.size()) {
        // Counts columns, not bytes. kMaxColumns is a multiple of the tab width, so a tab reaching
        // the limit ends exactly on it and the display never exceeds 2000 columns plus the
        // ellipsis.
        if (c >= kMaxColumns) {
            out += "\xE2\x80\xA6";
            return;
        }
        const unsigned char b = static_cast<unsigned char>(line[i]);
        if (b == '\t') {
            // Fills up to the next multiple of four: a tab at column 5 adds 3 spaces and ends at
            // column 8.
            const std::size_t n = 4 - c % 4;
            out.append(n, ' ');
            c += n;
            ++i;
            continue;
        }
        // Stepping over continuation bytes is enough to find the next character because the text
        // is already valid; expand_line decodes properly instead.
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        out.append(line.data() + i, next - i);
        ++c;
        i = next;
    }
}

// True when every byte is ASCII or part of a well-formed sequence; ASCII goes eight bytes a step.
bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // The mask picks the top bit of each of the eight bytes; none set means all eight are
            // ASCII. The memcpy allows a load from any alignment.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        // A bad byte decodes as U+FFFD one byte long; a real U+FFFD takes three.
        if (hive::shell::next_scalar(s, i) == U'\uFFFD' && i - at == 1) return false;
    }
    return true;
}

// Destroying the job sets its cancel flag, so the worker is told to stop as well as its result
// being dropped.
void cancel_highlight(FileReader& r) { r.highlight_job.reset(); }

}  // namespace

ExpandedLine expand_line(std::string_view line) {
    // The same test as in build_text_document, so a line has a map here exactly when its
    // ReaderLine is marked as mapped.
    if (line.size() <= kMaxColumns && line.find('\t') == std::string_view::npos) return {std::string(line), std::nullopt};
    ExpandedLine out;
    // Maps a byte offset in the source line to a byte offset in the display text. For a tab
    // followed by "int" it holds 0, 4, 5, 6 and, for the end, 7.
    std::vector<std::uint32_t> map(line.size() + 1, 0);
    std::size_t c = 0, i = 0;
    while (i < line.size()) {
        if (c >= kMaxColumns) {
            const auto at = static_cast<std::uint32_t>(out.display.size());
            // All source bytes past the cut point at the start of the ellipsis, so a span lying
            // wholly beyond it becomes empty and one crossing it ends there.
            std::fill(map.begin() + static_cast<std::ptrdiff_t>(i), map.end(), at);
            out.display += "\xE2\x80\xA6";
            out.map = std::move(map);
            return out;
        }
        std::size_t next = i;
        hive::shell::next_scalar(line, next);
        // Every byte of a multi-byte character gets the offset where that character starts, so no
        // mapped offset falls inside one.
        for (std::size_t k = i; k < next; ++k) map[k] = static_cast<std::uint32_t>(out.display.size());
        if (line[i] == '\t') {
            const std::size_t n = 4 - c % 4;
            out.display.append(n, ' ');
            c += n;
        } else {
            out.display.append(line.substr(i, next - i));
            ++c;
        }
        i = next;
    }
    map[line.size()] = static_cast<std::uint32_t>(out.display.size());
    out.map = std::move(map);
    return out;
}

bool is_markdown_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file rather than an extension, so ".md" is not markdown, while
    // "notes.MD" is, after the lowering below.
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return ext == "md" || ext == "mkd" || ext == "mdown" || ext == "markdown";
}

ReadResult read_reader_bytes(const std::filesystem::path& path) {
    ReadResult r;
    // Looked at first, so a device is never opened; non-blocking, so a FIFO swapped in since
    // neither blocks the open nor gets read, and fstat then refuses it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        r.failure = GoneDoc{};
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.failure = GoneDoc{true};
        return r;
    }
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        r.failure = GoneDoc{};
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.failure = GoneDoc{true};
        return r;
    }
    // Never more than the cut and one byte, whatever the size says.
    const std::size_t want = kMaxTextBytes + 1;
    // The spare byte lets a file of the stated size reach end of file without the buffer growing:
    // 100 bytes are read into 101, and the next read returns 0. If the file has grown, or reports
    // size 0 but has content, the loop doubles the buffer up to the limit.
    r.bytes.resize(std::min<std::size_t>(want, static_cast<std::size_t>(st.st_size) + 1));
    std::size_t got = 0;
    while (got < r.bytes.size()) {
        ssize_t n = ::read(fd.get(), r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.failure = GoneDoc{};
            r.bytes.clear();
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == r.bytes.size() && r.bytes.size() < want) r.bytes.resize(std::min(want, r.bytes.size() * 2));
    }
    r.bytes.resize(got);
    // Only the first kBinaryProbe bytes decide; a zero byte further on leaves the file a text.
    if (std::memchr(r.bytes.data(), 0, std::min(kBinaryProbe, r.bytes.size()))) {
        // The larger of the two, as the file may have grown between fstat and the reads.
        r.failure = BinaryDoc{std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), got)};
        r.bytes.clear();
        return r;
    }
    // The one byte read beyond the limit shows that there is more, even when the size from fstat
    // did not say so.
    r.truncated = r.bytes.size() > kMaxTextBytes || static_cast<std::uint64_t>(st.st_size) > kMaxTextBytes;
    if (r.bytes.size() > kMaxTextBytes) r.bytes.resize(kMaxTextBytes);
    return r;
}

std::string decode_utf8(std::string bytes) {
    // Text that is already valid is moved through without a copy.
    if (is_valid_utf8(bytes)) return bytes;
    return hive::shell::to_valid_utf8(bytes);
}

// The view points into one of the document's two buffers, so it must not outlive the document.
std::string_view TextDocument::display(std::size_t i) const {
    const ReaderLine& l = lines[i];
    return std::string_view(l.mapped ? expanded : *text).substr(l.start, l.length);
}

std::optional<std::string_view> TextDocument::source(std::size_t i) const {
    const ReaderLine& l = lines[i];
    if (!l.mapped) return std::nullopt;
    return std::string_view(*text).substr(l.source_start, l.source_length);
}

// Works in passes: the first records lines and raw indents, then the indent unit is chosen, and
// only then can depths be computed, since they are counted in that unit.
TextDocument build_text_document(std::shared_ptr<const std::string> shared) {
    TextDocument doc;
    doc.text = std::move(shared);
    const std::string_view text = *doc.text;
    // Cannot clash with a real indent, which is at most kMaxColumns.
    constexpr std::uint32_t kBlank = UINT32_MAX;
    // Sized once: fresh pages, not copies of growing arrays, are what a big file costs.
    const std::size_t estimate = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    doc.lines.reserve(estimate);
    std::vector<std::uint32_t> indents;  // kBlank for a blank line
    indents.reserve(estimate);
    std::size_t widest = 0;
    for_each_line(text, [&](std::string_view line) {
        ReaderLine rl;
        // Offsets fit 32 bits because the file is cut at 4 MiB and decoding at most triples it,
        // one bad byte becoming a three-byte U+FFFD.
        rl.source_start = static_cast<std::uint32_t>(line.data() - text.data());
        rl.source_length = static_cast<std::uint32_t>(line.size());
        rl.start = rl.source_start;
        rl.length = rl.source_length;
        std::string_view display = line;
        if (line.size() > kMaxColumns || std::memchr(line.data(), '\t', line.size())) {
            rl.mapped = true;
            rl.start = static_cast<std::uint32_t>(doc.expanded.size());
            append_expanded(doc.expanded, line);
            rl.length = static_cast<std::uint32_t>(doc.expanded.size() - rl.start);
            display = std::string_view(doc.expanded).substr(rl.start, rl.length);
        }
        // Characters never outnumber bytes, so only a longer line can be wider.
        const std::size_t width = display.size() > widest ? count_chars(display) : 0;
        // A strict comparison, so the first of several equally wide lines is kept.
        if (width > widest) {
            widest = width;
            doc.longest_line = doc.lines.size();
        }
        // Measured on the display text, where tabs are already spaces, so tab and space indents
        // compare alike.
        const std::size_t indent = display.find_first_not_of(' ');
        indents.push_back(indent == std::string_view::npos ? kBlank : static_cast<std::uint32_t>(indent));
        doc.lines.push_back(rl);
        return true;
    });
    // The smallest non-zero indent among the first 4000 lines. Indents of 0, 4 and 8 give 4; a
    // stray one-space indent is raised to 2; a text with no indent gets 4.
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(4000, indents.size()); ++i)
        if (indents[i] != kBlank && indents[i] != 0 && (unit == 0 || indents[i] < unit)) unit = indents[i];
    doc.indent_unit = unit == 0 ? 4 : std::clamp<std::uint32_t>(unit, 2, 8);
    // A blank line takes the smaller indent of its non-blank neighbours: the next one's indent
    // first, from the end, then the smaller of that and the previous one's.
    const std::size_t n = indents.size();
    std::vector<std::uint32_t> after(n);
    std::uint32_t next = 0;
    // With indents 8, blank, 4 the blank line sees 4 after it and 8 before it and takes 4, which
    // is depth 1 at a unit of 4. Blank lines at either end of the text take 0, the starting value
    // of next and prev.
    for (std::size_t i = n; i-- > 0;) {
        if (indents[i] != kBlank) next = indents[i];
        after[i] = next;
    }
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t indent = indents[i];
        if (indent == kBlank) indent = std::min(prev, after[i]);
        else prev = indent;
        // An indent of 2000 with a unit of 2 would be depth 1000, so the value is capped before it
        // is narrowed to a byte.
        doc.lines[i].depth = static_cast<std::uint8_t>(std::min<std::uint64_t>(indent / doc.indent_unit, 255));
    }
    return doc;
}

// Walks the text with the same splitter as build_text_document, so row k here belongs to display
// line k there.
LineSpans map_line_spans(std::string_view text, const syntax::HighlightedLines& spans, std::size_t first, std::size_t end) {
    LineSpans out;
    std::size_t k = 0;
    for_each_line(text, [&](std::string_view line) {
        // With fewer highlighted rows than lines the result is shorter than the document, so a row
        // must not be looked up without checking the size.
        if (k >= spans.size()) return false;
        if (k < first || k >= end) {
            out.emplace_back();
            ++k;
            return true;
        }
        // The map is rebuilt here because the document keeps only the display text. For a tab
        // followed by "int", the span 1 to 4 becomes 4 to 7.
        const ExpandedLine e = expand_line(line);
        std::vector<LineSpan> row;
        for (const syntax::HighlightSpan& s : spans[k]) {
            std::uint64_t a = s.start, b = s.end;
            if (e.map) {
                const auto& m = *e.map;
                // The last entry stands for the end of the line, so offsets beyond it are clamped
                // to that.
                a = m[std::min<std::size_t>(a, m.size() - 1)];
                b = m[std::min<std::size_t>(b, m.size() - 1)];
            }
            // Drops spans left empty by the mapping, such as those past the cut.
            if (a < b) row.push_back({a, b, s.slot});
        }
        out.push_back(std::move(row));
        ++k;
        return true;
    });
    return out;
}

std::pair<std::size_t, std::size_t> lines_on_screen(const FileReader& r, std::size_t count) {
    const auto& st = r.scroll_handle.state();
    // Before the first frame: a tall window's worth from the top.
    const float row = st.item_height > 0 ? st.item_height : 20;
    const float viewport = st.viewport > 0 ? st.viewport : 2000;
    const auto top = static_cast<std::size_t>(std::max(0.0f, -st.offset) / row);
    const std::size_t rows = static_cast<std::size_t>(viewport / row) + 2;
    const std::size_t margin = 40;  // a wheel's first notches stay highlighted
    const std::size_t first = top > margin ? top - margin : 0;
    return {std::min(first, count), std::min(top + rows + margin, count)};
}

void load_reader_file(FileReader& r, ui::Context<FileReader>& cx) {
    if (!r.path) return;
    // Taken before the read, so a change made during or after it leaves a different stamp and the
    // next reload reads again. A file that cannot be examined has no stamp and never counts as
    // unchanged.
    const std::optional<FileTime> time = file_time(*r.path);
    if (time && r.modified && *time == *r.modified) return;
    r.modified = time;
    r.truncated = false;
    std::shared_ptr<const LineSpans> old_spans;
    // The old colours are saved before the document is dropped and shown until new ones arrive, so
    // a reload does not flash plain text. After a switch to another path there are none, because
    // open_reader_path has already emptied the document.
    if (TextDocument* t = r.text()) old_spans = t->line_spans;
    r.document = EmptyDoc{};

    ReadResult read = read_reader_bytes(*r.path);
    if (!std::holds_alternative<EmptyDoc>(read.failure)) {
        cancel_highlight(r);
        r.document = std::move(read.failure);
        cx.notify();
        return;
    }
    r.truncated = read.truncated;
    auto text = std::make_shared<const std::string>(decode_utf8(std::move(read.bytes)));
    auto doc = std::make_shared<TextDocument>(build_text_document(text));
    doc->language = syntax::detect_language(*r.path, *text);
    // The limit applies to the decoded text. A longer one still has its language recorded but gets
    // no highlight job.
    const std::uint8_t hl = text->size() <= kMaxJobBytes ? doc->language : kNoLanguage;
    if (hl != kNoLanguage) doc->line_spans = old_spans;

    if (is_markdown_path(*r.path) && text->size() <= kMaxJobBytes) {
        // The old preview stays until the new one is applied; the old job's result never is.
        auto cancel = std::make_shared<syntax::CancelFlag>(0);
        // Assigning over a running job sets the old one's cancel flag first. The lambda copies the
        // flag before it is moved into the job, as braced arguments are evaluated left to right.
        r.markdown_job = MarkdownJob{cx.spawn_background([text, cancel] { return parse_markdown(*text, cancel.get()); },
                                                         [](FileReader& self, MarkdownDoc md, ui::Context<FileReader>& c) {
                                                             apply_markdown(self, std::move(md), c);
                                                         }),
                                     std::move(cancel)};
    } else {
        r.markdown_doc.reset();
        r.markdown_list.reset();
        r.markdown_rows.clear();
        r.markdown_job.reset();
    }
    cancel_highlight(r);
    if (hl != kNoLanguage) {
        auto cancel = std::make_shared<syntax::CancelFlag>(0);
        // The rows on screen are highlighted first (over the same parse) and shown while the rest
        // is done, unless older spans are still shown meanwhile.
        const auto [first, end] = lines_on_screen(r, doc->lines.size());
        std::function<void(syntax::HighlightedLines)> early;
        if (!doc->line_spans) {
            // Called from within the background work, so it only maps the spans there and posts
            // the change to the foreground. The weak handle covers a reader closed in the
            // meantime.
            early = [text, first, end, cancel, app = &cx.app(), weak = cx.weak_entity()](syntax::HighlightedLines lines) {
                auto spans = std::make_shared<const LineSpans>(map_line_spans(*text, lines, first, end));
                app->foreground().post([app, weak, cancel, spans] {
                    weak.update(*app, [&](FileReader& self, ui::Context<FileReader>& c) {
                        TextDocument* t = self.text();
                        // The cancel flag's address identifies the job. A partial result is
                        // dropped if the document is gone, if spans are already set, or if the job
                        // has finished or been replaced, so it cannot overwrite the full result.
                        if (!t || t->line_spans || !self.highlight_job || self.highlight_job->cancel != cancel) return;
                        t->line_spans = spans;
                        c.notify();
                    });
                });
            };
        }
        auto task = cx.spawn_background(
            [text, hl, cancel, first, end, early = std::move(early)]() -> std::optional<LineSpans> {
                auto lines = syntax::highlight_visible_first(*text, hl, cancel.get(), syntax::Budget::from_now(syntax::Budget::for_text(text->size())),
                                                             first, end, early);
                if (!lines) return std::nullopt;
                return map_line_spans(*text, *lines);
            },
            [](FileReader& self, std::optional<LineSpans> spans, ui::Context<FileReader>& c) {
                if (spans) {
                    apply_highlight(self, std::move(*spans), c);
                    return;
                }
                // Given up (past its budget): the text shows plain, its language still named.
                if (TextDocument* t = self.text()) t->line_spans.reset();
                self.highlight_job.reset();
                c.notify();
            });
        // Kept in the reader because the result arrives through the task, and because the check in
        // the early callback compares against this flag.
        r.highlight_job = HighlightJob{std::move(task), std::move(cancel)};
    }
    r.document = std::move(doc);
    cx.notify();
}

// Costs one stat when the file is unchanged, thanks to the stamp comparison in load_reader_file.
void reload_reader(FileReader& r, ui::Context<FileReader>& cx) { load_reader_file(r, cx); }

void open_reader_path(FileReader& r, std::filesystem::path path, ui::Context<FileReader>& cx) {
    // Opening the path already shown skips this reset and so keeps the scroll position, selection
    // and source mode.
    if (!r.path || *r.path != path) {
        r.document = EmptyDoc{};
        r.markdown_doc.reset();
        r.markdown_list.reset();
        r.markdown_rows.clear();
        r.markdown_job.reset();
        r.current_line.reset();
        ++r.open_count;
        r.scroll_handle = ui::UniformListScrollHandle();
        r.selection.reset();
        r.source_mode = false;
    }
    r.path = std::move(path);
    // Without a stamp the unchanged check cannot succeed, so the file is read even if it is the
    // same one.
    r.modified.reset();
    load_reader_file(r, cx);
}

void apply_highlight(FileReader& r, LineSpans spans, ui::Context<FileReader>& cx) {
    // Puts a new vector in place instead of editing the old one, which others may still hold.
    if (TextDocument* t = r.text()) t->line_spans = std::make_shared<const LineSpans>(std::move(spans));
    r.highlight_job.reset();
    cx.notify();
}

std::vector<MarkdownRow> markdown_rows(const MarkdownDoc& doc) {
    std::vector<MarkdownRow> rows;
    rows.reserve(doc.blocks.size());
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        const auto* list = std::get_if<MdList>(&doc.blocks[b].kind);
        // An empty list still gets a row of its own, so every block has at least one. A paragraph
        // followed by a list of three items gives four rows: block 0, then block 1 with items 0, 1
        // and 2.
        if (!list || list->items.empty()) {
            rows.push_back({b, std::nullopt});
            continue;
        }
        for (std::size_t i = 0; i < list->items.size(); ++i) rows.push_back({b, i});
    }
    return rows;
}

void apply_markdown(FileReader& r, MarkdownDoc doc, ui::Context<FileReader>& cx) {
    // Must come before the document is moved from below.
    r.markdown_rows = markdown_rows(doc);
    const std::size_t blocks = r.markdown_rows.size();
    r.markdown_doc = std::make_shared<const MarkdownDoc>(std::move(doc));
    if (!r.markdown_list) {
        r.markdown_list.emplace(blocks, 224.0f);
    } else {
        // Same list, new row count, every row measured again: the scroll offset stays.
        const std::size_t old = r.markdown_list->item_count();
        // Rows are added or removed at the end only: going from 10 to 7 removes 3 at index 7, and
        // from 10 to 12 adds 2 at index 10. The rows that stay may hold different content, hence
        // the remeasuring.
        if (blocks < old)
            r.markdown_list->splice(blocks, old - blocks, 0);
        else
            r.markdown_list->splice(old, 0, blocks - old);
        r.markdown_list->remeasure_all();
    }
    r.markdown_job.reset();
    cx.notify();
}

}  // namespace reader
