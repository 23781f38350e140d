// Renderer benchmarks on the machine's OpenGL (under Xvfb with Mesa when there is no display):
//   BM_BuildScene        painting 10,000 quads, 20,000 glyphs, 50 shadows and a 100,000-vertex mesh
//   BM_Submit            the renderer turning that scene into GPU lists and issuing the GL calls
//   BM_BuildAndSubmit    both, the CPU cost of one busy frame (target: under 2 ms)
//   BM_IdleWindow        frames a shown window draws in a second while nothing moves (target: 0)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/window.hpp"
#include "ui/render/simple_text.hpp"

namespace {

using namespace ui;

// Times the filling of a Scene and its drawing through an offscreen GL renderer, and counts the
// frames of a window left at rest. The three scene benchmarks share one Fixture, so its glyphs,
// mesh and GL state carry over between them, while each fills a Scene of its own through
// build_scene. Both submit benchmarks draw once untimed before their loops. main settles the
// display and makes the Qt application before any of them runs.
constexpr Size kView{1600, 1000};

struct Fixture {
    // The renderer keeps a pointer to this as its sprite source, so it is declared before gl and
    // destroyed after it.
    GlyphRasterizer glyphs;
    std::unique_ptr<qt::OffscreenRenderer> gl;
    std::shared_ptr<const Mesh> mesh;
    std::vector<std::uint32_t> glyph_ids;
    Fixture() {
        // A font that fails to load is only reported, while a missing renderer ends the process.
        if (auto r = glyphs.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); !r)
            std::fprintf(stderr, "bench_render: %s\n", r.error().to_string().c_str());
        auto made = qt::OffscreenRenderer::create();
        if (!made) {
            std::fprintf(stderr, "bench_render: %s\n", made.error().to_string().c_str());
            std::exit(1);
        }
        gl = std::move(*made);
        gl->renderer().set_sprite_source(&glyphs);
        // A 250 x 400 vertex grid: 100,000 vertices.
        std::vector<Point> pos;
        std::vector<Mesh::Color> col;
        std::vector<std::uint32_t> idx;
        const int cols = 250, rows = 400;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                pos.push_back({200 + x * 4.0f, 100 + y * 2.0f});
                // Seven alpha steps from 0.3 to about 0.73; the color channels below are
                // multiplied by the alpha.
                const float a = 0.3f + 0.5f * static_cast<float>((x + y) % 7) / 7;
                col.push_back({0.2f * a, 0.5f * a, 0.9f * a, a});
            }
        // Stops one row and one column short, since each cell reaches to the next: 249 x 399 cells
        // of two triangles give 596,106 indices.
        for (int y = 0; y + 1 < rows; ++y)
            for (int x = 0; x + 1 < cols; ++x) {
                // The cell's first corner. For x 0, y 1 it is 250, and the triangles are 250, 251,
                // 501 and 250, 501, 500.
                const auto i = static_cast<std::uint32_t>(y * cols + x);
                idx.insert(idx.end(), {i, i + 1, i + cols + 1, i, i + cols + 1, i + cols});
            }
        mesh = *Mesh::create(std::move(pos), std::move(col), std::move(idx));
        // The range also takes in the six characters between Z and a, which makes 58 ids, 36 to
        // 93.
        for (char c = 'A'; c <= 'z'; ++c) glyph_ids.push_back(static_cast<std::uint32_t>(c - 'A' + 36));
    }
};

// Built on the first call, not at program start, because the GL renderer needs the Qt application
// that main makes first.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Clears first and finishes last, so calling it again on the same scene gives the same content
// instead of piling up primitives.
void build_scene(Scene& scene, Fixture& f) {
    static const Hsla fill = rgb(0x3a81d7), line = rgb(0x1e1d1a), shade = rgba(0x0000004d);
    scene.clear();
    for (int i = 0; i < 10'000; ++i) {
        // A grid of 100 x 100 cells, 16 x 10 each, covers kView exactly; quad 9,999 starts at
        // 1584, 990.
        const float x = static_cast<float>(i % 100) * 16, y = static_cast<float>(i / 100) * 10;
        scene.insert(Quad{{{x, y}, {14, 8}}, Corners::all(3), Fill(fill), i % 4 == 0 ? Edges::all(1) : Edges{}, line, 1});
    }
    for (int i = 0; i < 50; ++i) {
        Shadow s;
        // Ten columns by five rows; the last box starts at 1370, 760 and still ends inside the
        // view.
        s.bounds = {{static_cast<float>(i % 10) * 150 + 20, static_cast<float>(i / 10) * 180 + 40}, {120, 80}};
        s.radii = Corners::all(9), s.color = shade, s.offset = {0, 4}, s.blur = 12, s.spread = -2;
        scene.insert(s);
    }
    // Shares the fixture's mesh by pointer, so a rebuilt scene refers to the same mesh object.
    scene.insert(MeshPrimitive{f.mesh, {}, 1});
    // 20,000 glyphs: 200 lines of 100, placed at fractional pens so all four subpixel steps occur.
    const Hsla ink = line;
    // The counter hides the color of the same name, which is why ink was copied from it
    // beforehand.
    for (int line = 0; line < 200; ++line) {
        const float y = 12 + static_cast<float>(line) * 4.9f;
        for (int g = 0; g < 100; ++g) {
            const float x = 4 + static_cast<float>(g) * 15.73f;
            // Each row starts one id further along and wraps after the last. A glyph that yields
            // no sprite is skipped.
            if (auto s = glyph_sprite(f.glyphs, 1, f.glyph_ids[static_cast<std::size_t>(g + line) % f.glyph_ids.size()], 13, {x, y}, 1, ink))
                scene.insert(*s);
        }
    }
    scene.finish();
}

// Blocks until the GPU has done the work issued so far, and does nothing without a current
// context. The callers pause the timer around it, so the wait is not counted and queued work does
// not spill into the next iteration.
void finish_gl() {
    if (auto* ctx = QOpenGLContext::currentContext()) ctx->functions()->glFinish();
}

void BM_BuildScene(benchmark::State& state) {
    Fixture& f = fixture();
    Scene scene;
    // An untimed first build keeps one-time costs, such as growth of the scene's storage, out of
    // the loop.
    build_scene(scene, f);
    for (auto _ : state) {
        build_scene(scene, f);
        benchmark::DoNotOptimize(scene.size());
    }
    state.counters["primitives"] = static_cast<double>(scene.size());
}

void BM_Submit(benchmark::State& state) {
    Fixture& f = fixture();
    Scene scene;
    build_scene(scene, f);
    (void)f.gl->draw(scene, kView, 1, {1, 1, 1, 1}, true);  // uploads the mesh and fills the atlas
    // Sums in nanoseconds of the renderer's own figures, read after each draw. 3,000,000 ns over 2
    // iterations is reported as 1.5 ms.
    double build = 0, submit = 0;
    for (auto _ : state) {
        f.gl->renderer().invalidate();  // the whole scene each time, not only what changed
        (void)f.gl->draw(scene, kView, 1, {1, 1, 1, 1}, false);
        state.PauseTiming();
        build += static_cast<double>(f.gl->renderer().stats().build_ns);
        submit += static_cast<double>(f.gl->renderer().stats().submit_ns);
        finish_gl();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["renderer_build_ms"] = build / n / 1e6;
    state.counters["gl_calls_ms"] = submit / n / 1e6;
    // This counter and the next are read once after the loop, not averaged over the iterations.
    state.counters["draw_calls"] = static_cast<double>(f.gl->renderer().stats().draw_calls);
    state.counters["mesh_uploads"] = static_cast<double>(f.gl->renderer().stats().mesh_uploads);
}

// Rebuilds the scene inside the timed part, unlike BM_Submit, so the result covers both steps.
void BM_BuildAndSubmit(benchmark::State& state) {
    Fixture& f = fixture();
    Scene scene;
    build_scene(scene, f);
    (void)f.gl->draw(scene, kView, 1, {1, 1, 1, 1}, true);
    for (auto _ : state) {
        build_scene(scene, f);
        f.gl->renderer().invalidate();  // the whole scene each time, not only what changed
        (void)f.gl->draw(scene, kView, 1, {1, 1, 1, 1}, false);
        state.PauseTiming();
        finish_gl();
        state.ResumeTiming();
    }
}

// Its paint asks for no further frame, so it gives the window no reason of its own to redraw.
class Still final : public qt::WindowClient {
public:
    void paint(Scene& scene, const qt::FrameInfo& f) override {
        scene.insert(Quad{{{20, 20}, {f.size.width - 40, f.size.height - 40}}, Corners::all(12), Fill(rgb(0xfffdfb)),
                          Edges::all(1), rgb(0xded6c9), 1});
    }
};

// Waits up to five seconds for the first frame and goes on even if none came. The result is the
// counter, not the reported time, since each iteration lasts a second by the clock.
void BM_IdleWindow(benchmark::State& state) {
    qt::ensure_gui_app();
    Still client;
    qt::WindowOptions o;
    o.title = "bench";
    o.size = {640, 400};
    qt::HostWindow window(client, o);
    window.show();
    QElapsedTimer t;
    t.start();
    while (window.frames_drawn() == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the first exposes settle, then count what a second of rest draws.
    t.restart();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    double idle = 0;
    for (auto _ : state) {
        const std::uint64_t before = window.frames_drawn();
        t.restart();
        while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        idle += static_cast<double>(window.frames_drawn() - before);
    }
    // 3 frames over 2 iterations give 1.5.
    state.counters["idle_frames_per_s"] = idle / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BuildScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSubmit)->Unit(benchmark::kMillisecond);
// The fixed count keeps the library from choosing how many one-second iterations to run.
BENCHMARK(BM_IdleWindow)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Without a display, run again under a virtual one (Mesa's software GL).
    auto set = [](const char* name) {
        // A variable that is set but empty counts as not set.
        const char* v = std::getenv(name);
        return v && *v;
    };
    // The marker variable is inherited by the new process, so it goes on to the benchmarks instead
    // of starting xvfb-run again and again.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("NB_BENCH_XVFB")) {
        setenv("NB_BENCH_XVFB", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1920x1200x24")};
        // Begins with argv[0], the program xvfb-run is to start, and passes the other arguments
        // through.
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        // execvp needs a null pointer at the end of the list.
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        // Reached only when execvp fails, since on success it does not return.
        std::fprintf(stderr, "bench_render: no display and no xvfb-run: %s\n", std::strerror(errno));
        return 1;
    }
    // Must come before the benchmarks, whose GL context and window depend on it.
    qt::ensure_gui_app();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
