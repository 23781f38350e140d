#pragma once
// The reader's model: the file it shows, its text as display lines (tabs expanded, long lines
// cut, indent guides), the binary and vanished states, and the highlight and markdown jobs whose
// results are applied on the UI thread. Loading runs on the UI thread and reads at most 4 MiB and one byte,
// whatever the file's size; only regular files are read.
#include <cstdint>
#include <utility>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/reader/markdown_doc.hpp"
#include "app/reader/markdown_view.hpp"
#include "app/selection/selection.hpp"
#include "syntax/highlight.hpp"
#include "ui/app/app.hpp"
#include "ui/focus/focus.hpp"
#include "ui/list/list.hpp"

namespace reader {

inline constexpr std::size_t kMaxTextBytes = 4'194'304;   // longer files are cut here
inline constexpr std::size_t kMaxJobBytes = 2'097'152;    // no highlighting or markdown beyond
inline constexpr std::size_t kBinaryProbe = 8192;
inline constexpr std::size_t kMaxColumns = 2000;
inline constexpr std::uint8_t kNoLanguage = 255;

struct LineSpan {
    std::uint64_t start = 0, end = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};
using LineSpans = std::vector<std::vector<LineSpan>>;

// One display line as ranges of its document's buffers: a line that needs no column map is shown
// as it stands in the text; the others were expanded into `expanded`.
struct ReaderLine {
    std::uint32_t start = 0, length = 0;  // the display text, in `text` or in `expanded`
    std::uint32_t source_start = 0, source_length = 0;  // the line in `text`
    bool mapped = false;                                 // tabs expanded or cut: a column map applies
    std::uint8_t depth = 0;
};

struct TextDocument {
    std::shared_ptr<const std::string> text;  // the decoded file, shared with the jobs
    std::string expanded;                     // display texts of the mapped lines, one after another
    std::vector<ReaderLine> lines;
    std::uint64_t longest_line = 0;
    std::uint64_t indent_unit = 4;
    std::shared_ptr<const LineSpans> line_spans;
    std::uint8_t language = kNoLanguage;

    std::string_view display(std::size_t line) const;
    // The line as it stands in the file, only for lines with a column map.
    std::optional<std::string_view> source(std::size_t line) const;
};

struct EmptyDoc {};
struct BinaryDoc {
    std::uint64_t size = 0;
};
struct GoneDoc {
    bool not_regular = false;  // it is there, but a FIFO, device or folder
};
using ReaderDocument = std::variant<EmptyDoc, std::shared_ptr<TextDocument>, BinaryDoc, GoneDoc>;

// The last-write time with the inode and size, so a file rewritten within one tick still differs.
struct FileTime {
    std::int64_t sec = 0, nsec = 0;
    std::uint64_t ino = 0, size = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// A background job of the document. Its result arrives through the task; dropping the job (a
// reload, another file, the reader closed) also sets its cancel flag, so the work stops early
// instead of holding a thread of the pool to its end.
template <class T>
struct Job {
    ui::Task<T> task;
    std::shared_ptr<syntax::CancelFlag> cancel;

    Job(ui::Task<T> t, std::shared_ptr<syntax::CancelFlag> c) : task(std::move(t)), cancel(std::move(c)) {}
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& other) noexcept {
        if (this != &other) {
            stop();
            task = std::move(other.task);
            cancel = std::move(other.cancel);
        }
        return *this;
    }
    ~Job() { stop(); }
    void stop() {
        if (cancel) cancel->store(1, std::memory_order_relaxed);
    }
};
using HighlightJob = Job<std::optional<LineSpans>>;
using MarkdownJob = Job<MarkdownDoc>;

// What the reader tells its project: a followed link to a file, or a mention for the terminal.
struct ReaderEvent {
    struct Open {
        std::filesystem::path path;
    };
    struct Mention {
        std::string text;
    };
    std::variant<Open, Mention> kind;
};

// A row of the preview's list: a top-level block, or one item of a top-level list, so that a long
// list is built only where it is in view.
struct MarkdownRow {
    std::size_t block = 0;
    std::optional<std::size_t> item;
    friend bool operator==(const MarkdownRow&, const MarkdownRow&) = default;
};
std::vector<MarkdownRow> markdown_rows(const MarkdownDoc& doc);

struct FileReader : ui::View<FileReader>, ui::EventEmitter<ReaderEvent> {
    explicit FileReader(std::filesystem::path root_path) : root(std::move(root_path)) {}
    std::filesystem::path root;
    std::optional<std::filesystem::path> path;
    ReaderDocument document;
    std::optional<FileTime> modified;
    bool truncated = false;
    std::optional<HighlightJob> highlight_job;
    std::optional<MarkdownJob> markdown_job;
    std::shared_ptr<const MarkdownDoc> markdown_doc;
    std::vector<MarkdownRow> markdown_rows;
    std::optional<ui::ListState> markdown_list;  // one item per row

    // The view's state: kept across reloads, reset when another file is opened.
    std::optional<std::uint64_t> current_line;
    selection::Selection selection;  // (line, display offset) in the source, (text, offset) in the preview
    bool source_mode = false;
    float right_inset = 0;
    bool compact_header = false;  // the header too narrow for the mention button's label
    ui::UniformListScrollHandle scroll_handle;
    std::uint64_t open_count = 0;
    ui::FocusHandle focus_handle;

    ui::AnyElement render(ui::Window& window, ui::Context<FileReader>& cx);

    TextDocument* text() const {
        auto* t = std::get_if<std::shared_ptr<TextDocument>>(&document);
        return t ? t->get() : nullptr;
    }
};

struct ExpandedLine {
    std::string display;
    std::optional<std::vector<std::uint32_t>> map;  // one entry per source byte, plus the end
};
ExpandedLine expand_line(std::string_view line);

bool is_markdown_path(const std::filesystem::path& path);

// The file's bytes as far as the reader needs them; Gone for anything but a readable regular file.
struct ReadResult {
    ReaderDocument failure;  // EmptyDoc when the bytes were read
    std::string bytes;       // at most kMaxTextBytes
    bool truncated = false;
};
ReadResult read_reader_bytes(const std::filesystem::path& path);

// Lines, longest line, indent unit and guides of a decoded text.
TextDocument build_text_document(std::shared_ptr<const std::string> text);
// The text decoded as UTF-8 with U+FFFD for every ill-formed sequence.
std::string decode_utf8(std::string bytes);

// The highlighter's spans moved onto the display lines of `text`; only those of the lines
// [first, end) when given, the others left empty.
LineSpans map_line_spans(std::string_view text, const syntax::HighlightedLines& spans, std::size_t first = 0,
                         std::size_t end = SIZE_MAX);
// The lines [first, end) the source view shows at its scroll position, with a margin; before its
// first frame, a tall window's worth from the top.
std::pair<std::size_t, std::size_t> lines_on_screen(const FileReader& reader, std::size_t line_count);

void load_reader_file(FileReader& reader, ui::Context<FileReader>& cx);
void reload_reader(FileReader& reader, ui::Context<FileReader>& cx);
// Shows `path`: another path resets the document; the file is read again in any case.
void open_reader_path(FileReader& reader, std::filesystem::path path, ui::Context<FileReader>& cx);
void apply_highlight(FileReader& reader, LineSpans spans, ui::Context<FileReader>& cx);
void apply_markdown(FileReader& reader, MarkdownDoc doc, ui::Context<FileReader>& cx);

}  // namespace reader
