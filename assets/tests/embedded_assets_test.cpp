/*
 * Checks the embedded tables through the public lookups and then looks inside the SVG text itself.
 * Two small helpers cut attribute values out of that text by plain string search, without parsing
 * XML. The expected counts and names are written out here, so adding or removing a drawing means
 * updating them. The last test compares the file-icon data with the files in the source tree,
 * which must be readable when the test runs.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

using assets::EmbeddedAssets;

namespace {

std::string view_box(std::string_view svg) {
    // Finds the first viewBox anywhere in the text and gives an empty string when there is none,
    // which then fails the comparison in the caller.
    const auto at = svg.find("viewBox=\"");
    if (at == std::string_view::npos) return {};
    // 9 is the length of viewBox=" including the opening quote.
    const auto from = at + 9;
    return std::string(svg.substr(from, svg.find('"', from) - from));
}

std::string attribute_of_root(std::string_view svg, std::string_view name) {
    // Cut at the first '>', so an attribute of a child element, such as a path's own fill, is
    // never taken for the root's.
    const std::string_view head = svg.substr(0, svg.find('>'));
    // The leading space makes the name match whole: asking for "width" does not find
    // "stroke-width".
    const std::string key = " " + std::string(name) + "=\"";
    const auto at = head.find(key);
    if (at == std::string_view::npos) return {};
    const auto from = at + key.size();
    return std::string(head.substr(from, head.find('"', from) - from));
}

}  // namespace

TEST(EmbeddedAssets, ListsEveryPathIconsFirstInByteOrder) {
    const EmbeddedAssets a;
    const auto all = a.list("");
    ASSERT_EQ(all.size(), 303u);
    ASSERT_EQ(EmbeddedAssets::icons().size(), 287u);
    ASSERT_EQ(EmbeddedAssets::brands().size(), 16u);
    // Both sides are booleans: indexes 0 to 286 must be icons and 287 to 302 must not be.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].starts_with("icons/"), i < 287) << all[i];
    // The library takes path order for granted nowhere else in this test, so each table is checked
    // by itself; the joined list is not sorted, as "brands/" comes after "icons/".
    auto sorted = [](auto table) {
        return std::is_sorted(table.begin(), table.end(), [](auto& x, auto& y) { return x.path < y.path; });
    };
    EXPECT_TRUE(sorted(EmbeddedAssets::icons()));
    EXPECT_TRUE(sorted(EmbeddedAssets::brands()));
    EXPECT_EQ(all.front(), "icons/activity.svg");
    EXPECT_EQ(all[1], "icons/alert-circle-fill.svg");  // '-' sorts before '.'
    EXPECT_EQ(all[286], "icons/zoom-out.svg");
}

TEST(EmbeddedAssets, ListsByBytePrefix) {
    const EmbeddedAssets a;
    EXPECT_EQ(a.list("icons/arrow-up"), (std::vector<std::string>{"icons/arrow-up-circle.svg", "icons/arrow-up-left.svg",
                                                                  "icons/arrow-up-right.svg", "icons/arrow-up.svg"}));
    EXPECT_EQ(a.list("brands/"),
              (std::vector<std::string>{"brands/claude.color.svg", "brands/codex.color.svg", "brands/cursor.svg",
                                        "brands/deepseek.color.svg", "brands/gemini.color.svg", "brands/minimax-cn.color.svg",
                                        "brands/minimax.color.svg", "brands/moonshot-cn.svg", "brands/moonshot.svg",
                                        "brands/openai.svg", "brands/opencode.svg", "brands/openrouter.color.svg",
                                        "brands/qwen-cn.color.svg", "brands/qwen.color.svg", "brands/zai.svg",
                                        "brands/zhipu.color.svg"}));
    EXPECT_EQ(a.list("ico").size(), 287u);  // not by path segment
    EXPECT_TRUE(a.list("nothing/").empty());
}

TEST(EmbeddedAssets, LoadsOnlyExactPaths) {
    const EmbeddedAssets a;
    const auto folder = a.load("icons/folder.svg");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->starts_with("<svg"));
    EXPECT_NE(folder->find("<path"), std::string_view::npos);
    // Near misses of a path that exists: a leading slash, dot segments, a backslash, other case, a
    // trailing space, no extension, a bare folder. The last one fails because that logo is stored
    // only under its ".color.svg" name.
    for (const char* miss : {"/icons/folder.svg", "./icons/folder.svg", "icons\\folder.svg", "Icons/folder.svg",
                             "icons/Folder.svg", "icons/folder.svg ", "icons/folder", "../icons/folder.svg",
                             "icons/../icons/folder.svg", "", "icons/", "brands/claude.svg"})
        EXPECT_FALSE(a.load(miss)) << miss;
    // The view is of the static table, not a copy.
    EXPECT_EQ(a.load("icons/folder.svg")->data(), folder->data());
}

TEST(EmbeddedAssets, SharedDrawingsHaveEqualBytes) {
    const EmbeddedAssets a;
    for (auto [x, y] : {std::pair{"brands/minimax.color.svg", "brands/minimax-cn.color.svg"},
                        std::pair{"brands/moonshot.svg", "brands/moonshot-cn.svg"},
                        std::pair{"brands/qwen.color.svg", "brands/qwen-cn.color.svg"}}) {
        // Both must be present before the next line dereferences them.
        ASSERT_TRUE(a.load(x) && a.load(y));
        EXPECT_EQ(*a.load(x), *a.load(y)) << x;
    }
    // Two different logos must differ, so the equalities above cannot pass merely because every
    // load returns the same bytes.
    EXPECT_NE(*a.load("brands/openai.svg"), *a.load("brands/moonshot.svg"));
}

TEST(EmbeddedAssets, ViewBoxesAndPaint) {
    for (const auto& f : EmbeddedAssets::icons()) {
        const std::string box = view_box(f.bytes);
        if (f.path == "icons/brand-google.svg" || f.path == "icons/brand-x.svg") EXPECT_EQ(box, "0 0 24 24") << f.path;
        else if (f.path == "icons/brand-nuvrin.svg") EXPECT_EQ(box, "0 0 740 521.72") << f.path;
        else EXPECT_EQ(box, "0 0 16 16") << f.path;
        EXPECT_EQ(attribute_of_root(f.bytes, "fill"), "currentColor") << f.path;
    }
    for (const auto& f : EmbeddedAssets::brands()) {
        EXPECT_EQ(view_box(f.bytes), "0 0 24 24") << f.path;
        EXPECT_EQ(attribute_of_root(f.bytes, "width"), "32") << f.path;
        EXPECT_EQ(attribute_of_root(f.bytes, "height"), "32") << f.path;
        const bool colour = f.path.ends_with(".color.svg");
        // Tinted logos paint with the element's colour; coloured ones carry their own fills.
        EXPECT_EQ(attribute_of_root(f.bytes, "fill") == "currentColor", !colour) << f.path;
        if (colour) {
            // A coloured logo may use flat hex fills or only gradient stops, so either one is
            // enough.
            EXPECT_TRUE(f.bytes.find("fill=\"#") != std::string_view::npos || f.bytes.find("stop-color=\"#") != std::string_view::npos)
                << f.path;
        }
    }
}

TEST(FileIconData, TheCommittedFilesByteForByteAndApartFromTheTables) {
    auto read = [](const char* name) {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as
        // an empty string, so the comparison fails for any data that is not empty.
        std::ifstream in(std::string(NB_SOURCE_DIR) + "/assets/file-icons/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const assets::FileIconData data = assets::file_icon_data();
    EXPECT_EQ(data.index, read("index.json"));
    const std::string atlas = read("atlas.bin");
    // Must stop the test on a mismatch: the std::equal below takes no end for the second range and
    // would read past it.
    ASSERT_EQ(data.atlas.size(), atlas.size());
    // char may be signed, so without the cast a byte of 0x80 or more would compare as negative and
    // never match.
    EXPECT_TRUE(std::equal(data.atlas.begin(), data.atlas.end(), atlas.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_TRUE(EmbeddedAssets{}.list("file-icons").empty());
}
