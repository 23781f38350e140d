#include "ui/render/programs.hpp"

#include "ui/render/shaders.hpp"

namespace ui::detail {
namespace {

base::Result<GLuint> compile(GlApi& gl, GLenum type, const char* common, const char* defines, const char* body) {
    GLuint s = gl.CreateShader(type);
    const char* parts[] = {common, defines, body};
    gl.ShaderSource(s, 3, parts, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
        gl.DeleteShader(s);
        return base::fail("shader does not compile: {}", log);
    }
    return s;
}

}  // namespace

base::Result<Program> link(GlApi& gl, const char* vs, const char* fs, const char* defines) {
    const auto v = NB_TRY(compile(gl, GL_VERTEX_SHADER, shaders::kVertexCommon, defines, vs));
    auto f = compile(gl, GL_FRAGMENT_SHADER, shaders::kFragmentCommon, defines, fs);
    if (!f) {
        gl.DeleteShader(v);
        return std::unexpected(f.error());
    }
    Program p;
    p.id = gl.CreateProgram();
    gl.AttachShader(p.id, v);
    gl.AttachShader(p.id, *f);
    gl.LinkProgram(p.id);
    gl.DeleteShader(v);
    gl.DeleteShader(*f);
    GLint ok = 0;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetProgramInfoLog(p.id, sizeof log, nullptr, log);
        gl.DeleteProgram(p.id);
        return base::fail("shader program does not link: {}", log);
    }
    p.viewport = gl.GetUniformLocation(p.id, "u_viewport");
    p.scale = gl.GetUniformLocation(p.id, "u_scale");
    return p;
}

}  // namespace ui::detail
