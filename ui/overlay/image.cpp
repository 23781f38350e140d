#include "ui/overlay/image.hpp"

#include <cstdlib>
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
    std::function<bool(std::string_view)> decodes;
    std::shared_ptr<std::unordered_map<std::string, ImageEntry>> by_url = std::make_shared<std::unordered_map<std::string, ImageEntry>>();
    std::shared_ptr<std::unordered_map<std::uint64_t, std::string>> by_asset = std::make_shared<std::unordered_map<std::uint64_t, std::string>>();
};

// Asset paths by the atlas id their elements painted with, so the host can load their bytes.
struct AssetPaths {
    std::unordered_map<std::uint64_t, std::string> by_id;
};

std::optional<std::uint64_t> known_asset(App& app, const std::string& path) {
    if (!app.load_asset(path)) return std::nullopt;
    const std::uint64_t id = asset_id(path);
    if (!app.has_global<AssetPaths>()) app.set_global(AssetPaths{});
    app.global<AssetPaths>().by_id.try_emplace(id, path);
    return id;
}

// Height over width of an SVG's view box, 0 when it has none.
float view_box_aspect(std::string_view svg) {
    const auto head = svg.substr(0, svg.find('>', svg.find("<svg")));
    const auto at = head.find("viewBox=\"");
    if (at == std::string_view::npos) return 0;
    const std::string box(head.substr(at + 9, head.find('"', at + 9) - (at + 9)));
    const char* p = box.c_str();
    char* end = nullptr;
    float v[4];
    for (float& x : v) {
        x = std::strtof(p, &end);
        if (end == p) return 0;
        p = end;
        while (*p == ' ' || *p == ',') ++p;
    }
    return v[2] > 0 && v[3] > 0 ? v[3] / v[2] : 0;
}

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
    (*im.fetch)(url, [fg, a, url, by_url, by_asset](base::Result<HttpResponse> r) {
        auto result = std::make_shared<base::Result<HttpResponse>>(std::move(r));
        fg->post([a, url, by_url, by_asset, result] {
            auto it = by_url->find(url);
            if (it == by_url->end()) return;
            const auto& decodes = images(*a).decodes;
            if (result->has_value() && (*result)->status < 400 && (!decodes || decodes((*result)->body))) {
                it->second.state = ImageEntry::State::Ready;
                it->second.asset = asset_of(url);
                (*by_asset)[it->second.asset] = std::move((*result)->body);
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
bool has_http_client(App& app) { return images(app).fetch && *images(app).fetch; }
void set_image_decoder_check(App& app, std::function<bool(std::string_view)> decodes) { images(app).decodes = std::move(decodes); }

std::optional<std::string> image_bytes(App& app, std::uint64_t asset) {
    if (AssetPaths* paths = app.try_global<AssetPaths>()) {
        if (auto it = paths->by_id.find(asset); it != paths->by_id.end()) {
            if (auto bytes = app.load_asset(it->second)) return std::string(*bytes);
            return std::nullopt;
        }
    }
    auto& m = *images(app).by_asset;
    auto it = m.find(asset);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::uint64_t asset_id(std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
    return (h & ~(3ull << 62)) | (1ull << 62);
}

// ---- svg ----

Svg svg(std::string path) { return Svg(std::move(path)); }

LayoutId Svg::request_layout(Window& window, App& app) {
    TextStyle t = window.text_style();
    style_.text.apply_to(t);
    color_ = t.color;
    asset_ = known_asset(app, path_);
    return window.layout_engine().add_node(style_, {});
}

void Svg::prepaint(Bounds, Window&, App&) {}

void Svg::paint(Bounds bounds, Window& window, App&) {
    if (!asset_ || bounds.is_empty() || style_.display == Display::None) return;
    MonochromeSprite s;
    s.bounds = bounds;
    s.key = AtlasKey{AtlasKey::Kind::Svg, *asset_, 0, bounds.size.width * window.scale_factor(), 0, 0};
    s.color = color_;
    s.color.a *= std::max(0.0f, std::min(1.0f, style_.opacity));
    s.origin = bounds.origin;
    window.paint().sprite(s);
}

// ---- img ----

Img img(std::string url) { return Img(std::move(url)); }
Img asset_img(std::string path) { return Img::asset(std::move(path)); }

LayoutId Img::request_layout(Window& window, App& app) {
    shown_ = nullptr;
    asset_.reset();
    std::vector<LayoutId> kids;
    if (from_assets_) {
        asset_ = known_asset(app, url_);
        if (asset_) aspect_ = view_box_aspect(*app.load_asset(url_));
        else shown_ = &fallback_;
    } else {
        const ImageEntry& e = entry(app, url_);
        if (e.state == ImageEntry::State::Ready) asset_ = e.asset;
        else shown_ = e.state == ImageEntry::State::Loading ? &placeholder_ : &fallback_;
    }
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
    if (from_assets_) {
        // Fitted inside the box by the drawing's own aspect, centred.
        Bounds fit = bounds;
        if (aspect_ > 0) {
            fit.size.height = bounds.size.width * aspect_;
            if (fit.size.height > bounds.size.height) fit.size = {bounds.size.height / aspect_, bounds.size.height};
            fit.origin = {bounds.origin.x + (bounds.size.width - fit.size.width) / 2,
                          bounds.origin.y + (bounds.size.height - fit.size.height) / 2};
        }
        AtlasKey key{AtlasKey::Kind::Svg, *asset_, 0, fit.size.width * window.scale_factor(), 0, 0};
        window.paint().sprite(PolychromeSprite{fit, key, fit.origin, style_.corner_radii.clamped_to(fit.size), false, 1});
        return;
    }
    AtlasKey key{AtlasKey::Kind::Image, *asset_, 0, bounds.size.width * window.scale_factor(), 0, 0};
    window.paint().sprite(PolychromeSprite{bounds, key, bounds.origin, style_.corner_radii.clamped_to(bounds.size), false, 1});
}

}  // namespace ui
