#include "ui/overlay/image.hpp"

#include <memory>
#include <unordered_map>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct ImageEntry {
    enum class State { Loading, Ready, Failed } state = State::Loading;
    std::string bytes;
    std::uint64_t asset = 0;
};

struct Images {
    std::shared_ptr<HttpFetch> fetch;
    std::shared_ptr<std::unordered_map<std::string, ImageEntry>> by_url = std::make_shared<std::unordered_map<std::string, ImageEntry>>();
    std::shared_ptr<std::unordered_map<std::uint64_t, std::string>> by_asset = std::make_shared<std::unordered_map<std::uint64_t, std::string>>();
};

Images& images(App& app) {
    if (!app.has_global<Images>()) app.set_global(Images{});
    return app.global<Images>();
}

std::uint64_t asset_of(const std::string& url) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : url) h = (h ^ c) * 0x100000001b3ull;
    return h | (1ull << 63);  // apart from the small ids programs give their own assets
}

ImageEntry& entry(App& app, const std::string& url) {
    Images& im = images(app);
    auto [it, inserted] = im.by_url->try_emplace(url);
    if (!inserted) return it->second;
    if (!im.fetch || !*im.fetch) {
        it->second.state = ImageEntry::State::Failed;
        return it->second;
    }
    ForegroundExecutor* fg = &app.foreground();
    App* a = &app;
    auto by_url = im.by_url;
    auto by_asset = im.by_asset;
    (*im.fetch)(url, [fg, a, url, by_url, by_asset](base::Result<std::string> r) {
        auto result = std::make_shared<base::Result<std::string>>(std::move(r));
        fg->post([a, url, by_url, by_asset, result] {
            auto it = by_url->find(url);
            if (it == by_url->end()) return;
            if (result->has_value()) {
                it->second.state = ImageEntry::State::Ready;
                it->second.asset = asset_of(url);
                (*by_asset)[it->second.asset] = **result;
            } else {
                it->second.state = ImageEntry::State::Failed;
            }
            for (Window* w : a->windows()) w->refresh();
        });
    });
    return it->second;
}

}  // namespace

void set_http_client(App& app, HttpFetch fetch) { images(app).fetch = std::make_shared<HttpFetch>(std::move(fetch)); }

std::optional<std::string> image_bytes(App& app, std::uint64_t asset) {
    auto& m = *images(app).by_asset;
    auto it = m.find(asset);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

Img img(std::string url) { return Img(std::move(url)); }

LayoutId Img::request_layout(Window& window, App& app) {
    const ImageEntry& e = entry(app, url_);
    shown_ = nullptr;
    asset_.reset();
    std::vector<LayoutId> kids;
    if (e.state == ImageEntry::State::Ready) asset_ = e.asset;
    else shown_ = e.state == ImageEntry::State::Loading ? &placeholder_ : &fallback_;
    if (shown_ && *shown_) kids.push_back(shown_->request_layout(window, app));
    else shown_ = nullptr;
    return window.layout_engine().add_node(style_, kids);
}

void Img::prepaint(Bounds, Window& window, App& app) {
    if (shown_) shown_->prepaint(window, app);
}

void Img::paint(Bounds bounds, Window& window, App& app) {
    if (shown_) {
        shown_->paint(window, app);
        return;
    }
    if (!asset_ || bounds.is_empty()) return;
    AtlasKey key{AtlasKey::Kind::Image, *asset_, 0, bounds.size.width * window.scale_factor(), 0, 0};
    window.paint().sprite(PolychromeSprite{bounds, key, bounds.origin, style_.corner_radii.clamped_to(bounds.size), false, 1});
}

}  // namespace ui
