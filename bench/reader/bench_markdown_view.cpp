// The markdown preview: a frame (render, layout, prepaint, paint) of the preview list scrolled to
// the middle of a 5,000-block document against the same frame of a 50-block one, and in the
// middle of a 20,000-item list against a 200-item one (target 1.1x each: only what is in view is
// built); a frame of one paragraph with 2,000 styled spans against the
// same text as a single span (target 1.5x), and the shaping an unchanged text costs in the next
// frame (target 0). Headless window, release build.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/reader/markdown_view.hpp"
#include "app/reader/reader_view.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "bench/reader/frame_util.hpp"

namespace fs = std::filesystem;
using benchutil::median_of;

namespace {

// Five kinds of block take turns, so 5,000 blocks hold 1,000 of each kind and 50 hold 10 of each.
// The mix is the same and only the length differs, which is what the ratio is meant to show. The
// blank line after each piece keeps it apart from the next.
std::string document(std::size_t blocks) {
    std::string md;
    for (std::size_t i = 0; i < blocks; ++i) {
        switch (i % 5) {
        case 0: md += "## Section " + std::to_string(i) + "\n\n"; break;
        case 1: md += "Some *text* with **bold**, `code` and [a link](#x) in paragraph " + std::to_string(i) + ".\n\n"; break;
        case 2: md += "- item one\n- item two\n\n"; break;
        case 3: md += "> a quote " + std::to_string(i) + "\n\n"; break;
        default: md += "```rust\nfn main() { println!(\"hi\"); }\n```\n\n"; break;
        }
    }
    return md;
}

// One list of `items` items between a heading and a paragraph.
std::string list_document(std::size_t items) {
    std::string md = "# A long list\n\n";
    for (std::size_t i = 0; i < items; ++i) {
        md += "- item ";
        md += std::to_string(i);
        md += " with *some* `code`\n";
    }
    // The leading newline makes a blank line. Without it, Markdown would read this text as a
    // continuation of the last item rather than a paragraph of its own.
    md += "\nThe end.\n";
    return md;
}

// Holds the app by reference, so the app must outlive it. Once constructed, the document is
// loaded, scrolled to the middle and drawn several times, so frame can be timed at once.
struct Preview {
    ui::App& app;
    ui::Entity<reader::FileReader> reader;
    std::unique_ptr<ui::Window> window;

    Preview(ui::App& a, const fs::path& root, const fs::path& file) : app(a), reader(a.insert_entity(reader::FileReader(root))) {
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::open_reader_path(r, file, cx); });
        // Parsing and highlighting run as jobs, and the foreground has to be pumped for their
        // results to arrive. The loop stops when both are gone, or after 20,000 rounds of at least
        // 1 ms, about 20 seconds.
        for (int i = 0; i < 20000 && (reader.read(app).markdown_job || reader.read(app).highlight_job); ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs foreground work that was still queued when the loop ended, before the window first
        // draws the reader.
        app.foreground().run_until_idle();
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1200, 1400}}, reader);
        window->draw();
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) {
            // The target is half of the list's own item count, so long and short documents are
            // both measured with content above and below the view. With no list the position stays
            // as it is.
            if (r.markdown_list) r.markdown_list->scroll_to_item(r.markdown_list->item_count() / 2);
            cx.notify();
        });
        // Untimed frames that let the jump to the middle settle.
        for (int i = 0; i < 5; ++i) frame();
    }
    void frame() { benchutil::frame(app, reader, *window); }
};

// One paragraph drawn through the preview's text builder.
struct Paragraph {
    reader::MarkdownDoc doc;
    selection::Selection sel;
    ui::Entity<benchutil::Screen> screen;
    std::unique_ptr<ui::Window> window;

    Paragraph(ui::App& app, const std::string& md) : doc(reader::parse_markdown(md)), screen(app.insert_entity(benchutil::Screen{})) {
        screen.update(app, [&](benchutil::Screen& s, ui::Context<benchutil::Screen>&) {
            // The closure keeps a pointer to this object and reads doc and sel on each build, so a
            // Paragraph must stay where it was constructed. Moving it would leave the closure
            // pointing at the old place.
            s.build = [this](ui::Window&, ui::App&) -> ui::AnyElement {
                // The same selection is handed to render_markdown_text on each build, so its group
                // is emptied first and holds nothing from the frame before.
                sel.group->clear();
                ui::Div d = ui::div().w(1100).text_size(17);
                d.style().text = shell::ui_text_style();
                return std::move(d).child(reader::render_markdown_text(doc.texts, 0, sel));
            };
        });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1200, 2000}}, screen);
    }
};

}  // namespace

int main() {
    // The process id keeps two runs at the same time from writing or removing each other's files.
    const fs::path dir = fs::temp_directory_path() / ("bench_markdown_view_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a Preview opens it. Binary mode keeps the newlines as written.
    std::ofstream(dir / "big.md", std::ios::binary) << document(5000);
    std::ofstream(dir / "small.md", std::ios::binary) << document(50);
    ui::App app(base::system_clock(), 2);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);

    Preview big(app, dir, dir / "big.md"), small(app, dir, dir / "small.md");
    std::printf("blocks: %zu and %zu\n", big.reader.read(app).markdown_doc->blocks.size(), small.reader.read(app).markdown_doc->blocks.size());
    for (int i = 0; i < 20; ++i) big.frame(), small.frame();
    const double t_big = median_of(200, [&] { big.frame(); });
    const double t_small = median_of(200, [&] { small.frame(); });
    std::printf("preview frame, 5,000 blocks: %.3f ms; 50 blocks: %.3f ms, ratio %.2f (target 1.1)\n", t_big * 1e3, t_small * 1e3,
                t_big / t_small);

    std::ofstream(dir / "long_list.md", std::ios::binary) << list_document(20000);
    std::ofstream(dir / "short_list.md", std::ios::binary) << list_document(200);
    {
        // The previews live in this inner block, so their windows and readers are gone before the
        // paragraphs are measured.
        Preview long_list(app, dir, dir / "long_list.md"), short_list(app, dir, dir / "short_list.md");
        for (int i = 0; i < 5; ++i) long_list.frame(), short_list.frame();
        // 20 samples here, against 200 for the other medians.
        const double t_long = median_of(20, [&] { long_list.frame(); });
        const double t_short = median_of(20, [&] { short_list.frame(); });
        std::printf("preview frame in the middle of a 20,000-item list: %.3f ms; 200 items: %.3f ms, ratio %.2f (target 1.1)\n",
                    t_long * 1e3, t_short * 1e3, t_long / t_short);
    }

    std::string styled, plain;
    for (int i = 0; i < 1000; ++i) {
        // Even words are bold and odd ones italic, each followed by unstyled text: **w0** v *w1* v
        // and so on. 1,000 marked words and the 1,000 pieces between them give the 2,000 spans,
        // while the plain string spells the same visible text without marks.
        styled += (i % 2 ? "*w" : "**w") + std::to_string(i) + (i % 2 ? "* v " : "** v ");
        plain += "w" + std::to_string(i) + " v ";
    }
    Paragraph many(app, styled + "\n"), one(app, plain + "\n");
    std::printf("spans: %zu and %zu over texts of %zu and %zu bytes\n", many.doc.texts[0].spans.size(), one.doc.texts[0].spans.size(),
                many.doc.texts[0].text.size(), one.doc.texts[0].text.size());
    // Both windows are warmed up before either is timed, so neither median includes a first frame.
    for (int i = 0; i < 10; ++i) benchutil::frame(app, many.screen, *many.window), benchutil::frame(app, one.screen, *one.window);
    const double t_many = median_of(200, [&] { benchutil::frame(app, many.screen, *many.window); });
    const double t_one = median_of(200, [&] { benchutil::frame(app, one.screen, *one.window); });
    // Two frames of one window in a row: the other window's frames evict its lines from the cache.
    benchutil::frame(app, many.screen, *many.window);
    // The counter is a running total, so the cost of one frame is the difference around it. The
    // frame just before has already shaped this window's text.
    const std::uint64_t before = many.window->text_system().shape_count();
    benchutil::frame(app, many.screen, *many.window);
    const std::uint64_t shaped = many.window->text_system().shape_count() - before;
    std::printf("paragraph with 2,000 spans: %.3f ms, one span %.3f ms, ratio %.2f (target 1.5); shaped_per_frame %llu (target 0)\n",
                t_many * 1e3, t_one * 1e3, t_many / t_one, static_cast<unsigned long long>(shaped));
    fs::remove_all(dir);
    return 0;
}
