#include "ui/overlay/image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "ui/window/window.hpp"

namespace ui {
namespace {

// One source's progress from Loading to Ready or Failed. The asset id and natural size are filled
// in only on the way to Ready, and the size stays empty when the header gives none.
struct ImageEntry {
    enum class State { Loading, Ready, Failed } state = State::Loading;
    std::string bytes;
    std::uint64_t asset = 0;
    std::optional<Size> natural;
    std::uint64_t drawn = 0;  // the store's tick when it was last laid out
};

// Reads n bytes, at most 4, as a big-endian number: 01 02 gives 258. The caller must have checked
// that at + n lies within b. The cast keeps bytes above 127 from being sign-extended.
std::uint32_t be(std::string_view b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The loaded bytes and what they weigh; past the cap the least recently drawn go, and an image
// dropped so is fetched again when it is drawn again.
struct ImageStore {
    std::unordered_map<std::string, ImageEntry> by_url;
    // Picture bytes by atlas id; the sum of their sizes is what the total below counts, so both
    // must change together.
    std::unordered_map<std::uint64_t, std::string> by_asset;
    std::uint64_t bytes = 0, tick = 0;
    std::uint64_t cap = kMaxImageStoreBytes;

    void drop_until_under_cap(const std::string& keep) {
        // With a cap of 100, a 60-byte image drawn at tick 3 and a kept one of 50 bytes, the total
        // of 110 drops the first and leaves 50. Each turn scans the whole map.
        while (bytes > cap) {
            auto oldest = by_url.end();
            for (auto it = by_url.begin(); it != by_url.end(); ++it) {
                // Loading and failed entries hold no bytes, so dropping them would free nothing.
                // The kept entry is the one that has just arrived.
                if (it->second.state != ImageEntry::State::Ready || it->first == keep) continue;
                if (oldest == by_url.end() || it->second.drawn < oldest->second.drawn) oldest = it;
            }
            // Nothing else can go, so a kept image larger than the cap stays and the total remains
            // above it.
            if (oldest == by_url.end()) return;
            if (auto b = by_asset.find(oldest->second.asset); b != by_asset.end()) {
                bytes -= b->second.size();
                by_asset.erase(b);
            }
            by_url.erase(oldest);
        }
    }
};

struct Images {
    std::shared_ptr<HttpFetch> fetch;
    std::function<bool(std::string_view)> decodes;
    std::shared_ptr<ImageStore> store = std::make_shared<ImageStore>();
};

// Asset paths by the atlas id their elements painted with, so the host can load their bytes.
struct AssetPaths {
    std::unordered_map<std::uint64_t, std::string> by_id;
};

// Gives an id only to a path the asset source can load, and records the path under it so that
// image_bytes can find the way back. Repeated calls leave the record as it is.
std::optional<std::uint64_t> known_asset(App& app, const std::string& path) {
    if (!app.load_asset(path)) return std::nullopt;
    const std::uint64_t id = asset_id(path);
    if (!app.has_global<AssetPaths>()) app.set_global(AssetPaths{});
    app.global<AssetPaths>().by_id.try_emplace(id, path);
    return id;
}

// Height over width of an SVG's view box, 0 when it has none.
float view_box_aspect(std::string_view svg) {
    // Cut to the opening svg tag, so a viewBox on a nested element is not taken for the root's.
    const auto head = svg.substr(0, svg.find('>', svg.find("<svg")));
    const auto at = head.find("viewBox=\"");
    if (at == std::string_view::npos) return 0;
    // Copied because strtof needs a terminated string; 9 is the length of the text searched for
    // above.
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
    // A box of "0 0 24 12" gives 12 / 24 = 0.5. A zero or negative side counts as no box, which
    // also keeps the division defined.
    return v[2] > 0 && v[3] > 0 ? v[3] / v[2] : 0;
}

Images& images(App& app) {
    if (!app.has_global<Images>()) app.set_global(Images{});
    return app.global<Images>();
}

std::uint64_t asset_of(const std::string& url) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : url) h = (h ^ c) * 0x100000001b3ull;
    // The top bit also separates these ids from those of asset_id, which clears it.
    return h | (1ull << 63);  // apart from the small ids programs give their own assets
}

// Regular files only: a FIFO or a device is refused before anything is read from it.
base::Result<HttpResponse> read_image_file(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block the background task before
    // fstat could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return base::fail("cannot open the image file");
    struct stat st {};
    // Checked on the open descriptor, not the path, so the answer is about the very file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes) {
        ::close(fd);
        return base::fail("not an image file that can be read");
    }
    // One byte of room beyond the reported size lets a file of exactly the limit that has grown
    // since show itself as over the limit.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kMaxImageFileBytes) return base::fail("the image file grew past the limit");
    // A file that shrank after fstat gives fewer bytes than the buffer holds, and the zero tail is
    // cut off.
    bytes.resize(got);
    // Status 200 lets file results go through the same test as fetched ones.
    return HttpResponse{200, std::move(bytes)};
}

// Keys apart for URLs and files, so no URL text can name a local file's entry.
ImageEntry& entry(App& app, const std::string& source, bool file) {
    Images& im = images(app);
    const std::string url = (file ? "f" : "u") + source;
    auto [it, inserted] = im.store->by_url.try_emplace(url);
    // Touched on every layout, new entry or not; this order is what eviction goes by.
    it->second.drawn = ++im.store->tick;
    // Only the first call for a source starts a load. Later ones get the entry in whatever state
    // it is, so many elements share one request and a failed source is not tried again.
    if (!inserted) return it->second;
    if (!file && (!im.fetch || !*im.fetch)) {
        it->second.state = ImageEntry::State::Failed;
        return it->second;
    }
    ForegroundExecutor* fg = &app.foreground();
    App* a = &app;
    std::shared_ptr<ImageStore> store = im.store;
    // May run on any thread, so it only packs the result and posts it; the store is changed in the
    // posted task. The shared pointer keeps the body from being copied along with the closure.
    auto done = [fg, a, url, store](base::Result<HttpResponse> r) {
        auto result = std::make_shared<base::Result<HttpResponse>>(std::move(r));
        fg->post([a, url, store, result] {
            auto it = store->by_url.find(url);
            // The entry must still be waiting: a second answer for the same request finds it Ready
            // or Failed and is ignored.
            if (it == store->by_url.end() || it->second.state != ImageEntry::State::Loading) return;
            const auto& decodes = images(*a).decodes;
            if (result->has_value() && (*result)->status < 400 && (!decodes || decodes((*result)->body))) {
                it->second.state = ImageEntry::State::Ready;
                it->second.asset = asset_of(url);
                // Measured before the body is moved into the store below.
                it->second.natural = image_natural_size((*result)->body);
                std::string& held = store->by_asset[it->second.asset];
                // Takes off what the slot held before, 0 for a new one, so that replacing bytes
                // does not count them twice.
                store->bytes -= held.size();
                held = std::move((*result)->body);
                store->bytes += held.size();
                store->drop_until_under_cap(url);
            } else {
                it->second.state = ImageEntry::State::Failed;
            }
            // The store does not know which windows show the image, so all of them are refreshed.
            for (Window* w : a->windows()) w->refresh();
        });
    };
    if (file)
        app.background().post([source, done] { done(read_image_file(source)); });
    else
        (*im.fetch)(source, done);
    return it->second;
}

}  // namespace

std::optional<Size> image_natural_size(std::string_view b) {
    const auto ok = [](std::uint32_t w, std::uint32_t h) -> std::optional<Size> {
        // Zero sides are refused because layout divides by them. The upper limit matters for PNG,
        // whose sides are 32-bit; the other formats store 16 bits.
        if (w == 0 || h == 0 || w > 65535 || h > 65535) return std::nullopt;
        return Size{static_cast<float>(w), static_cast<float>(h)};
    };
    // The signature takes 8 bytes, the chunk length 4 and the chunk name 4, which puts width at 16
    // and height at 20.
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR") return ok(be(b, 16, 4), be(b, 20, 4));
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        // GIF stores its sides low byte first: 40 01 is 0x0140, or 320.
        const auto le = [&](std::size_t at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
        };
        return ok(le(6), le(8));
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        std::size_t i = 2;
        // Walks the segments from just after the start marker. The bound keeps every read up to i
        // + 8 inside the data.
        while (i + 9 < b.size()) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
            const unsigned m = static_cast<unsigned char>(b[i + 1]);
            // A marker may be preceded by extra FF bytes; step over one and look again.
            if (m == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t len = be(b, i + 2, 2);
            // Start-of-frame markers carry the size; DHT, JPG and DAC share the range.
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return ok(be(b, i + 7, 2), be(b, i + 5, 2));
            if (len < 2) return std::nullopt;
            // The length counts its own two bytes but not the marker: a segment at 2 with length
            // 16 leads to 20.
            i += 2 + len;
        }
    }
    return std::nullopt;
}

void set_http_client(App& app, HttpFetch fetch) { images(app).fetch = std::make_shared<HttpFetch>(std::move(fetch)); }
bool has_http_client(App& app) { return images(app).fetch && *images(app).fetch; }
void set_image_decoder_check(App& app, std::function<bool(std::string_view)> decodes) { images(app).decodes = std::move(decodes); }
// Takes effect when the next image finishes loading, as only then is the total compared with the
// cap.
void set_image_store_cap(App& app, std::uint64_t bytes) { images(app).store->cap = bytes; }

// Returns a copy. Path ids are looked up first; one that is recorded but no longer loads gives
// nothing, without trying the store.
std::optional<std::string> image_bytes(App& app, std::uint64_t asset) {
    if (AssetPaths* paths = app.try_global<AssetPaths>()) {
        if (auto it = paths->by_id.find(asset); it != paths->by_id.end()) {
            if (auto bytes = app.load_asset(it->second)) return std::string(*bytes);
            return std::nullopt;
        }
    }
    auto& m = images(app).store->by_asset;
    auto it = m.find(asset);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::uint64_t asset_id(std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
    // Top bits 01 mark a path id, while asset_of sets the highest bit, so the two kinds never
    // meet.
    return (h & ~(3ull << 62)) | (1ull << 62);
}

// ---- svg ----

Svg svg(std::string path) { return Svg(std::move(path)); }

LayoutId Svg::request_layout(Window& window, App& app) {
    TextStyle t = window.text_style();
    style_.text.apply_to(t);
    // Kept for paint, which tints with it; the element's own text style is applied over the
    // inherited one first.
    color_ = t.color;
    asset_ = known_asset(app, path_);
    return window.layout_engine().add_node(style_, {});
}

void Svg::prepaint(Bounds, Window&, App&) {}

void Svg::paint(Bounds bounds, Window& window, App&) {
    if (!asset_ || bounds.is_empty() || style_.display == Display::None) return;
    MonochromeSprite s;
    s.bounds = bounds;
    // The key carries the width in device pixels: a box 24 wide at scale 2 asks for 48.
    s.key = AtlasKey{AtlasKey::Kind::Svg, *asset_, 0, bounds.size.width * window.scale_factor(), 0, 0};
    s.color = color_;
    s.color.a *= std::max(0.0f, std::min(1.0f, style_.opacity));
    s.origin = bounds.origin;
    if (rotation_ != 0) {
        const Point c = bounds.center();
        Transform2D t = Transform2D::rotation(rotation_);
        // Chooses the shift that maps the centre onto itself. For a half turn about (10, 20), a =
        // d = -1 gives a shift of (20, 40), and the centre lands on (10, 20) again.
        t.tx = c.x - (t.a * c.x + t.c * c.y);
        t.ty = c.y - (t.b * c.x + t.d * c.y);
        s.transform = t;
    }
    window.paint().sprite(s);
}

void PaintContext::svg(const std::string& asset, Bounds box, Transform2D transform, Hsla colour) {
    if (box.is_empty()) return;
    App& app = window_.app();
    const auto id = known_asset(app, asset);
    if (!id) return;
    MonochromeSprite s;
    s.bounds = box;
    s.key = AtlasKey{AtlasKey::Kind::Svg, *id, 0, box.size.width * window_.scale_factor(), 0, 0};
    s.color = colour;
    s.origin = box.origin;
    // Used as given, so a turn about the box's centre must already include its shift.
    s.transform = transform;
    sprite(s);
}

// ---- img ----

Img img(std::string url) { return Img(std::move(url)); }
Img asset_img(std::string path) { return Img::asset(std::move(path)); }
Img img_file(std::string path) {
    Img i(std::move(path));
    i.from_file_ = true;
    return i;
}

LayoutId Img::request_layout(Window& window, App& app) {
    // Layout may run again after a load finishes, so the last frame's choice is cleared first.
    shown_ = nullptr;
    asset_.reset();
    std::vector<LayoutId> kids;
    std::optional<Size> natural;
    if (from_assets_) {
        asset_ = known_asset(app, url_);
        if (asset_) aspect_ = view_box_aspect(*app.load_asset(url_));
        else shown_ = &fallback_;
    } else {
        const ImageEntry& e = entry(app, url_, from_file_);
        // Id and size are copied out, as the store may drop the entry before paint.
        if (e.state == ImageEntry::State::Ready) asset_ = e.asset, natural = e.natural;
        else shown_ = e.state == ImageEntry::State::Loading ? &placeholder_ : &fallback_;
    }
    // After this, shown_ is set only for a child that took part in layout, which prepaint and
    // paint rely on.
    if (shown_ && *shown_) kids.push_back(shown_->request_layout(window, app));
    else shown_ = nullptr;
    if (asset_ && natural) {
        // The picture's own size, scaled down to the width it is given; never up.
        const Size n = *natural;
        // For a 400 by 200 picture, 100 of available width gives 100 by 50, and a known height of
        // 50 alone also gives 100 by 50. A known width is taken as it is, and with both known the
        // ratio is not applied.
        return window.layout_engine().add_measured(style_, [n](std::optional<float> kw, std::optional<float> kh, AvailableSpace aw,
                                                               AvailableSpace) {
            float w = n.width;
            if (kw) w = *kw;
            else if (aw.is_definite()) w = std::min(w, aw.value);
            if (kh && !kw) return Size{*kh * n.width / n.height, *kh};
            return Size{w, kh ? *kh : w * n.height / n.width};
        });
    }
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
            // In a 100 by 100 box, aspect 0.5 gives 100 by 50, moved down 25. Aspect 2 would be
            // 200 tall, so it becomes 50 by 100, moved right 25.
            if (fit.size.height > bounds.size.height) fit.size = {bounds.size.height / aspect_, bounds.size.height};
            fit.origin = {bounds.origin.x + (bounds.size.width - fit.size.width) / 2,
                          bounds.origin.y + (bounds.size.height - fit.size.height) / 2};
        }
        // Uses the fitted width, not the box's, since that is the size drawn.
        AtlasKey key{AtlasKey::Kind::Svg, *asset_, 0, fit.size.width * window.scale_factor(), 0, 0};
        window.paint().sprite(PolychromeSprite{fit, key, fit.origin, style_.corner_radii.clamped_to(fit.size), false, 1});
        return;
    }
    // Loaded pictures fill the whole box; their proportions come from the measuring done at
    // layout.
    AtlasKey key{AtlasKey::Kind::Image, *asset_, 0, bounds.size.width * window.scale_factor(), 0, 0};
    window.paint().sprite(PolychromeSprite{bounds, key, bounds.origin, style_.corner_radii.clamped_to(bounds.size), false, 1});
}

}  // namespace ui
