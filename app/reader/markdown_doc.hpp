#pragma once
// A markdown file as the reader shows it: top-level blocks and one flat list of styled texts
// that blocks and table cells address by index, so a text index is also a reading position.
// Built by cmark-gfm (tables, strikethrough, task lists, footnotes) with a metadata block at the
// top dropped; a table too large to lay out shows as its source text, under a line that says so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "syntax/highlight.hpp"

namespace reader {

struct MdSpan {
    std::uint64_t start = 0, end = 0;
    std::uint8_t bold = 0, italic = 0, strikethrough = 0, code = 0, link = 0;
    std::uint8_t slot = 255;
    friend bool operator==(const MdSpan&, const MdSpan&) = default;
};

struct MdLink {
    std::uint64_t start = 0, end = 0;
    std::string target;
    friend bool operator==(const MdLink&, const MdLink&) = default;
};

struct MdText {
    std::string text;
    std::vector<MdSpan> spans;
    std::vector<MdLink> links;
};

struct Block;
struct ListItem {
    std::vector<Block> blocks;
    std::uint8_t checkbox = 2;  // 0 open task, 1 done, 2 none
};

struct Heading {
    std::size_t text = 0;
    std::uint8_t level = 1;
};
struct Paragraph {
    std::size_t text = 0;
};
struct CodeBlock {
    std::size_t text = 0;
};
struct Quote {
    std::vector<Block> blocks;
};
struct MdList {
    std::optional<std::uint64_t> start;
    std::vector<ListItem> items;
};
struct Table {
    std::vector<std::uint8_t> alignments;  // 0 left, 1 centre, 2 right
    std::vector<std::size_t> header;
    std::vector<std::vector<std::size_t>> rows;
};
struct Image {
    std::string target;
    std::size_t alt = 0;
};
struct Rule {};

struct Block {
    std::variant<Heading, Paragraph, CodeBlock, Quote, MdList, Table, Image, Rule> kind;
};

struct MarkdownDoc {
    std::vector<Block> blocks;
    std::vector<MdText> texts;
};

// Never fails: any input gives a document. Fenced code is highlighted within one budget for the
// whole text; once `cancel` is set the rest stays plain (the caller drops the result anyway).
MarkdownDoc parse_markdown(std::string_view text, const syntax::CancelFlag* cancel = nullptr);

}  // namespace reader
