/*
 * Turns shader sources into linked programs and looks after the vertex arrays and buffers used
 * with them. A shader is joined from a shared part, a string of defines and a body, so that one
 * body serves several variants. `init` builds the fixed set and stops at the first failure,
 * `blur_for` adds programs on demand, and `release` deletes both kinds.
 */
#include "ui/render/programs.hpp"

#include "ui/render/shaders.hpp"

namespace ui::detail {
namespace {

// The caller owns the shader it gets back. On failure the shader is deleted here, and the error
// carries as much of the driver's log as the buffer holds.
base::Result<GLuint> compile(GlApi& gl, GLenum type, const char* common, const char* defines, const char* body) {
    GLuint s = gl.CreateShader(type);
    const char* parts[] = {common, defines, body};
    // GL joins the strings in this order, so the body sees the macros in `defines`. Null lengths
    // mean that each string runs to its terminating zero.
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
    // Not wrapped in NB_TRY like the line above: returning straight away would leak the vertex
    // shader.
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
    // A shader still attached is only marked for deletion and goes with its program, so from here
    // on the program is all there is to free.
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
    // A uniform the linked program does not use gives -1, and GL ignores a value set at -1, so
    // callers may set all three on any program.
    p.viewport = gl.GetUniformLocation(p.id, "u_viewport");
    p.margin = gl.GetUniformLocation(p.id, "u_margin");
    p.scale = gl.GetUniformLocation(p.id, "u_scale");
    return p;
}

base::Result<void> Pipeline::init(GlApi& gl) {
    struct P {
        Program* p;
        const char *vs, *fs, *defines;
    };
    // Each result goes straight into its member: if a later one fails, those already built are in
    // place for `release` and the rest keep id 0.
    for (P e : {P{&quad, shaders::kQuadVertex, shaders::kQuadFragment, ""},
                P{&shadow, shaders::kShadowVertex, shaders::kShadowFragment, ""},
                P{&underline, shaders::kUnderlineVertex, shaders::kUnderlineFragment, ""},
                P{&mono, shaders::kSpriteVertex, shaders::kMonoFragment, ""},
                P{&poly, shaders::kSpriteVertex, shaders::kPolyFragment, ""},
                P{&mesh, shaders::kMeshVertex, shaders::kMeshFragment, ""},
                P{&crisp_mesh, shaders::kCrispMeshVertex, shaders::kCrispMeshFragment, ""},
                P{&particle, shaders::kParticleVertex, shaders::kParticleFragment, ""},
                P{&blur, shaders::kBlurVertex, shaders::kBlurFragment, ""},
                P{&kept_blur, shaders::kBlurVertex, shaders::kKeptBlurFragment, ""},
                P{&layer, shaders::kBlurVertex, shaders::kLayerFragment, ""},
                P{&cached_shadow, shaders::kBlurVertex, shaders::kCachedShadowFragment, ""},
                P{&quad_solid_border, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n"},
                P{&quad_solid, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n#define QUAD_NO_BORDER\n"},
                P{&quad_plain, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_PLAIN\n"},
                P{&shadow_sharp, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SHARP\n"},
                P{&shadow_square, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SQUARE\n"},
                P{&shadow_band, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_BAND\n"},
                P{&cached_shadow_unmasked, shaders::kBlurVertex, shaders::kCachedShadowFragment, "#define SHADOW_UNMASKED\n"}}) {
        *e.p = NB_TRY(link(gl, e.vs, e.fs, e.defines));
    }
    GLuint vaos[5];
    gl.GenVertexArrays(5, vaos);
    vao_quad = vaos[0], vao_shadow = vaos[1], vao_underline = vaos[2], vao_sprite = vaos[3], vao_empty = vaos[4];
    GLuint vbos[6];
    gl.GenBuffers(6, vbos);
    vbo_quad = vbos[0], vbo_shadow = vbos[1], vbo_underline = vbos[2], vbo_mono = vbos[3], vbo_poly = vbos[4], vbo_cache_shadow = vbos[5];
    // The divisor belongs to the bound vertex array, so setting it once here lasts. With 1, an
    // attribute moves on per instance and not per vertex, so all vertices of an instance read the
    // same record. `vao_empty` is left with the defaults.
    for (GLuint vao : {vao_quad, vao_shadow, vao_underline, vao_sprite}) {
        gl.BindVertexArray(vao);
        for (GLuint i = 0; i < 12; ++i) gl.VertexAttribDivisor(i, 1);
    }
    // Otherwise later attribute calls could alter `vao_sprite`, the last one bound.
    gl.BindVertexArray(0);
    return {};
}

// The reference outlives later additions, since unordered_map does not move its elements;
// `release` ends it.
Program& Pipeline::blur_for(GlApi& gl, int taps) {
    // An entry with id 0 records a count that failed to build. It is answered with `blur` at once,
    // so the failed compile is not repeated at every call.
    if (auto it = blur_by_taps.find(taps); it != blur_by_taps.end()) return it->second.id ? it->second : blur;
    // For 9 taps this is "#define BLUR_TAPS 9"; the newline ends the directive before the body
    // begins.
    const std::string defines = "#define BLUR_TAPS " + std::to_string(taps) + "\n";
    auto made = link(gl, shaders::kBlurVertex, shaders::kBlurFragment, defines.c_str());
    Program& p = blur_by_taps[taps];
    if (made) p = std::move(*made);
    return p.id ? p : blur;
}

void Pipeline::release(GlApi& gl) {
    // GL skips the name 0, so this also works after an `init` that stopped before creating them.
    GLuint vaos[] = {vao_quad, vao_shadow, vao_underline, vao_sprite, vao_empty};
    gl.DeleteVertexArrays(5, vaos);
    GLuint vbos[] = {vbo_quad, vbo_shadow, vbo_underline, vbo_mono, vbo_poly, vbo_cache_shadow};
    gl.DeleteBuffers(6, vbos);
    for (Program* p : {&quad, &shadow, &underline, &mono, &poly, &mesh, &crisp_mesh, &particle, &blur, &kept_blur, &layer, &cached_shadow,
                       &quad_solid_border, &quad_solid, &quad_plain, &shadow_sharp, &shadow_square, &shadow_band, &cached_shadow_unmasked})
        if (p->id) gl.DeleteProgram(p->id), p->id = 0;
    // Counts that failed to build sit here with id 0 and have nothing to delete.
    for (auto& [taps, p] : blur_by_taps)
        if (p.id) gl.DeleteProgram(p.id);
    blur_by_taps.clear();
}

}  // namespace ui::detail
