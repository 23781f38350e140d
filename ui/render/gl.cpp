#include "ui/render/gl.hpp"

namespace ui {

base::Result<void> GlApi::load(const GlGetProc& get_proc) {
#define NB_GL_LOAD(type, name)                                                          \
    name = reinterpret_cast<type>(get_proc("gl" #name));                                \
    if (!name) return base::fail("OpenGL function gl{} is missing", #name);
    NB_GL_FUNCTIONS(NB_GL_LOAD)
#undef NB_GL_LOAD
    return {};
}

}  // namespace ui
