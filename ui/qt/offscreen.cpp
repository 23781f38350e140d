/*
 * Draws scenes with the toolkit's renderer into a frame buffer object on a hidden surface, and
 * moves pixmaps to and from PNG. create() sets up the context and the renderer; draw() makes that
 * context current, keeps or replaces the target and submits the scene, and render() adds the
 * reading back. The target survives between draws of the same size, which is what partial updates
 * build on. lose_pixels() spoils it and leaves a flag that the next draw hands to the renderer.
 */
#include "ui/qt/offscreen.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <cmath>
#include <cstring>
#include <utility>

namespace ui::qt {

void ensure_gui_app() {
    if (QGuiApplication::instance()) return;
    // Qt keeps referring to argc and argv for as long as the application exists, so they are
    // static.
    static int argc = 1;
    static char name[] = "nuvrin";
    static char* argv[] = {name, nullptr};
    // Qt takes this policy only before the application object is created.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

struct OffscreenRenderer::Impl {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::unique_ptr<Renderer> renderer;
    bool kept_in_target = false;  // the last draw's way
    bool lost = false;            // the next draw's target lost its pixels
    // The renderer and the target own GL objects, which can be freed only while their context is
    // current; left to the members' own destruction, they would go without that.
    ~Impl() {
        if (context.makeCurrent(&surface)) {
            renderer.reset();
            fbo.reset();
            context.doneCurrent();
        }
    }
};

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OffscreenRenderer::~OffscreenRenderer() = default;

base::Result<std::unique_ptr<OffscreenRenderer>> OffscreenRenderer::create(Renderer::Options options) {
    ensure_gui_app();
    auto impl = std::make_unique<Impl>();
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    impl->surface.setFormat(format);
    impl->surface.create();
    impl->context.setFormat(format);
    if (!impl->context.create()) return base::fail("cannot create an OpenGL 3.3 context");
    if (!impl->context.makeCurrent(&impl->surface)) return base::fail("cannot make the OpenGL context current");
    // The format set above is only a request, so the context is asked what it got: 3.1 gives 31
    // and is refused, 4.6 gives 46 and passes.
    const QSurfaceFormat got = impl->context.format();
    if (got.majorVersion() * 10 + got.minorVersion() < 33)
        return base::fail("OpenGL {}.{} offered, 3.3 needed", got.majorVersion(), got.minorVersion());
    QOpenGLContext* ctx = &impl->context;
    impl->renderer =
        NB_TRY(Renderer::create([ctx](const char* name) { return reinterpret_cast<void*>(ctx->getProcAddress(name)); }, options));
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(std::move(impl)));
}

Renderer& OffscreenRenderer::renderer() { return *impl_->renderer; }

base::Result<void> OffscreenRenderer::draw(const Scene& scene, Size logical, float scale, Rgba clear, bool wait, Into into) {
    Impl& d = *impl_;
    if (!d.context.makeCurrent(&d.surface)) return base::fail("cannot make the OpenGL context current");
    // Rounded up so that a partly covered last pixel still has room: 101 logical units at scale
    // 1.5 are 151.5, so 152 pixels.
    const int w = static_cast<int>(std::ceil(logical.width * scale)), h = static_cast<int>(std::ceil(logical.height * scale));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return base::fail("offscreen size {}x{} is out of range", w, h);
    if (!d.fbo || d.fbo->width() != w || d.fbo->height() != h) {
        d.fbo = std::make_unique<QOpenGLFramebufferObject>(w, h, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
        if (!d.fbo->isValid()) return base::fail("cannot create an offscreen frame buffer of {}x{}", w, h);
        // A new target holds nothing yet.
        d.renderer->invalidate();
    }
    // Copy leaves both mode flags false. The exchange clears `lost` as it is read, so a loss is
    // reported to one draw only; a draw that failed earlier leaves it set for the next.
    d.renderer->draw(scene, {d.fbo->handle(), w, h, scale, into == Into::Changes, into == Into::Kept, std::exchange(d.lost, false)}, clear);
    d.kept_in_target = into == Into::Kept;
    if (wait) d.context.functions()->glFinish();
    return {};
}

base::Result<Pixmap> OffscreenRenderer::render(const Scene& scene, Size logical, float scale, Rgba clear, Into into) {
    NB_TRY(draw(scene, logical, scale, clear, false, into));
    Impl& d = *impl_;
    // Relies on draw having left the context current and the target in place.
    return d.renderer->read_pixels({d.fbo->handle(), d.fbo->width(), d.fbo->height(), scale});
}

void OffscreenRenderer::lose_pixels(Rgba junk) {
    Impl& d = *impl_;
    // Set before the early return, so the next draw hears of the loss even when nothing is filled
    // here.
    d.lost = true;
    if (!d.fbo || d.kept_in_target || !d.context.makeCurrent(&d.surface)) return;
    auto* f = d.context.functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, d.fbo->handle());
    // A scissor box left over from drawing would confine the clear to that box.
    f->glDisable(GL_SCISSOR_TEST);
    f->glClearColor(junk.r, junk.g, junk.b, junk.a);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

std::string OffscreenRenderer::gl_renderer() const {
    auto* f = impl_->context.functions();
    const GLubyte* s = f->glGetString(GL_RENDERER);
    // glGetString gives null on failure, for instance with no current context, and a std::string
    // must not be built from null. This method does not make the context current itself.
    return s ? reinterpret_cast<const char*>(s) : "";
}

base::Result<void> save_png(const Pixmap& p, const std::string& path) {
    // The QImage only borrows the pixmap's bytes, in rows without padding; the conversion makes
    // the copy that is saved. Half-transparent red, premultiplied as (128, 0, 0, 128), is written
    // as (255, 0, 0, 128).
    QImage image(p.rgba.data(), p.width, p.height, p.width * 4, QImage::Format_RGBA8888_Premultiplied);
    if (!image.convertToFormat(QImage::Format_RGBA8888).save(QString::fromStdString(path), "PNG"))
        return base::fail("cannot write {}", path);
    return {};
}

base::Result<Pixmap> load_png(const std::string& path) {
    QImage image;
    if (!image.load(QString::fromStdString(path), "PNG")) return base::fail("cannot read {}", path);
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Pixmap p;
    p.width = image.width(), p.height = image.height();
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    // Copied by row because QImage decides its own row stride, while the pixmap's rows touch: at
    // width 10, row 2 starts at byte 80.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.rgba[static_cast<std::size_t>(y) * p.width * 4], image.constScanLine(y), static_cast<std::size_t>(p.width) * 4);
    return p;
}

}  // namespace ui::qt
