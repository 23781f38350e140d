#include "ui/qt/toolkit_window.hpp"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QWindow>

#include "ui/qt/services.hpp"
#include "ui/overlay/image.hpp"

namespace ui::qt {
namespace {

// The file of a face the text system chose, found again through fontconfig by its family,
// weight and slant. (Faces the text system loaded from memory or from files fontconfig does not
// know are not found; their glyphs are then not drawn.)
std::optional<GlyphRasterizer::FontFile> font_file(TextSystem& text, std::uint64_t id) {
    const auto font = static_cast<FontId>(id);
    const std::string family = text.family_name(font);
    if (family.empty()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(text.font_weight(font)));
    FcPatternAddInteger(pattern, FC_SLANT, text.is_italic(font) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::optional<GlyphRasterizer::FontFile> out;
    FcChar8* file = nullptr;
    int index = 0;
    // Only the very family: a substitute's glyph ids would draw the wrong glyphs.
    bool same_family = false;
    FcChar8* name = nullptr;
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) same_family = true;
    if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out = GlyphRasterizer::FontFile{reinterpret_cast<const char*>(file), index};
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

// The log NB_FRAME_LOG names, opened once for the whole process.
std::shared_ptr<FrameLog> frame_log() {
    static const std::shared_ptr<FrameLog> log = []() -> std::shared_ptr<FrameLog> {
        const char* path = std::getenv("NB_FRAME_LOG");
        if (!path || !*path) return nullptr;
        auto opened = FrameLog::open(path);
        if (!opened) {
            std::fprintf(stderr, "frame log %s: %s\n", path, opened.error().message().c_str());
            return nullptr;
        }
        return std::make_shared<FrameLog>(std::move(*opened));
    }();
    return log;
}

// Adds the time `fn` takes to `into` when `timed`.
template <class F>
void timed_into(bool timed, std::chrono::nanoseconds& into, F&& fn) {
    if (!timed) {
        fn();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    fn();
    into += std::chrono::steady_clock::now() - start;
}

}  // namespace

ToolkitWindow::ToolkitWindow(App& app, AnyView root, qt::WindowOptions options) : log_(frame_log()) {
    static std::uint64_t windows = 0;
    number_ = ++windows;
    options.timed = log_ != nullptr;
    const Size size = options.size;
    host_ = std::make_unique<HostWindow>(*this, std::move(options));
    window_ = std::make_unique<ui::Window>(app, ui::WindowOptions(size, host_->scale_factor(), host_->title()), std::move(root));
    window_->set_input_first(true);
    // Timers of the toolkit (a tooltip's delay) ask for frames without notifying a model.
    window_->on_frame_requested([this] { host_->request_animation_frame(); });
    ime_ = std::make_unique<InputMethodBridge>(*window_, static_cast<QWindow*>(host_->native()));
    services_ = std::make_unique<WindowServices>(*window_, static_cast<QWindow*>(host_->native()));
    install_services(app);
    // Images loaded by URL and the app's assets named by path are handed to the sprites by the
    // atlas id they paint with; a downloaded body Qt cannot draw shows the image's fallback.
    sprites_.set_loader([&app](std::uint64_t asset) { return image_bytes(app, asset); });
    set_image_decoder_check(app, [](std::string_view bytes) { return decodes_as_picture(bytes); });
    glyphs_.set_font_loader([this](std::uint64_t id) { return font_file(window_->text_system(), id); });
    // Registered after the window's own subscription, so the window has marked itself first.
    notified_ = app.on_any_notify([this](EntityId) { wake(); });
    if (log_) {
        window_->set_frame_timing(true);
        app.foreground().set_job_timing(true);
    }
}

ToolkitWindow::~ToolkitWindow() {
    // The host goes first: it may still call back into the window while closing.
    ime_.reset();
    services_.reset();
    host_.reset();
}

void ToolkitWindow::show() {
    host_->show();
}

void ToolkitWindow::wake() {
    if (window_->needs_frame()) host_->request_animation_frame();
}

const Scene* ToolkitWindow::painted_scene(const FrameInfo& frame) {
    if (Renderer* r = host_->renderer()) r->set_sprite_source(&sprites_);
    if (frame.size != window_->viewport_size()) window_->resize(frame.size);
    window_->set_scale_factor(frame.scale);
    window_->draw_settled();
    if (window_->needs_frame()) host_->request_animation_frame();
    return &window_->scene();
}

void ToolkitWindow::input(const InputEvent& e) {
    timed_into(log_ != nullptr, events_, [&] {
        dispatch_input(*window_, e);
        if (std::holds_alternative<MouseDown>(e) || std::holds_alternative<KeyDown>(e)) ime_->update();
        wake();
    });
}

void ToolkitWindow::resized(Size size, float scale) {
    timed_into(log_ != nullptr, events_, [&] {
        if (size != window_->viewport_size()) window_->resize(size);
        window_->set_scale_factor(scale);
        wake();
    });
}

void ToolkitWindow::activation_changed(bool active) {
    timed_into(log_ != nullptr, events_, [&] {
        window_->set_active(active);
        wake();
    });
}

void ToolkitWindow::frame_drawn(const FrameInfo& frame, std::chrono::nanoseconds submit, std::uint64_t pixels) {
    if (!log_) return;
    FrameRecord r;
    r.start = frame.time;
    r.window = number_;
    r.frame = frame.number;
    r.times = window_->frame_times();
    r.times.events += std::exchange(events_, {});
    r.times.submit = submit;
    r.pixels = pixels;
    // Shared by the windows: the window that draws first after a long job reports it.
    r.times.longest_task = window_->app().foreground().take_longest_job();
    log_->append(r);
}

bool ToolkitWindow::should_close() {
    // The application may keep the window (it asks the user first).
    if (!window_->request_close()) {
        wake();
        return false;
    }
    // Not from inside the close event: whoever drops the window would delete it under Qt's feet.
    if (closed_) window_->app().foreground().post(closed_);
    return true;
}

Cursor ToolkitWindow::cursor() { return window_->cursor().value_or(Cursor::Default); }

}  // namespace ui::qt
