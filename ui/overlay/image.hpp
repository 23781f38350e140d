#pragma once
// Image elements: pictures loaded by URL or from a file, and the application's own assets named by path. For
// URLs the application provides the HTTP client; the toolkit keeps one copy of each image's
// bytes, shows a placeholder while it loads and a fallback when it fails. Assets come from the
// App's asset source; their atlas id is derived from the path.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "ui/element/element.hpp"

namespace ui {

// What the application's HTTP client hands back for a URL: the status and the body.
struct HttpResponse {
    std::uint16_t status = 200;
    std::string body;
};
// Fetches `url` off the UI thread; `done` may be called from any thread. An image whose answer
// is an error, a status of 400 or more, or bytes that do not decode shows its fallback.
using HttpFetch = std::function<void(const std::string& url, std::function<void(base::Result<HttpResponse>)> done)>;
void set_http_client(App& app, HttpFetch fetch);
bool has_http_client(App& app);
// Whether bytes decode as a picture, given by the host (the toolkit decodes nothing itself);
// without it every body counts as a picture.
void set_image_decoder_check(App& app, std::function<bool(std::string_view bytes)> decodes);

// The store keeps at most this many bytes of loaded images and drops the least recently drawn
// past it; a dropped image is fetched again when it is drawn again.
inline constexpr std::uint64_t kMaxImageStoreBytes = 32ull << 20;
// Another cap, for tests.
void set_image_store_cap(App& app, std::uint64_t bytes);

// Width and height from a PNG, GIF or JPEG header; nothing for other or broken bytes.
std::optional<Size> image_natural_size(std::string_view bytes);

// Local image files are read off the UI thread, regular files only and at most this many bytes.
inline constexpr std::uint64_t kMaxImageFileBytes = 32ull << 20;

// The bytes behind an atlas id an element painted with: a loaded image, or an asset of the
// App's asset source (for the host's sprite loader).
std::optional<std::string> image_bytes(App& app, std::uint64_t asset);

// The atlas id of an asset path; ids of URLs and the small ids programs give their own
// sprites stay apart from it.
std::uint64_t asset_id(std::string_view path);

// An asset painted in its element's text colour (a tinted monochrome sprite), stretched over its
// box; paints nothing when the asset source has no such path.
class Svg : public Element, public Styled<Svg> {
public:
    explicit Svg(std::string path) : path_(std::move(path)) {}
    Svg(Svg&&) = default;
    Svg(const Svg&) = delete;
    Svg& operator=(const Svg&) = delete;
    Svg& operator=(Svg&& o) noexcept { return self_safe_move(*this, std::move(o)); }

    Style& style() { return style_; }
    const std::string& path() const { return path_; }
    // Turned about its centre, clockwise on screen.
    Svg& rotate(float radians) & {
        rotation_ = radians;
        return *this;
    }
    [[nodiscard]] Svg rotate(float radians) && { return std::move(this->rotate(radians)); }
    float rotation() const { return rotation_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    std::string path_;
    Style style_;
    Hsla color_;
    std::optional<std::uint64_t> asset_;
    float rotation_ = 0;
};

Svg svg(std::string path);

class Img : public Element, public Styled<Img> {
public:
    explicit Img(std::string url) : url_(std::move(url)) {}
    // An asset of the App's asset source in its own colours, fitted inside the box by its
    // natural aspect; the fallback shows when the source has no such path.
    static Img asset(std::string path) {
        Img i(std::move(path));
        i.from_assets_ = true;
        return i;
    }
    Img(Img&&) = default;
    Img(const Img&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    Img& operator=(const Img&) = delete;
    Img& operator=(Img&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return style_; }
    Img& placeholder(AnyElement e) & {
        placeholder_ = std::move(e);
        return *this;
    }
    [[nodiscard]] Img placeholder(AnyElement e) && { return std::move(this->placeholder(std::move(e))); }
    Img& fallback(AnyElement e) & {
        fallback_ = std::move(e);
        return *this;
    }
    [[nodiscard]] Img fallback(AnyElement e) && { return std::move(this->fallback(std::move(e))); }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    std::string url_;
    Style style_;
    AnyElement placeholder_, fallback_;
    AnyElement* shown_ = nullptr;
    std::optional<std::uint64_t> asset_;
    bool from_assets_ = false;
    bool from_file_ = false;
    friend Img img_file(std::string path);
    float aspect_ = 0;  // height / width of an asset, 0 when unknown
};

Img img(std::string url);
// `Img::asset(path)`.
Img asset_img(std::string path);
// A picture from a file, decoded by the host like a fetched one, with the same placeholder and
// fallback; an image from a URL never reads a file.
Img img_file(std::string path);

}  // namespace ui
