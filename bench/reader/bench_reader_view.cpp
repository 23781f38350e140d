// The reader's source view: a frame (render, layout, prepaint, paint) scrolled to the middle of a
// highlighted 100,000-line Rust file against the same frame of a 1,000-line file (target 1.1x)
// and against 60 plain text rows of the same lines without spans, gutter or guides (target
// 1.5x); a frame while a selection over 10,000 lines is dragged against one without a selection
// (target 1.2x); copy_reader_selection of the whole file against joining its display lines
// alone (target 1.5x); the first screen of a 2 MiB C++ file opened in a window, highlighted
// against plain (target 2x; the rows on screen are highlighted first). Headless window, release
// build.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/reader/reader_view.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "bench/reader/frame_util.hpp"
#include "ui/text_input/text_input.hpp"

namespace fs = std::filesystem;
using benchutil::median_of;

namespace {

// Short lines, so 100,000 of them stay under the highlighter's 2 MiB.
std::string rust_source(std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0: s += "fn f" + std::to_string(i % 1000) + "() {\n"; break;
        case 1: s += "    let x = 1;\n"; break;
        case 2: s += "    if x > 0 {\n"; break;
        case 3: s += "        go(x);\n"; break;
        default: s += "    } // done\n"; break;
        }
    }
    return s;
}

struct Page {
    ui::App& app;
    ui::Entity<reader::FileReader> reader;
    std::unique_ptr<ui::Window> window;

    Page(ui::App& a, const fs::path& root, const fs::path& file) : app(a), reader(a.insert_entity(reader::FileReader(root))) {
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::open_reader_path(r, file, cx); });
        for (int i = 0; i < 20000 && reader.read(app).highlight_job; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app.foreground().run_until_idle();
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1200, 1400}}, reader);
        window->draw();
        const std::size_t n = reader.read(app).text()->lines.size();
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) {
            r.scroll_handle.scroll_to_item(n / 2, ui::ScrollStrategy::Center);
            cx.notify();
        });
        window->draw();
    }
    void frame() { benchutil::frame(app, reader, *window); }
};

// About 2 MiB of C++ (just under the highlighter's limit): classes, templates, comments, strings.
std::string cpp_source() {
    std::string s;
    for (int i = 0; s.size() < 2'097'152 - 600; ++i) {
        s += "// Widget " + std::to_string(i) + ": keeps a count and a name.\n";
        s += "template <typename T>\nclass Widget" + std::to_string(i) + " : public Base<T> {\npublic:\n";
        s += "    explicit Widget" + std::to_string(i) + "(std::string name) : name_(std::move(name)) {}\n";
        s += "    int count() const { return count_ * " + std::to_string(i % 97) + " + 0x1f; }\n";
        s += "    void add(const T& v) {\n        if (v > T{}) ++count_;\n        log(\"added %d\", count_);\n    }\n";
        s += "private:\n    std::string name_;\n    int count_ = 0;  /* not shared */\n};\n\n";
    }
    return s;
}

// The time from opening `file` in a drawn reader until a frame shows it plain (`highlighted`
// false) or with the rows on screen highlighted; `whole` gets the time until the whole file's spans
// are in.
double first_screen(const fs::path& root, const fs::path& file, bool highlighted, double* whole = nullptr) {
    ui::App app(base::system_clock(), 2);
    auto reader = app.insert_entity(reader::FileReader(root));
    ui::Window window(app, ui::WindowOptions{{1200, 1400}}, reader);
    window.draw();
    const auto t0 = std::chrono::steady_clock::now();
    reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::open_reader_path(r, file, cx); });
    if (highlighted)
        while (!reader.read(app).text()->line_spans) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    window.draw();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The whole file's spans, so the job does not outlive the app.
    while (reader.read(app).highlight_job) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (whole) *whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return t;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("bench_reader_view_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "big.rs", std::ios::binary) << rust_source(100000);
    std::ofstream(dir / "small.rs", std::ios::binary) << rust_source(1000);
    ui::App app(base::system_clock(), 2);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);

    Page big(app, dir, dir / "big.rs"), small(app, dir, dir / "small.rs");
    if (!big.reader.read(app).text()->line_spans) std::printf("warning: the big file has no highlight\n");
    for (int i = 0; i < 20; ++i) big.frame(), small.frame();
    const double t_big = median_of(200, [&] { big.frame(); });
    const double t_small = median_of(200, [&] { small.frame(); });

    // The same 60 lines as plain rows in the buffer font.
    const reader::TextDocument& doc = *big.reader.read(app).text();
    auto screen = app.insert_entity(benchutil::Screen{});
    screen.update(app, [&](benchutil::Screen& s, ui::Context<benchutil::Screen>&) {
        s.build = [&](ui::Window&, ui::App&) -> ui::AnyElement {
            ui::Div col = ui::div().size_full().flex_col();
            col.style().text = shell::buffer_text_style();
            col.text_size(14);
            for (std::size_t i = 50000; i < 50060; ++i) col.child(ui::div().h(22.5f).child(ui::text(std::string(doc.display(i)))));
            return col;
        };
    });
    ui::Window plain_window(app, ui::WindowOptions{{1200, 1400}}, screen);
    for (int i = 0; i < 20; ++i) benchutil::frame(app, screen, plain_window);
    const double t_plain = median_of(200, [&] { benchutil::frame(app, screen, plain_window); });
    std::printf("source frame, 100,000 lines: %.3f ms; 1,000 lines: %.3f ms, ratio %.2f (target 1.1)\n", t_big * 1e3, t_small * 1e3,
                t_big / t_small);
    std::printf("  against 60 plain rows: %.3f ms, ratio %.2f (target 1.5)\n", t_plain * 1e3, t_big / t_plain);

    // Dragging: the moving end goes one line further each frame.
    int k = 0;
    const double t_drag = median_of(200, [&] {
        big.reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>&) {
            r.selection.start = {40000, 0};
            r.selection.end = {50000 + static_cast<std::uint64_t>(k++ % 30), 3};
            r.selection.dragging = true;
        });
        big.frame();
    });
    big.reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>&) { r.selection.reset(); });
    const double t_still = median_of(200, [&] { big.frame(); });
    std::printf("frame while dragging over 10,000 lines: %.3f ms, without a selection %.3f ms, ratio %.2f (target 1.2)\n",
                t_drag * 1e3, t_still * 1e3, t_drag / t_still);

    // Copying the whole file against joining its display lines.
    big.reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::select_all_in_file(r, cx); });
    volatile std::size_t sink = 0;
    const double t_copy = median_of(20, [&] {
        big.reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::copy_reader_selection(r, cx); });
        sink = sink + ui::clipboard(app).read_text().value_or("").size();
    });
    const double t_join = median_of(20, [&] {
        std::string out;
        for (std::size_t i = 0; i < doc.lines.size(); ++i) {
            if (i) out += '\n';
            out += doc.display(i);
        }
        ui::clipboard(app).write_text(std::move(out));
        sink = sink + ui::clipboard(app).read_text().value_or("").size();
    });
    std::printf("copy_reader_selection of 100,000 lines: %.2f ms, joining the display lines %.2f ms, ratio %.2f (target 1.5)\n",
                t_copy * 1e3, t_join * 1e3, t_copy / t_join);

    std::ofstream(dir / "big.cpp", std::ios::binary) << cpp_source();
    std::vector<double> plain_screen, lit, whole;
    for (int i = 0; i < 5; ++i) {
        plain_screen.push_back(first_screen(dir, dir / "big.cpp", false));
        double w = 0;
        lit.push_back(first_screen(dir, dir / "big.cpp", true, &w));
        whole.push_back(w);
    }
    for (auto* v : {&plain_screen, &lit, &whole}) std::nth_element(v->begin(), v->begin() + 2, v->end());
    const double t_plain_screen = plain_screen[2];
    std::printf("first screen of a 2 MiB C++ file: highlighted %.0f ms, plain %.1f ms, ratio %.2f (target 2); the whole file's spans %.0f ms\n",
                lit[2] * 1e3, t_plain_screen * 1e3, lit[2] / t_plain_screen, whole[2] * 1e3);
    fs::remove_all(dir);
    return 0;
}
