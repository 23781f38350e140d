/*
 * Draws UI scenes offscreen and holds the resulting pictures against stored PNG files. A
 * GoldenWindow keeps a toolkit window at a set size, renders its scene through the one renderer
 * the program shares, then passes the picture to the golden comparison and, if that succeeds, to
 * an optional check on the scene itself. The remaining helpers read single pixels or describe how
 * two pictures differ.
 */
#include <gtest/gtest.h>

#include "ui/render/tests/support/gl_test.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ui::test {

qt::OffscreenRenderer& offscreen() {
    // The function-local static makes the renderer on the first call and hands the same one to
    // later callers, so state set on it carries over between tests.
    static std::unique_ptr<qt::OffscreenRenderer> r = [] {
        auto made = qt::OffscreenRenderer::create();
        if (!made) {
            ADD_FAILURE() << "no OpenGL: " << made.error().to_string();
            // There is no renderer to return a reference to, so the program stops once the failure
            // is recorded.
            std::abort();
        }
        return std::move(*made);
    }();
    return *r;
}

Rgba8 pixel(const Pixmap& p, int x, int y) {
    const std::uint8_t* px = p.at(x, y);
    const int a = px[3];
    // A fully transparent pixel has no colour to recover, and returning here keeps the division
    // below from dividing by zero.
    if (a == 0) return {0, 0, 0, 0};
    // Undoes premultiplication, with a / 2 added to round to nearest: c = 64 at a = 128 gives
    // (16320 + 64) / 128 = 128. The cap holds a channel larger than its alpha to 255.
    auto un = [&](int c) { return std::min(255, (c * 255 + a / 2) / a); };
    return {un(px[0]), un(px[1]), un(px[2]), a};
}

::testing::AssertionResult matches_golden(const Pixmap& actual, const std::string& name, int tolerance,
                                          std::size_t outliers, const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(NB_SOURCE_DIR) / folder / (name + ".png");
    const fs::path out_dir = fs::path(NB_BIN_DIR).parent_path() / "golden-actual";
    // Update mode needs the value to be exactly "1". It returns before any comparison, so
    // tolerance and outliers play no part.
    if (const char* u = std::getenv("NB_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        fs::create_directories(golden.parent_path());
        if (auto r = qt::save_png(actual, golden.string()); !r) return ::testing::AssertionFailure() << r.error().to_string();
        return ::testing::AssertionSuccess();
    }
    // Called only on the failing paths, so a picture that matches leaves no file behind.
    auto write_actual = [&] {
        fs::create_directories(out_dir);
        const fs::path p = out_dir / (name + ".png");
        (void)qt::save_png(actual, p.string());
        return p.string();
    };
    auto expected = qt::load_png(golden.string());
    if (!expected) return ::testing::AssertionFailure() << "no golden image " << golden << "; actual written to " << write_actual();
    // The loop below indexes both pictures with the actual one's dimensions, so they must agree
    // first.
    if (expected->width != actual.width || expected->height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " differs from "
                                             << expected->width << "x" << expected->height << "; actual written to "
                                             << write_actual();
    std::size_t bad = 0;
    int worst = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            // Premultiplied, so faint pixels do not swing on rounding.
            const std::uint8_t *a = actual.at(x, y), *e = expected->at(x, y);
            int d = 0;
            // A pixel is judged by its worst channel: differences of 2, 0, 5 and 1 give d = 5,
            // which counts as one bad pixel at tolerance 3.
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(e[c])));
            if (d > tolerance) ++bad;
            worst = std::max(worst, d);
        }
    if (bad > outliers)
        return ::testing::AssertionFailure() << bad << " pixels differ by more than " << tolerance << " (worst " << worst
                                             << "); actual written to " << write_actual();
    return ::testing::AssertionSuccess();
}

GoldenWindow::GoldenWindow(App& app, AnyView root, Size size, std::string title, GoldenCompare compare)
    : size_(size), compare_(std::move(compare)) {
    qt::WindowOptions o;
    o.title = std::move(title);
    o.size = size;
    host_ = std::make_unique<qt::ToolkitWindow>(app, std::move(root), o);
    host_->window().resize(size);
}

void GoldenWindow::resize(Size size) {
    // The stored size and the window's size must change together, because picture() renders the
    // window's scene at size_.
    size_ = size;
    host_->window().resize(size);
}

base::Result<Pixmap> GoldenWindow::picture() const {
    auto& r = offscreen();
    // The renderer is shared, so this window's sprites are attached just for this draw. They are
    // detached before returning, even when the render failed, so that no pointer to them outlives
    // the window.
    r.renderer().set_sprite_source(&host_->sprites());
    auto px = r.render(host_->window().scene(), size_, 1, {0, 0, 0, 1});
    r.renderer().set_sprite_source(nullptr);
    return px;
}

::testing::AssertionResult GoldenWindow::matches(const std::string& name) const {
    auto px = picture();
    if (!px) return ::testing::AssertionFailure() << px.error().to_string();
    auto result = matches_golden(*px, name, compare_.tolerance, compare_.outliers, compare_.folder);
    // Runs only after the picture has matched, or has just been rewritten in update mode. A failed
    // check then replaces the success.
    if (result && compare_.scene_check)
        if (auto checked = compare_.scene_check(host_->window().scene()); !checked) return checked << " (in " << name << ")";
    return result;
}

// The first pixel where two pictures differ, as text; empty when they are the same.
std::string first_difference(const Pixmap& a, const Pixmap& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    std::size_t count = 0;
    std::string first;
    // The box starts inside out, so the first differing pixel sets all four sides.
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(a.at(x, y), b.at(x, y), 4) != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                // Rows are scanned from the top, so differences at 3,2 and 7,1 report 7,1 as the
                // first and 3,1 to 7,2 as the box. The scan goes on after the first to complete
                // the count and the box.
                if (count++ == 0) {
                    const auto *p = a.at(x, y), *q = b.at(x, y);
                    first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
                            std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]) + " against " +
                            std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
                            std::to_string(q[3]);
                }
            }
    return count ? std::to_string(count) + " pixels differ within " + std::to_string(x0) + "," + std::to_string(y0) + " to " +
                       std::to_string(x1) + "," + std::to_string(y1) + ", first " + first
                 : "";
}

}  // namespace ui::test
