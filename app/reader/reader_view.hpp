#pragma once
// The reader's page: a header (file, count and language, Preview | Source, the mention button)
// over the highlighted source with its gutter and indent guides, the markdown preview, or a
// notice for a binary, vanished or missing file; copy, select all, links and the mention.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/reader/reader_doc.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace reader {

ui::AnyElement render_reader(FileReader& reader, ui::Window& window, ui::Context<FileReader>& cx);
std::vector<ui::AnyElement> render_source_lines(FileReader& reader, ui::ItemRange range, ui::Window& window,
                                                const ui::WeakEntity<FileReader>& self);
ui::AnyElement render_markdown_item(const FileReader& reader, std::size_t row);
ui::AnyElement render_mode_toggle(bool source, bool selected, ui::Window& window, ui::App& app, const ui::WeakEntity<FileReader>& self);

// The header's path: relative to the project folder, or whole when the file lies outside it,
// as UTF-8 with U+FFFD for bytes that are not.
std::string reader_path_text(const FileReader& reader);
// "12 lines", "12 lines · first 4 MB", then " · Rust" when the language is known; "binary" for a binary file.
std::string reader_count_text(const FileReader& reader);
// Whether the header shows the Preview | Source switch.
bool shows_mode_switch(const FileReader& reader);
// The preview is drawn (markdown file, text document, not in source mode).
bool in_preview(const FileReader& reader);

// Source rows: the gutter for `lines` lines with characters `w` wide, and the row height.
float gutter_width(std::size_t lines, float w);
float source_row_height();

// The selected text with its tabs as they are in the file; nothing when the selection is empty
// or the preview is not ready.
std::optional<std::string> selected_text(const FileReader& reader);
void copy_reader_selection(FileReader& reader, ui::Context<FileReader>& cx);
void select_all_in_file(FileReader& reader, ui::Context<FileReader>& cx);
void set_source_mode(FileReader& reader, bool source, ui::Context<FileReader>& cx);
void set_current_line(FileReader& reader, std::uint64_t line, ui::Context<FileReader>& cx);
void emit_mention(FileReader& reader, std::string text, ui::Context<FileReader>& cx);
// A plain click at (text, offset) in the preview: web and mail links open through the toolkit
// (http, https and mailto only); an existing local file is asked to open in the reader.
void follow_link(FileReader& reader, std::size_t text, std::size_t offset, ui::Context<FileReader>& cx);
// The schemes a link may open outside the program.
bool may_open_externally(std::string_view target);

}  // namespace reader
