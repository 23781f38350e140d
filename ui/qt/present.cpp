#include "ui/qt/present.hpp"

#include <dlfcn.h>

#include <QOpenGLContext>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ui::qt {
namespace {

// A symbol of a library the process has loaded already (Qt's GL integration did).
void* loaded(const char* library, const char* name) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    void* f = lib ? dlsym(lib, name) : nullptr;
    if (lib) dlclose(lib);
    return f ? f : dlsym(RTLD_DEFAULT, name);
}

// `name` as a whole word of a space-separated extension list.
bool has_extension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

constexpr int kEglExtensions = 0x3055, kEglDraw = 0x3059, kEglBufferAge = 0x313D;

}  // namespace

void Presenter::init(QOpenGLContext& context) {
    // NB_PRESENT=swap keeps to the whole swap (the fallback), to hold the other ways against it.
    if (const char* way = std::getenv("NB_PRESENT"); way && std::string_view(way) == "swap") return;
#if QT_CONFIG(xcb_glx_plugin)
    if (context.nativeInterface<QNativeInterface::QGLXContext>()) {
        using GetDisplay = void* (*)();
        using GetDrawable = unsigned long (*)();
        using QueryExtensions = const char* (*)(void*, int);
        using DefaultScreen = int (*)(void*);
        auto display = reinterpret_cast<GetDisplay>(loaded("libGLX.so.0", "glXGetCurrentDisplay"));
        auto drawable = reinterpret_cast<GetDrawable>(loaded("libGLX.so.0", "glXGetCurrentDrawable"));
        auto extensions = reinterpret_cast<QueryExtensions>(loaded("libGLX.so.0", "glXQueryExtensionsString"));
        auto screen = reinterpret_cast<DefaultScreen>(loaded("libX11.so.6", "XDefaultScreen"));
        if (!display || !drawable || !extensions || !screen || !display() || !drawable()) return;
        glx_display_ = display, glx_drawable_ = drawable;
        if (has_extension(extensions(display(), screen(display())), "GLX_MESA_copy_sub_buffer"))
            copy_sub_ = reinterpret_cast<CopySubBuffer>(context.getProcAddress("glXCopySubBufferMESA"));
        return;
    }
#endif
#if QT_CONFIG(egl)
    if (auto* egl = context.nativeInterface<QNativeInterface::QEGLContext>()) {
        using QueryString = const char* (*)(void*, int);
        auto query = reinterpret_cast<QueryString>(loaded("libEGL.so.1", "eglQueryString"));
        egl_current_surface_ = reinterpret_cast<void* (*)(int)>(loaded("libEGL.so.1", "eglGetCurrentSurface"));
        query_surface_ = reinterpret_cast<QuerySurface>(loaded("libEGL.so.1", "eglQuerySurface"));
        egl_display_ = egl->display();
        if (!query || !egl_current_surface_ || !query_surface_ || !egl_display_) return;
        const char* ext = query(egl_display_, kEglExtensions);
        for (const char* name : {"EGL_KHR_swap_buffers_with_damage", "EGL_EXT_swap_buffers_with_damage"}) {
            if (swap_damage_ || !has_extension(ext, name)) continue;
            const bool khr = name[4] == 'K';
            swap_damage_ = reinterpret_cast<SwapWithDamage>(
                context.getProcAddress(khr ? "eglSwapBuffersWithDamageKHR" : "eglSwapBuffersWithDamageEXT"));
        }
        buffer_age_ = has_extension(ext, "EGL_EXT_buffer_age");
    }
#endif
}

bool Presenter::changes_only() {
    if (copy_sub_) return true;
    // A swapped back buffer holds the frame before only when the display says it is one old.
    if (!swap_damage_ || !buffer_age_) return false;
    int age = 0;
    return query_surface_(egl_display_, egl_current_surface_(kEglDraw), kEglBufferAge, &age) && age == 1;
}

void Presenter::present(QOpenGLContext& context, QWindow& window, const std::vector<DeviceRect>& changed, int height) {
    if (copy_sub_) {
        // Never a swap: the back buffer stays as it is, the frame kept for the next one. (After
        // the window lost its pixels the renderer names all of it as changed.)
        void* display = glx_display_();
        const unsigned long drawable = glx_drawable_();
        for (const DeviceRect& r : changed) copy_sub_(display, drawable, r.x, height - r.y - r.height, r.width, r.height);
        return;
    }
    if (changed.empty() || !swap_damage_) {
        context.swapBuffers(&window);
        return;
    }
    rects_.clear();
    for (const DeviceRect& r : changed) rects_.insert(rects_.end(), {r.x, height - r.y - r.height, r.width, r.height});
    swap_damage_(egl_display_, egl_current_surface_(kEglDraw), rects_.data(), static_cast<int>(changed.size()));
}

std::string Presenter::way() const { return copy_sub_ ? "copy sub buffer" : swap_damage_ ? "swap with damage" : "swap"; }

}  // namespace ui::qt
