#include <gtest/gtest.h>

#include <thread>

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
        asked.push_back(url);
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
    EXPECT_EQ(widths(), (std::vector<float>{30}));  // loading: the first shows its placeholder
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
    EXPECT_EQ(asked.size(), 2u);
}

TEST(Img, AnErrorStatusOrBytesThatDoNotDecodeShowTheFallback) {
    App app;
    set_http_client(app, [&](const std::string& url, std::function<void(base::Result<HttpResponse>)> done) {
        if (url.ends_with("/404")) done(HttpResponse{404, "<html>Not Found</html>"});
        else if (url.ends_with("/text")) done(HttpResponse{200, "plain text"});
        else if (url.ends_with("/301")) done(HttpResponse{301, "PNGBYTES"});
        else done(HttpResponse{399, "PNGBYTES"});
    });
    set_image_decoder_check(app, [](std::string_view b) { return b == "PNGBYTES"; });
    EXPECT_TRUE(has_http_client(app));
    Window w(app, WindowOptions{{400, 100}}, app.insert_entity(Scene{{}, [](Window&) {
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
    EXPECT_EQ(widths, (std::vector<float>{1, 2}));
    EXPECT_EQ(w.scene().all<PolychromeSprite>().size(), 2u);
}

TEST(Img, WithoutAnHttpClientTheFallbackShows) {
    App app;
    EXPECT_FALSE(has_http_client(app));
    Window w(app, WindowOptions{{100, 100}}, app.insert_entity(Scene{{}, [](Window&) {
        return AnyElement(img("https://example.invalid/a.png").w(10).h(10).fallback(div().w(7).h(7).bg(black())));
    }}));
    w.draw();
    ASSERT_EQ(w.scene().all<Quad>().size(), 1u);
    EXPECT_EQ(w.scene().all<Quad>()[0]->bounds.size.width, 7);
}

}  // namespace
}  // namespace ui
