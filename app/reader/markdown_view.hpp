#pragma once
// The markdown preview's elements: one element per block of a parsed document, every text a
// styled, selectable piece keyed by its text index; and where a link or image target leads.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/reader/markdown_doc.hpp"
#include "app/selection/selection.hpp"
#include "ui/element/element.hpp"

namespace reader {

// The preview's base text: the UI font in regular weight (the UI weight is semibold, which would
// leave bold spans looking like the text around them); headings and table headers set their own.
ui::TextStyleRefinement preview_text_style();

// A text's spans as highlight runs: slot spans through the slot table, the others by their flags.
std::vector<ui::HighlightRun> markdown_runs(const MdText& text);
// The buffer font's family over every inline code span.
std::vector<ui::FontFamilyRun> markdown_families(const MdText& text);

ui::AnyElement render_markdown_text(const std::vector<MdText>& texts, std::size_t index, const selection::Selection& sel);
ui::AnyElement render_markdown_block(const MarkdownDoc& doc, const Block& block, const selection::Selection& sel,
                                     const std::filesystem::path& folder, std::size_t depth);
ui::AnyElement render_list_item(const MarkdownDoc& doc, const ListItem& item, std::size_t index, const MdList& list,
                                const selection::Selection& sel, const std::filesystem::path& folder, std::size_t depth);
// "3." for the item at index 1 of a list from 2; "•", "◦" or "▪" by depth in a bullet list.
std::string list_marker_text(const MdList& list, std::size_t index, std::size_t depth);
ui::AnyElement list_marker(std::string text);
ui::AnyElement render_table_row(const MarkdownDoc& doc, const Table& table, const std::vector<std::size_t>& cells, bool header,
                                bool last, const selection::Selection& sel);
ui::AnyElement render_table_cell(const MarkdownDoc& doc, const Table& table, std::size_t cell, std::size_t column, bool header,
                                 const selection::Selection& sel);

struct LinkTarget {
    enum class Kind : std::uint8_t { External, Local } kind = Kind::External;
    std::string url;             // External: the target unchanged
    std::filesystem::path path;  // Local: the folder joined with the target's path part
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};
// Computes the target only; nothing is opened, decoded or normalised here.
LinkTarget resolve_link(const std::filesystem::path& folder, std::string_view target);

}  // namespace reader
