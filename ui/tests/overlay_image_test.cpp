/*
 * Tests images fetched through the application's HTTP client or read from local files, from the
 * first request to the painted sprite or fallback. A draw starts the load, the result comes back
 * through the app's foreground queue, and a later draw shows it, so the tests alternate draw()
 * with run_ready() or run_until_idle(). The bytes sit in a per-app store that the tests inspect
 * through image_bytes and limit with a cap. Elements are given distinct widths so that the quads
 * in the scene tell which placeholder or fallback was painted.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

TEST(Img, PlaceholderWhileLoadingThenTheImageOrTheFallback) {
    base::FakeClock clock;
    App app{clock, 1};
    std::vector<std::string> asked;
    std::vector<std::thread> threads;
    // The application's client: answers from another thread, as a real one would.
    set_http_client(app, [&](const std::string& url, std::function<void(base::Result<HttpResponse>)> done) {
        // Recorded before the worker starts, on the thread that called the client, so the workers
        // never touch the vector.
        asked.push_back(url);
        // The worker outlives this call, so it takes url and done by value.
        threads.emplace_back([url, done] {
            if (url.ends_with("ok.png")) done(HttpResponse{200, "PNGBYTES"});
            else done(base::fail("connection refused"));
        });
    });
    Window w(app, WindowOptions{{300, 100}}, app.insert_entity(Scene{{}, [](Window&) {
        return AnyElement(div().flex_row().child(img("http://127.0.0.1/ok.png").w(40).h(40).placeholder(div().w(30).h(30).bg(black())))
                              .child(img("http://127.0.0.1/missing.png").w(40).h(40).fallback(div().w(20).h(20).bg(black()))));
    }}));
    w.draw();
    auto widths = [&] {
        std::vector<float> out;
        for (const Quad* q : w.scene().all<Quad>()) out.push_back(q->bounds.size.width);
        return out;
    };
    // The second image has no placeholder, so it paints no quad while it loads.
    EXPECT_EQ(widths(), (std::vector<float>{30}));  // loading: the first shows its placeholder
    // Once both threads are joined, both done calls have been made, and run_ready() can deliver
    // the two results without a race.
    for (auto& t : threads) t.join();
    app.foreground().run_ready();
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(widths(), (std::vector<float>{20}));  // the failed one its fallback
    auto sprites = w.scene().all<PolychromeSprite>();
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0]->key.kind, AtlasKey::Kind::Image);
    EXPECT_EQ(image_bytes(app, sprites[0]->key.source), "PNGBYTES");
    // Each URL is fetched once.
    w.refresh();
    w.draw();
    // Three draws, two requests: neither the loaded image nor the failed one is asked for again.
    EXPECT_EQ(asked.size(), 2u);
}

TEST(Img, AnErrorStatusOrBytesThatDoNotDecodeShowTheFallback) {
    App app;
    // This client answers inside the call itself, so a reply may arrive while the element is still
    // being drawn.
    set_http_client(app, [&](const std::string& url, std::function<void(base::Result<HttpResponse>)> done) {
        if (url.ends_with("/404")) done(HttpResponse{404, "<html>Not Found</html>"});
        else if (url.ends_with("/text")) done(HttpResponse{200, "plain text"});
        else if (url.ends_with("/301")) done(HttpResponse{301, "PNGBYTES"});
        else done(HttpResponse{399, "PNGBYTES"});
    });
    // Stands in for a real decoder: a body counts as an image only if it is exactly "PNGBYTES".
    set_image_decoder_check(app, [](std::string_view b) { return b == "PNGBYTES"; });
    EXPECT_TRUE(has_http_client(app));
    Window w(app, WindowOptions{{400, 100}}, app.insert_entity(Scene{{}, [](Window&) {
        // Each fallback gets its own width, which identifies the URL that failed.
        auto one = [](const char* path, float fallback) {
            return img(std::string("http://127.0.0.1") + path).w(40).h(40).fallback(div().w(fallback).h(5).bg(black()));
        };
        return AnyElement(div().flex_row().child(one("/404", 1)).child(one("/text", 2)).child(one("/301", 3)).child(one("/399", 4)));
    }}));
    w.draw();
    app.foreground().run_ready();
    w.draw();
    std::vector<float> widths;
    for (const Quad* q : w.scene().all<Quad>()) widths.push_back(q->bounds.size.width);
    // /404 fails on its status and /text on the decoder check. 301 and 399 are below 400 and their
    // bytes pass the check, so they paint sprites.
    EXPECT_EQ(widths, (std::vector<float>{1, 2}));
    EXPECT_EQ(w.scene().all<PolychromeSprite>().size(), 2u);
}

// Each body is 10 bytes and the cap is 20, so the store has room for two images. The request log
// shows what was dropped, since a dropped image has to be fetched again when it is next drawn.
TEST(Img, TheStoreDropsTheLeastRecentlyDrawnPastItsCap) {
    App app;
    std::vector<std::string> asked;
    set_http_client(app, [&](const std::string& url, std::function<void(base::Result<HttpResponse>)> done) {
        asked.push_back(url.substr(url.size() - 1));
        done(HttpResponse{200, std::string(10, url.back())});
    });
    set_image_store_cap(app, 20);
    // Shared with the view's closure, so that frame() can change which images the next render
    // builds.
    auto shown = std::make_shared<std::string>("ab");
    Window w(app, WindowOptions{{400, 100}}, app.insert_entity(Scene{{}, [shown](Window&) {
        Div row = div().flex_row();
        for (char c : *shown) row.child(img(std::string("http://127.0.0.1/") + c).w(10).h(10));
        return AnyElement(std::move(row));
    }}));
    // The string changes without the window knowing, so refresh_all() has to come before draw(). A
    // reply is handled after the draw, which is why a newly fetched image needs a second frame to
    // appear.
    const auto frame = [&](const char* which) {
        *shown = which;
        w.refresh_all();
        w.draw();
        app.foreground().run_ready();
    };
    frame("ab");
    frame("b");  // a is now the least recently drawn
    frame("c");  // 30 bytes: a goes
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
    // Draws b before c, which leaves b the least recently drawn of the two.
    frame("bc");
    EXPECT_EQ(asked.size(), 3u);  // b and c are still there
    frame("a");  // dropped, so fetched again; b (least recently drawn) makes room
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c", "a"}));
    frame("a");
    ASSERT_EQ(w.scene().all<PolychromeSprite>().size(), 1u);
    EXPECT_EQ(image_bytes(app, w.scene().all<PolychromeSprite>()[0]->key.source), std::string(10, 'a'));
    // No new request, so it was b and not c that made room for a. The next frame confirms it by
    // fetching b again.
    frame("c");
    EXPECT_EQ(asked.size(), 4u);
    frame("b");
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c", "a", "b"}));
}

TEST(Img, WithoutAnHttpClientTheFallbackShows) {
    App app;
    EXPECT_FALSE(has_http_client(app));
    Window w(app, WindowOptions{{100, 100}}, app.insert_entity(Scene{{}, [](Window&) {
        return AnyElement(img("https://example.invalid/a.png").w(10).h(10).fallback(div().w(7).h(7).bg(black())));
    }}));
    // One draw is enough here: with no client there is no reply to wait for.
    w.draw();
    ASSERT_EQ(w.scene().all<Quad>().size(), 1u);
    EXPECT_EQ(w.scene().all<Quad>()[0]->bounds.size.width, 7);
}


// A fresh folder for one test, removed with it.
struct Folder {
    std::filesystem::path p;
    Folder() {
        // The counter separates folders within one process, and the process id separates processes
        // that run at the same time.
        static int n = 0;
        p = std::filesystem::temp_directory_path() / ("ui_img_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        std::filesystem::create_directories(p);
    }
    ~Folder() { std::filesystem::remove_all(p); }
    const std::filesystem::path& path() const { return p; }
};

// Builds only the start of a PNG: the signature, the IHDR length and type, the two sizes and five
// zero bytes. The length 13 covers 4 + 4 + 5 bytes. There is no pixel data, so this serves for
// reading the size and not for decoding.
std::string png_of_size(std::uint32_t w, std::uint32_t h) {
    std::string b = "\x89PNG\r\n\x1a\n";
    // The explicit length 8 is needed because the text starts with zero bytes; read as a C string
    // it would be empty.
    b += std::string("\0\0\0\x0dIHDR", 8);
    // Writes each size as four bytes, highest first: 40 becomes 0, 0, 0, 40.
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
    return b + std::string(5, '\0');
}

TEST(Img, NaturalSizeFromTheHeader) {
    EXPECT_EQ(image_natural_size(png_of_size(40, 20)), (Size{40, 20}));
    // GIF stores its sizes low byte first, so 03 00 is 3 and 02 00 is 2.
    EXPECT_EQ(image_natural_size(std::string("GIF89a\x03\x00\x02\x00", 10)), (Size{3, 2}));
    // A JPEG: an APP0 segment, then a start-of-frame with height 5 and width 7.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x05\x00\x07\x03", 18);
    EXPECT_EQ(image_natural_size(jpeg), (Size{7, 5}));
    EXPECT_FALSE(image_natural_size("PNGBYTES"));
    EXPECT_FALSE(image_natural_size(png_of_size(0, 20)));
    // The segment claims length 0, less than the length field itself takes, and the data ends
    // there; no size may come out of it.
    EXPECT_FALSE(image_natural_size(std::string("\xFF\xD8\xFF\xE0\x00\x00", 6)));
}

// Files load on the pool: regular files only, at most 32 MiB; a FIFO is never opened for reading
// to its end, and anything refused shows the fallback.
TEST(Img, LocalFilesOnlyWhenRegularAndSmallEnough) {
    // Declared before the app and the window, so the folder is removed after both are gone.
    Folder dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return (dir.path() / name).string();
    };
    const std::string ok = write("ok.png", png_of_size(30, 10));
    const std::string fifo = (dir.path() / "fifo.png").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir.path() / "big.png").string();
    // resize_file needs an existing file, hence the empty write. It then sets the length to one
    // byte over the limit without the test having to build 32 MiB of content.
    std::filesystem::resize_file(write("big.png", ""), kMaxImageFileBytes + 1);
    const std::string folder = dir.path().string();
    App app{base::system_clock(), 1};
    Window w(app, WindowOptions{{400, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        Div row = div().flex_row().items_start();
        for (const std::string& p : {ok, fifo, big, folder, folder + "/none.png"})
            row.child(img_file(p).fallback(div().w(5).h(5).bg(black())));
        // The same text as a URL never reads the file.
        row.child(img(ok).fallback(div().w(6).h(6).bg(black())));
        return AnyElement(std::move(row));
    }}));
    // The pool works in real time, so the test polls, with at most 400 sleeps of 5 ms, about two
    // seconds. Five quads means the four refused files and the URL element all show their
    // fallbacks.
    for (int i = 0; i < 400; ++i) {
        app.foreground().run_until_idle();
        w.draw();
        if (w.scene().all<Quad>().size() == 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<float> widths;
    for (const Quad* q : w.scene().all<Quad>()) widths.push_back(q->bounds.size.width);
    // Quads follow child order: the FIFO, the big file, the folder and the missing file at width
    // 5, then the img() element at 6.
    EXPECT_EQ(widths, (std::vector<float>{5, 5, 5, 5, 6}));
    const auto sprites = w.scene().all<PolychromeSprite>();
    ASSERT_EQ(sprites.size(), 1u);
    // Its own size when nothing else is given.
    EXPECT_EQ(sprites[0]->bounds.size, (Size{30, 10}));
    EXPECT_EQ(image_bytes(app, sprites[0]->key.source), png_of_size(30, 10));
}

TEST(Img, NaturalSizeScalesDownToTheWidthGiven) {
    Folder dir;
    std::ofstream(dir.path() / "wide.png", std::ios::binary) << png_of_size(400, 100);
    const std::string path = (dir.path() / "wide.png").string();
    App app{base::system_clock(), 1};
    Window w(app, WindowOptions{{300, 300}}, app.insert_entity(Scene{{}, [&](Window&) {
        // The column is 200 wide and the image 400 by 100, so max_w halves the width and the
        // height must follow: 100 * 200/400 = 50.
        return AnyElement(div().flex_col().w(200).items_start().child(img_file(path).max_w(relative(1.0f))));
    }}));
    for (int i = 0; i < 400 && w.scene().all<PolychromeSprite>().empty(); ++i) {
        app.foreground().run_until_idle();
        w.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto sprites = w.scene().all<PolychromeSprite>();
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0]->bounds.size, (Size{200, 50}));
}

}  // namespace
}  // namespace ui
