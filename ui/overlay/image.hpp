#pragma once
// Image elements loaded by URL. The application provides the HTTP client; the toolkit keeps one
// copy of each image's bytes, shows a placeholder while it loads and a fallback when it fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/element/element.hpp"

namespace ui {

// Fetches the bytes of `url` off the UI thread; `done` may be called from any thread.
using HttpFetch = std::function<void(const std::string& url, std::function<void(base::Result<std::string>)> done)>;
void set_http_client(App& app, HttpFetch fetch);

// The bytes of a loaded image by the asset id its element paints with (for the host's sprites).
std::optional<std::string> image_bytes(App& app, std::uint64_t asset);

class Img : public Element, public Styled<Img> {
public:
    explicit Img(std::string url) : url_(std::move(url)) {}
    Img(Img&&) = default;
    Img(const Img&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    Img& operator=(const Img&) = delete;
    Img& operator=(Img&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return style_; }
    Img& placeholder(AnyElement e) & {
        placeholder_ = std::move(e);
        return *this;
    }
    Img&& placeholder(AnyElement e) && { return std::move(this->placeholder(std::move(e))); }
    Img& fallback(AnyElement e) & {
        fallback_ = std::move(e);
        return *this;
    }
    Img&& fallback(AnyElement e) && { return std::move(this->fallback(std::move(e))); }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    std::string url_;
    Style style_;
    AnyElement placeholder_, fallback_;
    AnyElement* shown_ = nullptr;
    std::optional<std::uint64_t> asset_;
};

Img img(std::string url);

}  // namespace ui
