#include "ui/qt/window.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "ui/qt/present.hpp"

namespace ui::qt {
namespace {

// Frames start at least this far apart: a stream of changes is drawn at up to about 166 a second,
// and an animation's cheap frames do not run faster than that.
constexpr std::chrono::milliseconds kFrameGap{6};
// The work done ahead for later frames starts a second after the first one is on screen, past the
// launch's own animations, and gives the event loop a moment between its pieces.
constexpr int kWarmUpAfter = 1000, kWarmUpGap = 20;  // ms

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ShiftModifier),
            m.testFlag(Qt::MetaModifier)};
}

// The modifiers once a modifier key is down or up: X reports the state from before the event.
Modifiers after_modifier_key(Modifiers m, int key, bool down) {
    switch (key) {
        case Qt::Key_Control: m.control = down; break;
        case Qt::Key_Alt: m.alt = down; break;
        case Qt::Key_Shift: m.shift = down; break;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: m.platform = down; break;
        default: break;
    }
    return m;
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return MouseButton::Left;
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        default: return std::nullopt;
    }
}

std::optional<MouseButton> held_button(Qt::MouseButtons b) {
    if (b.testFlag(Qt::LeftButton)) return MouseButton::Left;
    if (b.testFlag(Qt::MiddleButton)) return MouseButton::Middle;
    if (b.testFlag(Qt::RightButton)) return MouseButton::Right;
    return std::nullopt;
}

// A touchpad's gesture begins and ends; momentum and a mouse wheel's notches only move.
ScrollPhase phase_of(Qt::ScrollPhase p) {
    switch (p) {
        case Qt::ScrollBegin: return ScrollPhase::Started;
        case Qt::ScrollEnd: return ScrollPhase::Ended;
        default: return ScrollPhase::Moved;
    }
}

Qt::CursorShape shape_of(Cursor c) {
    switch (c) {
        case Cursor::Default: return Qt::ArrowCursor;
        case Cursor::PointingHand: return Qt::PointingHandCursor;
        case Cursor::IBeam: return Qt::IBeamCursor;
        case Cursor::Crosshair: return Qt::CrossCursor;
        case Cursor::ClosedHand: return Qt::ClosedHandCursor;
        case Cursor::OpenHand: return Qt::OpenHandCursor;
        case Cursor::NotAllowed: return Qt::ForbiddenCursor;
        case Cursor::ResizeLeftRight: return Qt::SizeHorCursor;
        case Cursor::ResizeUpDown: return Qt::SizeVerCursor;
        case Cursor::ResizeColumn: return Qt::SplitHCursor;
        case Cursor::ResizeRow: return Qt::SplitVCursor;
        case Cursor::Move: return Qt::SizeAllCursor;
        case Cursor::ResizeUpRightDownLeft: return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

std::string key_name(const QKeyEvent& e) {
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (k - Qt::Key_A)));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (k - Qt::Key_0)));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return "f" + std::to_string(k - Qt::Key_F1 + 1);
    switch (k) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return "enter";
        case Qt::Key_Escape: return "escape";
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return "tab";
        case Qt::Key_Backspace: return "backspace";
        case Qt::Key_Delete: return "delete";
        case Qt::Key_Insert: return "insert";
        case Qt::Key_Left: return "left";
        case Qt::Key_Right: return "right";
        case Qt::Key_Up: return "up";
        case Qt::Key_Down: return "down";
        case Qt::Key_Home: return "home";
        case Qt::Key_End: return "end";
        case Qt::Key_PageUp: return "pageup";
        case Qt::Key_PageDown: return "pagedown";
        case Qt::Key_Space: return "space";
        case Qt::Key_Shift: return "shift";
        case Qt::Key_Control: return "control";
        case Qt::Key_Alt: return "alt";
        case Qt::Key_Meta: return "platform";
        default: break;
    }
    // Punctuation and other printable keys: the character without modifiers.
    const QString t = e.text();
    if (!t.isEmpty() && t.at(0).isPrint()) return t.toLower().toStdString();
    if (k > 0 && k < 0x110000 && QChar::isPrint(static_cast<char32_t>(k)))
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&k), 1).toLower().toStdString();
    return "unknown";
}

}  // namespace

class HostWindow::Surface final : public QWindow {
public:
    Surface(WindowClient& client, WindowOptions options) : client_(client), options_(std::move(options)) {
        setSurfaceType(QSurface::OpenGLSurface);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
        format.setAlphaBufferSize(0);
        setFormat(format);
        base_title_ = options_.title;
        setTitle(QString::fromStdString(options_.title));
        retry_.setSingleShot(true);
        QObject::connect(&retry_, &QTimer::timeout, this, [this] {
            if (isExposed()) request_frame();
        });
        const QSize size(static_cast<int>(std::lround(options_.size.width)), static_cast<int>(std::lround(options_.size.height)));
        resize(size);
        if (options_.centered) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect avail = screen->availableGeometry();
                setPosition(avail.center() - QPoint(size.width() / 2, size.height() / 2));
            }
        }
        warm_.setSingleShot(true);
        QObject::connect(&warm_, &QTimer::timeout, this, [this] { warm_up(); });
        throttle_.setSingleShot(true);
        throttle_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&throttle_, &QTimer::timeout, this, [this] { post_update(); });
        // Moving to a screen of another scale changes the device size of every frame.
        QObject::connect(this, &QWindow::screenChanged, this, [this] {
            client_.resized({static_cast<float>(width()), static_cast<float>(height())}, static_cast<float>(devicePixelRatio()));
            if (isExposed()) request_frame();
        });
        QObject::connect(this, &QWindow::activeChanged, this, [this] {
            client_.activation_changed(isActive());
            // A frame held back by the inactive interval may go now.
            if (isActive() && pending_ && throttle_.isActive()) {
                throttle_.stop();
                post_update();
            }
        });
    }

    ~Surface() override {
        if (context_ && context_->makeCurrent(this)) {
            renderer_.reset();
            context_->doneCurrent();
        }
    }

    void request_frame() {
        if (pending_) return;
        pending_ = true;
        schedule();
    }

    void schedule() {
        const auto interval = options_.inactive_frame_interval;
        const auto gap = !isActive() && interval.count() > 0 ? std::max<std::chrono::nanoseconds>(interval, kFrameGap) : kFrameGap;
        if (frames_ > 0) {
            const auto due = last_frame_ + gap;
            const auto now = std::chrono::steady_clock::now();
            if (due > now) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
                throttle_.start(static_cast<int>(wait.count()));
                return;
            }
        }
        post_update();
    }

    // Drawn once the events already queued are handled. (On X, Qt's own update request waits
    // 5 ms after it is made, which under a stream of output is 5 ms after every frame; elsewhere it
    // waits for the compositor's frame callback, which paces frames to the display, and is kept.)
    void post_update() {
        if (direct_updates_) QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
        else requestUpdate();
    }

    void draw_frame() {
        // The request is answered even when nothing can be drawn, so later requests get through.
        pending_ = false;
        if (!isExposed()) return;
        if (!ensure_gl()) return;
        if (!context_->makeCurrent(this)) return;
        FrameInfo info;
        info.size = {static_cast<float>(width()), static_cast<float>(height())};
        info.scale = static_cast<float>(devicePixelRatio());
        info.active = isActive();
        info.number = frames_ + 1;
        info.time = std::chrono::steady_clock::now();
        const Scene* scene = client_.painted_scene(info);
        if (!scene) {
            scene_.clear();
            client_.paint(scene_, info);
            scene_.finish();
            scene = &scene_;
        }
        const int w = static_cast<int>(std::lround(width() * devicePixelRatio()));
        const int h = static_cast<int>(std::lround(height() * devicePixelRatio()));
        std::chrono::steady_clock::time_point submitted;
        if (options_.timed) submitted = std::chrono::steady_clock::now();
        // After an expose the display may have lost the window's pixels: that frame is presented
        // whole, changed or not, from the frame kept, drawing only what changed. A new size is
        // new pixels whether exposed or not, and a failed frame left nothing to build on: those
        // are drawn whole as well.
        const bool resized = w != drawn_w_ || h != drawn_h_;
        if (resized) lost_ = true, invalid_ = true;
        drawn_w_ = w, drawn_h_ = h;
        if (invalid_) renderer_->invalidate();
        const bool whole = lost_;
        const bool keeps = presenter_.keeps_frame();
        // A back buffer that is never swapped keeps its size: only a swap has the display take up
        // one of the new size, so it comes before the frame is drawn into it, not after.
        if (keeps && resized && frames_ > 0) context_->swapBuffers(this);
        const bool changes_only = !whole && !keeps && presenter_.changes_only();
        renderer_->draw(*scene, {context_->defaultFramebufferObject(), w, h, info.scale, changes_only, keeps, whole}, options_.clear);
        const RenderStats& stats = renderer_->stats();
        // A frame that changed nothing is not presented: the window keeps showing the last one.
        if (stats.presented) presenter_.present(*context_, *this, renderer_->changed(), h);
        // A frame that failed (its frame buffer could not be had) is drawn whole on the next try.
        lost_ = invalid_ = stats.gl_error != 0;
        if (lost_) failed(renderer_->frame_error().value_or(base::Error("OpenGL error while drawing")));
        else if (draw_error_) recovered();
        renderer_->evict_unused(600);
        if (!warmed_ && stats.presented && !warm_.isActive()) warm_.start(kWarmUpAfter);
        ++frames_;
        last_frame_ = info.time;
        if (options_.timed) client_.frame_drawn(info, std::chrono::steady_clock::now() - submitted, stats.pixels_drawn);
        client_.frame_done();
        update_cursor();
    }

    // Between frames, once the launch has settled: one piece at a time, so input and frames go
    // between them. A window out of sight starts again from its next frame.
    void warm_up() {
        if (!renderer_ || !isExposed() || !context_->makeCurrent(this)) return;
        if (renderer_->warm_up()) warm_.start(kWarmUpGap);
        else warmed_ = true;
    }

    // Told once a failure begins (and when its reason changes): in the title, on stderr and to
    // the client; tried again after a pause that doubles up to 2 s.
    void failed(base::Error e) {
        const bool news = !draw_error_ || draw_error_->to_string() != e.to_string();
        draw_error_ = std::move(e);
        if (news) {
            std::fprintf(stderr, "%s: cannot draw the window: %s\n", base_title_.c_str(), draw_error_->to_string().c_str());
            show_title();
            client_.drawing_failed(draw_error_);
        }
        retry_wait_ = std::min(retry_wait_ > 0 ? retry_wait_ * 2 : 100, 2000);
        retry_.start(retry_wait_);
    }

    void recovered() {
        draw_error_.reset();
        retry_.stop();
        retry_wait_ = 0;
        show_title();
        client_.drawing_failed(std::nullopt);
    }

    void show_title() {
        std::string t = base_title_;
        if (draw_error_) t += " \u2014 cannot draw: " + draw_error_->message();
        setTitle(QString::fromStdString(t));
    }

    void deliver(const InputEvent& e) {
        client_.input(e);
        update_cursor();
    }

    void update_cursor() {
        const Qt::CursorShape shape = shape_of(client_.cursor());
        if (shape != cursor_shape_) {
            cursor_shape_ = shape;
            setCursor(QCursor(shape));
        }
    }
    Qt::CursorShape cursor_shape_ = Qt::ArrowCursor;

    bool ensure_gl() {
        if (renderer_) return true;
        if (gl_error_) return false;
        context_ = std::make_unique<QOpenGLContext>();
        context_->setFormat(requestedFormat());
        if (!context_->create()) {
            gl_error_ = base::Error("cannot create an OpenGL 3.3 context");
            return false;
        }
        if (!context_->makeCurrent(this)) {
            gl_error_ = base::Error("cannot make the OpenGL context current");
            return false;
        }
        QOpenGLContext* ctx = context_.get();
        auto r = Renderer::create([ctx](const char* n) { return reinterpret_cast<void*>(ctx->getProcAddress(n)); },
                                  Renderer::Options{});
        if (!r) {
            gl_error_ = r.error();
            return false;
        }
        renderer_ = std::move(*r);
        presenter_.init(*context_);
        return true;
    }

    WindowClient& client_;
    WindowOptions options_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<Renderer> renderer_;
    Presenter presenter_;
    std::optional<base::Error> gl_error_;
    std::optional<base::Error> draw_error_;
    QTimer retry_;
    int retry_wait_ = 0;  // ms
    std::string base_title_;
    Scene scene_;
    QTimer throttle_;
    QTimer warm_;
    bool warmed_ = false;  // nothing is left to do ahead
    const bool direct_updates_ = QGuiApplication::platformName() == QLatin1String("xcb");
    bool pending_ = false;
    bool handling_input_ = false;  // the events before a frame, which draw none of their own
    bool lost_ = true;     // the window's pixels must be presented whole on the next frame
    bool invalid_ = true;  // and drawn whole: the frame kept cannot be built on
    int drawn_w_ = 0, drawn_h_ = 0;  // device pixels of the last frame drawn
    std::uint64_t frames_ = 0;
    std::chrono::steady_clock::time_point last_frame_;

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::UpdateRequest: {
                if (!pending_ || handling_input_) return true;
                // Input that came while the last frame was drawn is handled first, so this frame
                // shows it (and the animations it would have moved make way for it).
                const QPointer<Surface> alive(this);
                handling_input_ = true;
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                // Events posted meanwhile (the terminal's output that echoes a key) as well: a
                // nested loop leaves them to the outer one.
                QCoreApplication::sendPostedEvents();
                if (!alive) return true;
                handling_input_ = false;
                if (pending_ && !lost_ && !client_.wants_frame()) pending_ = false;
                if (pending_) draw_frame();
                return true;
            }
            case QEvent::Close:
                if (!client_.should_close()) {
                    e->ignore();
                    return true;
                }
                break;
            case QEvent::Leave:
                deliver(MouseExit{});
                break;
            default:
                break;
        }
        return QWindow::event(e);
    }

    void exposeEvent(QExposeEvent*) override {
        // The first expose is drawn at once so the window never shows unpainted; later ones (a
        // burst of damage) collapse into the next frame.
        const bool now = isExposed();
        exposes_ += now;
        lost_ = true;
        if (now && !exposed_ && !handling_input_) draw_frame();
        else if (now) request_frame();
        exposed_ = now;
    }

    void resizeEvent(QResizeEvent*) override {
        client_.resized({static_cast<float>(width()), static_cast<float>(height())}, static_cast<float>(devicePixelRatio()));
        if (isExposed()) request_frame();
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (auto b = button_of(e->button()))
            deliver(MouseDown{{static_cast<float>(e->position().x()), static_cast<float>(e->position().y())}, *b,
                                    modifiers_of(e->modifiers()), static_cast<std::uint64_t>(e->timestamp())});
    }
    // Qt sends this after the second press itself; the toolkit counts clicks on its own.
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (auto b = button_of(e->button()))
            deliver(MouseUp{{static_cast<float>(e->position().x()), static_cast<float>(e->position().y())}, *b,
                                  modifiers_of(e->modifiers())});
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        deliver(MouseMove{{static_cast<float>(e->position().x()), static_cast<float>(e->position().y())},
                          held_button(e->buttons()), modifiers_of(e->modifiers())});
    }
    void wheelEvent(QWheelEvent* e) override {
        ScrollWheel w;
        w.position = {static_cast<float>(e->position().x()), static_cast<float>(e->position().y())};
        w.modifiers = modifiers_of(e->modifiers());
        w.phase = phase_of(e->phase());
        if (!e->pixelDelta().isNull()) {
            w.delta = {static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y())};
        } else {
            // A notch (120) is the desktop's lines per notch, as in every Qt program.
            const float per_notch = static_cast<float>(std::max(1, QGuiApplication::styleHints()->wheelScrollLines())) / 120.0f;
            w.delta = {static_cast<float>(e->angleDelta().x()) * per_notch, static_cast<float>(e->angleDelta().y()) * per_notch};
            w.lines = true;
        }
        deliver(w);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const Modifiers m = after_modifier_key(modifiers_of(e->modifiers()), e->key(), true);
        if (m != modifiers_) {
            modifiers_ = m;
            deliver(ModifiersChanged{m});
        }
        const QString t = e->text();
        std::string text;
        if (!t.isEmpty() && t.at(0).isPrint() && !m.control) text = t.toStdString();
        deliver(KeyDown{key_name(*e), std::move(text), e->isAutoRepeat(), m});
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        const Modifiers m = after_modifier_key(modifiers_of(e->modifiers()), e->key(), false);
        if (!e->isAutoRepeat()) deliver(KeyUp{key_name(*e), m});
        if (m != modifiers_) {
            modifiers_ = m;
            deliver(ModifiersChanged{m});
        }
    }

private:
    Modifiers modifiers_;
    bool exposed_ = false;

public:
    std::uint64_t exposes_ = 0;
};

Size primary_display_size() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->availableGeometry();
    return {static_cast<float>(r.width()), static_cast<float>(r.height())};
}

HostWindow::HostWindow(WindowClient& client, WindowOptions options)
    : surface_(std::make_unique<Surface>(client, std::move(options))) {}
HostWindow::~HostWindow() = default;

void HostWindow::show() { surface_->show(); }
void HostWindow::set_title(const std::string& title) {
    surface_->base_title_ = title;
    surface_->show_title();
}
std::string HostWindow::title() const { return surface_->base_title_; }
void HostWindow::bring_to_front() {
    surface_->show();
    surface_->raise();
    surface_->requestActivate();
}
void HostWindow::request_animation_frame() { surface_->request_frame(); }
void HostWindow::set_inactive_frame_interval(std::chrono::nanoseconds interval) {
    surface_->options_.inactive_frame_interval = interval;
    // A frame held back under the old interval is scheduled again under the new one.
    if (surface_->pending_ && surface_->throttle_.isActive()) {
        surface_->throttle_.stop();
        surface_->schedule();
    }
}
void HostWindow::set_clear_color(Rgba clear) { surface_->options_.clear = clear; }
Size HostWindow::size() const { return {static_cast<float>(surface_->width()), static_cast<float>(surface_->height())}; }
float HostWindow::scale_factor() const { return static_cast<float>(surface_->devicePixelRatio()); }
bool HostWindow::is_active() const { return surface_->isActive(); }
bool HostWindow::is_visible() const { return surface_->isVisible(); }
std::uint64_t HostWindow::frames_drawn() const { return surface_->frames_; }
std::uint64_t HostWindow::exposes() const { return surface_->exposes_; }
const std::optional<base::Error>& HostWindow::gl_error() const { return surface_->gl_error_; }
const std::optional<base::Error>& HostWindow::draw_error() const { return surface_->draw_error_; }
Renderer* HostWindow::renderer() { return surface_->renderer_.get(); }
void* HostWindow::native() const { return surface_.get(); }

}  // namespace ui::qt
