/*
 * Supplies the renderer's GLSL as text to be joined before compiling. The common vertex and
 * fragment strings carry the version line and the helpers, so each other string compiles only
 * behind the one for its stage, with any variant defines put between the two. Vertex stages turn
 * scene coordinates into device pixels, y downwards, and pass that position on as v_pos; fragment
 * stages measure distances from it and scale a premultiplied colour by the coverage. Stages are
 * paired by the names and types of their varyings, so a change to an output in one string must be
 * made in every fragment string that reads it.
 */
#pragma once
// GLSL sources of the renderer (internal to renderer.cpp).

namespace ui::shaders {

// The viewport reaches u_margin pixels past the target on every side (the scissor and the target
// still bound what is drawn): software GL clips every triangle with a corner off the viewport, on
// the CPU, and a mesh that runs out of the window would otherwise be clipped triangle by triangle.
inline constexpr const char* kVertexCommon = R"(#version 330 core
uniform vec2 u_viewport;
uniform float u_margin;
uniform float u_scale;
vec4 to_ndc(vec2 d) {
    vec2 v = u_viewport + 2.0 * u_margin;
    return vec4((d.x + u_margin) / v.x * 2.0 - 1.0, 1.0 - (d.y + u_margin) / v.y * 2.0, 0.0, 1.0);
}
vec2 corner_of(int id) { return vec2(float(id & 1), float(id >> 1)); }
)";

// The box b is left, top, right, bottom, and the radii run top left, top right, bottom right,
// bottom left. The distance is negative inside, and a radius is held to half the shorter side, so
// an oversized one gives a pill. Coverage falls from 1 to 0 across one pixel centred on the edge.
// With a left edge at 10, the pixel centre 10.5 is at -0.5 and gets 1, while 9.5 gets 0, so
// whole-pixel edges stay crisp; with the edge at 10.25, 10.5 gets 0.75. An empty box still gives
// 0.5 at its own point, so callers must test for emptiness.
inline constexpr const char* kFragmentCommon = R"(#version 330 core
out vec4 o_color;
float rrect_sdf(vec2 p, vec4 b, vec4 radii) {
    vec2 c = (b.xy + b.zw) * 0.5;
    vec2 h = max((b.zw - b.xy) * 0.5, vec2(0.0));
    vec2 d = p - c;
    float r = d.x < 0.0 ? (d.y < 0.0 ? radii.x : radii.w) : (d.y < 0.0 ? radii.y : radii.z);
    r = min(r, min(h.x, h.y));
    vec2 q = abs(d) - h + r;
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}
float rrect_cov(vec2 p, vec4 b, vec4 radii) { return clamp(0.5 - rrect_sdf(p, b, radii), 0.0, 1.0); }
)";

// Instanced rounded rectangles with per-side borders and solid or gradient fills. Software GL
// runs both sides of every branch, so boxes that need less are drawn by variants compiled with
// less: QUAD_SOLID (no gradient), QUAD_NO_BORDER, and QUAD_PLAIN (a solid square box on whole
// pixels inside a square mask on whole pixels, where every coverage is zero or one).
inline constexpr const char* kQuadVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_radii;
layout(location = 2) in vec4 a_border;
layout(location = 3) in vec4 a_border_color;
layout(location = 4) in vec4 a_fill;
layout(location = 5) in vec4 a_c0;
layout(location = 6) in vec4 a_c1;
layout(location = 7) in vec4 a_c2;
layout(location = 8) in vec4 a_c3;
layout(location = 9) in vec4 a_stops;
layout(location = 10) in vec4 a_mask_bounds;
layout(location = 11) in vec4 a_mask_radii;
out vec2 v_pos;
flat out vec4 v_bounds, v_radii, v_border, v_border_color, v_fill, v_c0, v_c1, v_c2, v_c3, v_stops, v_mask_bounds, v_mask_radii;
void main() {
    vec4 b = vec4(a_bounds.xy, a_bounds.xy + a_bounds.zw) * u_scale;
#ifdef QUAD_PLAIN
    // Every edge on a whole pixel: the box within its mask is exactly the pixels it covers, with
    // no ring of pixels around it for the edges' coverage.
    vec4 m = a_mask_bounds * u_scale;
    vec2 lo = max(b.xy, m.xy), hi = max(min(b.zw, m.zw), lo);
    vec2 p = mix(lo, hi, corner_of(gl_VertexID));
#else
    vec2 p = mix(b.xy - 1.0, b.zw + 1.0, corner_of(gl_VertexID));
#endif
    v_pos = p;
    v_bounds = b;
    v_radii = a_radii * u_scale;
    v_border = a_border * u_scale;
    v_border_color = a_border_color;
    v_fill = a_fill;
    v_c0 = a_c0; v_c1 = a_c1; v_c2 = a_c2; v_c3 = a_c3;
    v_stops = a_stops;
    v_mask_bounds = a_mask_bounds * u_scale;
    v_mask_radii = a_mask_radii * u_scale;
    gl_Position = to_ndc(p);
}
)";

// v_fill holds the kind, the angle in degrees and the stop count, which must be 1 to 4 because the
// last stop is read by index. Angle 0 points up and 90 right: in a box 100 wide at 90 degrees, a
// pixel 25 from the left gets t = (25 - 50) / 100 + 0.5 = 0.25. Kind 3 mixes premultiplied Oklab,
// so alpha is divided out before the nonlinear conversion and put back after. Borders run top,
// right, bottom, left. When they leave no room inside, inner is set to 0, since rrect_cov would
// still find some coverage in an empty box.
inline constexpr const char* kQuadFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_radii, v_border, v_border_color, v_fill, v_c0, v_c1, v_c2, v_c3, v_stops, v_mask_bounds, v_mask_radii;
float to_srgb(float c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }
vec3 oklab_to_srgb(vec3 c) {
    float l_ = c.x + 0.3963377774 * c.y + 0.2158037573 * c.z;
    float m_ = c.x - 0.1055613458 * c.y - 0.0638541728 * c.z;
    float s_ = c.x - 0.0894841775 * c.y - 1.2914855480 * c.z;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    vec3 lin = vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                    -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
    return clamp(vec3(to_srgb(lin.r), to_srgb(lin.g), to_srgb(lin.b)), 0.0, 1.0);
}
vec4 fill_color() {
    int kind = int(v_fill.x + 0.5);
    if (kind == 0) return vec4(0.0);
    if (kind == 1) return v_c0;
#ifdef QUAD_SOLID
    return v_c0;
#else
    float a = radians(v_fill.y);
    vec2 dir = vec2(sin(a), -cos(a));
    vec2 size = v_bounds.zw - v_bounds.xy;
    float len = abs(size.x * dir.x) + abs(size.y * dir.y);
    float t = dot(v_pos - (v_bounds.xy + v_bounds.zw) * 0.5, dir) / max(len, 1e-6) + 0.5;
    vec4 cs[4] = vec4[4](v_c0, v_c1, v_c2, v_c3);
    float st[4] = float[4](v_stops.x, v_stops.y, v_stops.z, v_stops.w);
    int n = int(v_fill.z + 0.5);
    vec4 col;
    if (t <= st[0]) col = cs[0];
    else if (t >= st[n - 1]) col = cs[n - 1];
    else {
        int i = 1;
        while (i < n - 1 && st[i] < t) ++i;
        float span = st[i] - st[i - 1];
        float f = span > 0.0 ? (t - st[i - 1]) / span : 1.0;
        col = cs[i - 1] + (cs[i] - cs[i - 1]) * f;
    }
    if (kind == 3) {
        if (col.a <= 0.0) return vec4(0.0);
        return vec4(oklab_to_srgb(col.xyz / col.a) * col.a, col.a);
    }
    return col;
#endif
}
void main() {
#ifdef QUAD_PLAIN
    o_color = v_c0;
#else
    float cov = rrect_cov(v_pos, v_bounds, v_radii);
    vec4 color = fill_color() * cov;
#ifndef QUAD_NO_BORDER
    if (any(greaterThan(v_border, vec4(0.0)))) {
        vec4 ib = vec4(v_bounds.x + v_border.w, v_bounds.y + v_border.x, v_bounds.z - v_border.y, v_bounds.w - v_border.z);
        vec4 ir = max(v_radii - vec4(max(v_border.x, v_border.w), max(v_border.x, v_border.y),
                                     max(v_border.z, v_border.y), max(v_border.z, v_border.w)), vec4(0.0));
        float inner = (ib.z > ib.x && ib.w > ib.y) ? rrect_cov(v_pos, ib, ir) : 0.0;
        vec4 border = v_border_color * max(cov - inner, 0.0);
        color = border + color * (1.0 - border.a);
    }
#endif
    o_color = color * rrect_cov(v_pos, v_mask_bounds, v_mask_radii);
#endif
}
)";

// Blurred rounded-rect shadows evaluated analytically (Gaussian convolved with the box). As with
// quads, the cases that need less are compiled apart: SHADOW_SHARP (no blur: the shape's own
// coverage), SHADOW_SQUARE (no rounding: a product of two erfs) and SHADOW_BAND (the rows of a
// rounded shadow whose vertical samples all miss the corners, where the sum over the samples
// is the horizontal integral times a constant). A rounded shadow is drawn as up to three
// pieces of rows (a_rows: piece 1 above the band, 2 the band, 3 below, with the band's device
// rows), so only the rows near its top and bottom edges pay for the sampled sum.
inline constexpr const char* kShadowVertex = R"(
layout(location = 0) in vec4 a_shape;
layout(location = 1) in vec4 a_radii;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_params;
layout(location = 4) in vec4 a_box;
layout(location = 5) in vec4 a_box_radii;
layout(location = 6) in vec4 a_mask_bounds;
layout(location = 7) in vec4 a_mask_radii;
layout(location = 8) in vec4 a_rows;
out vec2 v_pos;
flat out vec4 v_shape, v_radii, v_color, v_params, v_box, v_box_radii, v_mask_bounds, v_mask_radii;
void main() {
    vec4 s = vec4(a_shape.xy, a_shape.xy + a_shape.zw) * u_scale;
    vec4 box = vec4(a_box.xy, a_box.xy + a_box.zw) * u_scale;
    float sigma = a_params.x * u_scale;
    vec4 area = a_params.y > 0.5 ? box : vec4(s.xy - 3.0 * sigma, s.zw + 3.0 * sigma);
    area = vec4(area.xy - 1.0, area.zw + 1.0);
    if (a_rows.x > 0.5) {
        if (a_rows.x < 1.5) area.w = a_rows.y;
        else if (a_rows.x < 2.5) area.yw = a_rows.yz;
        else if (a_rows.x < 3.5) area.y = a_rows.z;
        // Beside the rows of a hole: left of it, or right of it.
        else if (a_rows.x < 4.5) area.yzw = vec3(a_rows.y, a_rows.w, a_rows.z);
        else area.xyw = a_rows.wyz;
    }
    vec2 p = mix(area.xy, area.zw, corner_of(gl_VertexID));
    // The band's constant: the sampled Gaussian's sum over the full three sigmas.
    float band = 0.0;
#ifdef SHADOW_BAND
    float step = 6.0 * sigma / 8.0;
    float y = -3.0 * sigma + step * 0.5;
    for (int i = 0; i < 8; ++i) {
        band += exp(-(y * y) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.141592653589793) * sigma) * step;
        y += step;
    }
#endif
    v_pos = p;
    v_shape = s;
    v_radii = a_radii * u_scale;
    v_color = a_color;
    v_params = vec4(sigma, a_params.y, band, 0.0);
    v_box = box;
    v_box_radii = a_box_radii * u_scale;
    v_mask_bounds = a_mask_bounds * u_scale;
    v_mask_radii = a_mask_radii * u_scale;
    gl_Position = to_ndc(p);
}
)";

// A rounded shadow sums eight rows of the shape, each blurred exactly along x by erf and weighted
// by the Gaussian along y. With sigma 4, well inside a tall shape, the samples span -12 to 12 in
// steps of 3, starting at -10.5. Rows within a corner are shorter: with radius 8, a row 6 pixels
// into it loses 8 - sqrt(64 - 36), about 2.7, at each end. Without rounding the two axes separate
// into a product. Sigma under 0.05 falls back to plain coverage before anything divides by it, but
// the band variant has no such test and needs a real blur. v_params.y turns the result into an
// inset shadow, kept within v_box.
inline constexpr const char* kShadowFragment = R"(
in vec2 v_pos;
flat in vec4 v_shape, v_radii, v_color, v_params, v_box, v_box_radii, v_mask_bounds, v_mask_radii;
const float PI = 3.141592653589793;
vec2 erf2(vec2 x) {
    // Abramowitz and Stegun 7.1.26, |error| < 1.5e-7.
    vec2 s = sign(x), a = abs(x);
    vec2 t = 1.0 / (1.0 + 0.3275911 * a);
    vec2 y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * exp(-a * a);
    return s * y;
}
float gaussian(float x, float sigma) { return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * PI) * sigma); }
float blur_along_x(float x, float y, float sigma, float corner, vec2 half_size) {
    float delta = min(half_size.y - corner - abs(y), 0.0);
    float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
    return integral.y - integral.x;
}
float blurred(vec2 p, vec4 b, vec4 radii, float sigma) {
#ifdef SHADOW_SHARP
    return rrect_cov(p, b, radii);
#else
    vec2 h = max((b.zw - b.xy) * 0.5, vec2(0.0));
    vec2 d = p - (b.xy + b.zw) * 0.5;
#ifdef SHADOW_BAND
    vec2 integral = 0.5 + 0.5 * erf2((d.x + vec2(-h.x, h.x)) * (sqrt(0.5) / sigma));
    return (integral.y - integral.x) * v_params.z;
#else
    if (sigma < 0.05) return rrect_cov(p, b, radii);
#ifndef SHADOW_SQUARE
    float r = d.x < 0.0 ? (d.y < 0.0 ? radii.x : radii.w) : (d.y < 0.0 ? radii.y : radii.z);
    r = min(r, min(h.x, h.y));
    if (r > 0.0) {
        float low = d.y - h.y, high = d.y + h.y;
        float start = clamp(-3.0 * sigma, low, high), end = clamp(3.0 * sigma, low, high);
        float step = (end - start) / 8.0;
        float y = start + step * 0.5, alpha = 0.0;
        for (int i = 0; i < 8; ++i) {
            alpha += blur_along_x(d.x, d.y - y, sigma, r, h) * gaussian(y, sigma) * step;
            y += step;
        }
        return alpha;
    }
#endif
    vec2 k = vec2(sqrt(0.5) / sigma);
    vec2 lo = erf2((d + h) * k), hi = erf2((d - h) * k);
    vec2 i = 0.5 * (lo - hi);
    return i.x * i.y;
#endif
#endif
}
void main() {
    float a = blurred(v_pos, v_shape, v_radii, v_params.x);
    if (v_params.y > 0.5) a = rrect_cov(v_pos, v_box, v_box_radii) * (1.0 - a);
    o_color = v_color * a * rrect_cov(v_pos, v_mask_bounds, v_mask_radii);
}
)";

// A blurred shadow drawn from its shape's coverage, worked out once into a float texture by the
// shadow shader and kept: u_area is the quad the shadow shader would cover, u_origin the device
// pixel the texture's first texel lies on, and each pixel reads its own texel; u_stretch gives per
// axis the texel standing for the middle and how many more pixels repeat it.
inline constexpr const char* kCachedShadowFragment = R"(
in vec2 v_pos;
uniform sampler2D u_coverage;
uniform vec2 u_origin;
uniform vec4 u_stretch;
uniform vec4 u_color;
uniform vec4 u_mask_bounds;
uniform vec4 u_mask_radii;
void main() {
    ivec2 size = textureSize(u_coverage, 0);
    ivec2 t = ivec2(floor(v_pos - u_origin));
    ivec4 s = ivec4(u_stretch);
    if (t.x > s.x) t.x = max(s.x, t.x - s.y);
    if (t.y > s.z) t.y = max(s.z, t.y - s.w);
    float a = texelFetch(u_coverage, ivec2(t.x, size.y - 1 - t.y), 0).r;
#ifdef SHADOW_UNMASKED
    o_color = u_color * a;
#else
    o_color = u_color * a * rrect_cov(v_pos, u_mask_bounds, u_mask_radii);
#endif
}
)";

// The quad must hold every pixel the fragment stage can colour, so its growth for a wavy line
// (a_params.x above 0.5) has to follow the wave's amplitude there, also 1.5 times the thickness. A
// line from y 10 to 12 has its centre at 11 and swings 3 pixels each way, and half the stroke adds
// 1: it spans 7 to 15, which is the area worked out here. The extra pixel on each side leaves room
// for the soft edge, and for a straight line thinner than a pixel, which is widened later.
// v_bounds keeps the ungrown box, because the wave's phase and centre are measured from it.
inline constexpr const char* kUnderlineVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec4 a_params;
layout(location = 3) in vec4 a_mask_bounds;
layout(location = 4) in vec4 a_mask_radii;
out vec2 v_pos;
flat out vec4 v_bounds, v_color, v_params, v_mask_bounds, v_mask_radii;
void main() {
    vec4 b = vec4(a_bounds.xy, a_bounds.xy + a_bounds.zw) * u_scale;
    float t = max(b.w - b.y, 1.0);
    vec4 area = a_params.x > 0.5 ? vec4(b.x, b.y - 1.5 * t, b.z, b.w + 1.5 * t) : b;
    vec2 p = mix(area.xy - 1.0, area.zw + 1.0, corner_of(gl_VertexID));
    v_pos = p;
    v_bounds = b;
    v_color = a_color;
    v_params = a_params;
    v_mask_bounds = a_mask_bounds * u_scale;
    v_mask_radii = a_mask_radii * u_scale;
    gl_Position = to_ndc(p);
}
)";

inline constexpr const char* kUnderlineFragment = R"(
in vec2 v_pos;
flat in vec4 v_bounds, v_color, v_params, v_mask_bounds, v_mask_radii;
void main() {
    float cov;
    float thickness = v_bounds.w - v_bounds.y;
    if (v_params.x > 0.5) {
        // A sine wave whose period grows with the thickness; distance measured across its slope.
        float t = max(thickness, 1.0);
        float amp = 1.5 * t, k = 3.14159265 / (2.0 * amp + 2.0 * t);
        float cy = (v_bounds.y + v_bounds.w) * 0.5;
        float x = v_pos.x - v_bounds.x;
        float wave = cy + amp * sin(k * x);
        float slope = amp * k * cos(k * x);
        float dist = abs(v_pos.y - wave) / sqrt(1.0 + slope * slope);
        cov = clamp(t * 0.5 + 0.5 - dist, 0.0, 1.0) * clamp(min(v_pos.x - v_bounds.x, v_bounds.z - v_pos.x) + 0.5, 0.0, 1.0);
    } else {
        // Strokes thinner than a pixel keep their weight as coverage.
        vec4 b = v_bounds;
        if (thickness < 1.0) { float c = (b.y + b.w) * 0.5; b.y = c - 0.5; b.w = c + 0.5; }
        cov = rrect_cov(v_pos, b, vec4(0.0)) * (thickness < 1.0 ? max(thickness, 0.0) : 1.0);
    }
    o_color = v_color * cov * rrect_cov(v_pos, v_mask_bounds, v_mask_radii);
}
)";

// Sprites: alpha tiles tinted with one colour, or RGBA tiles in their own colours.
inline constexpr const char* kSpriteVertex = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_xform;
layout(location = 4) in vec4 a_xlate;
layout(location = 5) in vec4 a_radii;
layout(location = 6) in vec4 a_mask_bounds;
layout(location = 7) in vec4 a_mask_radii;
out vec2 v_pos;
out vec2 v_uv;
flat out vec4 v_color, v_bounds, v_radii, v_params, v_mask_bounds, v_mask_radii;
void main() {
    vec2 c = corner_of(gl_VertexID);
    vec2 p = a_bounds.xy + c * a_bounds.zw;
    p = vec2(a_xform.x * p.x + a_xform.z * p.y + a_xlate.x, a_xform.y * p.x + a_xform.w * p.y + a_xlate.y) * u_scale;
    v_pos = p;
    v_uv = mix(a_uv.xy, a_uv.zw, c);
    v_color = a_color;
    v_bounds = vec4(a_bounds.xy, a_bounds.xy + a_bounds.zw) * u_scale;
    v_radii = a_radii * u_scale;
    v_params = vec4(a_xlate.zw, 0.0, 0.0);
    v_mask_bounds = a_mask_bounds * u_scale;
    v_mask_radii = a_mask_radii * u_scale;
    gl_Position = to_ndc(p);
}
)";

// The tile's red channel is coverage and v_color a premultiplied tint, so one product scales
// colour and alpha together: a tint of (0.4, 0, 0, 0.8) at coverage 0.5 gives (0.2, 0, 0, 0.4).
// The sprite quad has no spare pixel around it, unlike the box and underline quads, so soft edges
// have to be in the tile itself. Glyphs and path masks both come through here. The position in
// v_pos is taken after the sprite's transform, so the content mask stays put on the screen while
// the sprite turns or moves beneath it.
inline constexpr const char* kMonoFragment = R"(
in vec2 v_pos;
in vec2 v_uv;
flat in vec4 v_color, v_bounds, v_radii, v_params, v_mask_bounds, v_mask_radii;
uniform sampler2D u_atlas;
void main() {
    float a = texture(u_atlas, v_uv).r;
    o_color = v_color * a * rrect_cov(v_pos, v_mask_bounds, v_mask_radii);
}
)";

// v_params.x is the opacity and v_params.y above 0.5 asks for grey. The grey weights add up to 1
// and the step is linear, so it works directly on premultiplied colour and leaves alpha alone:
// opaque red becomes 0.2126 in each channel, and at opacity 0.5 the output is 0.1063 with alpha
// 0.5. Rounding is measured against v_bounds, which the vertex stage scales but does not put
// through the sprite's transform, so the radii fit only where that transform is the identity. With
// no radii the clip is skipped, so a square image on fractional bounds is not faded at its rim.
inline constexpr const char* kPolyFragment = R"(
in vec2 v_pos;
in vec2 v_uv;
flat in vec4 v_color, v_bounds, v_radii, v_params, v_mask_bounds, v_mask_radii;
uniform sampler2D u_atlas;
void main() {
    vec4 c = texture(u_atlas, v_uv);
    if (v_params.y > 0.5) c.rgb = vec3(dot(c.rgb, vec3(0.2126, 0.7152, 0.0722)));
    float clip = any(greaterThan(v_radii, vec4(0.0))) ? rrect_cov(v_pos, v_bounds, v_radii) : 1.0;
    o_color = c * v_params.x * clip * rrect_cov(v_pos, v_mask_bounds, v_mask_radii);
}
)";

// Meshes: one premultiplied colour per vertex, a 2x3 transform and an opacity. Each vertex holds
// its whole triangle with the corners' colours and which of its edges are on the mesh's outline
// (bit k: corner k to k + 1);
// those edges are moved a pixel out and faded by the distance to them.
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec2 a_p0;
layout(location = 1) in vec2 a_p1;
layout(location = 2) in vec2 a_p2;
layout(location = 3) in vec4 a_c0;
layout(location = 4) in vec4 a_c1;
layout(location = 5) in vec4 a_c2;
// Which vertex: a corner of the triangle (0-2) or one of the band outside an outline edge
// (3 + 4 * edge + 0-3: its two ends, then the far side's two); then the outline edges.
layout(location = 6) in vec2 a_info;
uniform vec4 u_xform;
uniform vec2 u_xlate;
out vec2 v_pos;
out vec4 v_color;
// Per outline edge: outward normal, offset (distance = dot(n, p) + c) and length; then its
// direction and offset (position along it = dot(t, p) + c). An inner edge is none, far away.
flat out vec4 v_e0, v_e1, v_e2;
flat out vec3 v_t0, v_t1, v_t2;
vec2 apply(vec2 p) { return vec2(u_xform.x * p.x + u_xform.z * p.y + u_xlate.x, u_xform.y * p.x + u_xform.w * p.y + u_xlate.y) * u_scale; }
void main() {
    vec2 q[3] = vec2[3](apply(a_p0), apply(a_p1), apply(a_p2));
    float area = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
    int id = int(a_info.x + 0.5), outline = int(a_info.y + 0.5);
    vec2 n[3];
    float o[3];
    vec4 e[3];
    vec3 t[3];
    for (int k = 0; k < 3; ++k) {
        vec2 d = q[(k + 1) % 3] - q[k];
        float len = length(d);
        n[k] = len > 0.0 ? vec2(d.y, -d.x) / len * (area < 0.0 ? -1.0 : 1.0) : vec2(0.0);
        o[k] = ((outline >> k) & 1) != 0 && len > 0.0 ? 1.0 : 0.0;
        vec2 dir = len > 0.0 ? d / len : vec2(0.0);
        e[k] = o[k] > 0.0 ? vec4(n[k], -dot(n[k], q[k]), len) : vec4(0.0, 0.0, -1e6, 0.0);
        t[k] = vec3(dir, -dot(dir, q[k]));
    }
    v_e0 = e[0], v_e1 = e[1], v_e2 = e[2];
    v_t0 = t[0], v_t1 = t[1], v_t2 = t[2];
    if (abs(area) < 1e-8) {
        // All its corners on one point within the viewport: no area, so dropped before any
        // pixel, where a corner outside it would send the draw through software GL's clipper.
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
        v_pos = vec2(0.0);
        v_color = vec4(0.0);
        return;
    }
    // The triangle itself keeps its corners, so triangles that share an edge meet exactly. A band
    // a pixel wide outside each outline edge carries the fade; its far corners are where the
    // corner's two edges meet once the outline ones are a pixel out.
    int corner = id < 3 ? id : ((id - 3) % 4 == 0 || (id - 3) % 4 == 3) ? (id - 3) / 4 : ((id - 3) / 4 + 1) % 3;
    vec2 p = q[corner];
    v_color = corner == 0 ? a_c0 : corner == 1 ? a_c1 : a_c2;
    if (id >= 3 && (id - 3) % 4 >= 2) {
        int before = (corner + 2) % 3;
        vec2 na = n[before], nb = n[corner];
        float oa = o[before], ob = o[corner];
        float det = na.x * nb.y - na.y * nb.x;
        vec2 off = abs(det) > 1e-3 ? vec2(nb.y * oa - na.y * ob, na.x * ob - nb.x * oa) / det : na * oa + nb * ob;
        float len = length(off);
        if (len > 4.0) off *= 4.0 / len;
        p += off;
        // The colours carry on past the corners as they run inside.
        float l1 = ((p.x - q[0].x) * (q[2].y - q[0].y) - (p.y - q[0].y) * (q[2].x - q[0].x)) / area;
        float l2 = ((q[1].x - q[0].x) * (p.y - q[0].y) - (q[1].y - q[0].y) * (p.x - q[0].x)) / area;
        v_color = a_c0 * (1.0 - l1 - l2) + a_c1 * l1 + a_c2 * l2;
    }
    v_pos = p;
    gl_Position = to_ndc(p);
}
)";

// Each edge gives a signed distance d, positive outside, and the three coverages are multiplied,
// so a corner fades along both its edges. An inner edge arrives with offset -1e6 and always yields
// 1, which keeps triangles that share it from showing a seam. On an outline edge 10 long, a point
// 0.3 outside its middle gets 0.2, but one at position 12 along it is about 2.02 from the nearer
// end and gets 0. The inner half of the fade falls on the triangle, the outer half on the band.
// Colours are clamped because the band extrapolates them past the corners, where they can leave 0
// to 1.
inline constexpr const char* kMeshFragment = R"(
in vec2 v_pos;
in vec4 v_color;
flat in vec4 v_e0, v_e1, v_e2;
flat in vec3 v_t0, v_t1, v_t2;
uniform float u_opacity;
uniform vec4 u_mask_bounds;
uniform vec4 u_mask_radii;
// Outside an edge the distance is to the edge itself, not its line: where a pushed-out corner
// runs on past the edge's end, along an inner edge, nothing is covered.
float inside(vec4 e, vec3 t) {
    float d = dot(e.xy, v_pos) + e.z;
    float s = dot(t.xy, v_pos) + t.z;
    if (d > 0.0) d = length(vec2(d, s - clamp(s, 0.0, e.w)));
    return clamp(0.5 - d, 0.0, 1.0);
}
void main() {
    float cov = inside(v_e0, v_t0) * inside(v_e1, v_t1) * inside(v_e2, v_t2);
    vec4 c = clamp(v_color, 0.0, 1.0);
    o_color = c * u_opacity * cov * rrect_cov(v_pos, u_mask_bounds, u_mask_radii);
}
)";

// A crisp mesh: corners and colours as given, nothing faded.
inline constexpr const char* kCrispMeshVertex = R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color;
uniform vec4 u_xform;
uniform vec2 u_xlate;
out vec2 v_pos;
out vec4 v_color;
void main() {
    vec2 p = vec2(u_xform.x * a_pos.x + u_xform.z * a_pos.y + u_xlate.x, u_xform.y * a_pos.x + u_xform.w * a_pos.y + u_xlate.y) * u_scale;
    v_pos = p;
    v_color = a_color;
    gl_Position = to_ndc(p);
}
)";

// No edge coverage is worked out here, so the rasterizer alone decides which pixels belong to a
// triangle: those whose centres lie inside. It gives a pixel centre on a shared edge to just one
// of the two triangles, so translucent meshes show no doubled line there, but sloping outlines are
// stepped. Only the content mask has soft edges. It is compared with v_pos in device pixels and
// nothing in the shader scales it, so u_mask_bounds and u_mask_radii must arrive already
// multiplied by the scale, unlike the instanced shaders' masks. The same holds for the smooth
// mesh, the particles and the cached shadow.
inline constexpr const char* kCrispMeshFragment = R"(
in vec2 v_pos;
in vec4 v_color;
uniform float u_opacity;
uniform vec4 u_mask_bounds;
uniform vec4 u_mask_radii;
void main() { o_color = clamp(v_color, 0.0, 1.0) * u_opacity * rrect_cov(v_pos, u_mask_bounds, u_mask_radii); }
)";

// Particles: the motion and fading rules evaluated per particle at the given time.
inline constexpr const char* kParticleVertex = R"(
layout(location = 0) in vec4 a_p0;  // x, y, vx, vy
layout(location = 1) in vec4 a_p1;  // delay, life, trail, width
layout(location = 2) in vec4 a_p2;  // premultiplied red, green, blue, alpha
layout(location = 3) in vec4 a_p3;  // drag, halo
uniform vec4 u_xform;
uniform vec2 u_xlate;
uniform float u_elapsed;
uniform float u_opacity;
out vec2 v_local;
out vec2 v_pos;
flat out vec4 v_color;
flat out vec2 v_extent;
float displacement(float t, float drag) { return drag > 0.0 ? (1.0 - exp(-drag * t)) / drag : t; }
vec2 apply(vec2 p) { return vec2(u_xform.x * p.x + u_xform.z * p.y + u_xlate.x, u_xform.y * p.x + u_xform.w * p.y + u_xlate.y) * u_scale; }
void main() {
    float tau = u_elapsed - a_p1.x;
    float life = a_p1.y;
    float u = tau / max(life, 0.001);
    float fade_in = min(u / 0.06, 1.0);
    float fade_out = u <= 0.55 ? 1.0 : 1.0 - (u - 0.55) / 0.45;
    float k = fade_in * fade_out * u_opacity;
    if (!(tau >= 0.0 && tau <= life) || !(a_p2.a > 0.0) || !(a_p2.a * k > 0.0)) {
        // Not drawn: a quad of no area within the viewport, as a mesh's empty triangle.
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
        v_color = vec4(0.0);
        v_local = vec2(0.0);
        v_pos = vec2(0.0);
        v_extent = vec2(0.0);
        return;
    }
    float gh = displacement(tau, a_p3.x), gt = displacement(max(tau - a_p1.z, 0.0), a_p3.x);
    vec2 head = apply(a_p0.xy + a_p0.zw * gh), tail = apply(a_p0.xy + a_p0.zw * gt);
    float det = abs(u_xform.x * u_xform.w - u_xform.y * u_xform.z);
    float w = max(a_p1.w * sqrt(det) * u_scale, 1.0);
    vec2 d = head - tail;
    float len = length(d);
    vec2 dir = len > 1e-4 ? d / len : vec2(1.0, 0.0);
    vec2 start = tail;
    if (len < w) { start = (head + tail) * 0.5 - dir * (w * 0.5); len = w; }
    vec2 n = vec2(-dir.y, dir.x);
    vec2 c = corner_of(gl_VertexID);
    float along = mix(-1.0, len + 1.0, c.x);
    float across = mix(-(w * 0.5 + 1.0), w * 0.5 + 1.0, c.y);
    v_local = vec2(along, across);
    v_extent = vec2(len, w * 0.5);
    v_color = a_p2 * k;
    v_pos = start + dir * along + n * across;
    gl_Position = to_ndc(v_pos);
}
)";

// A particle is a rectangle with square ends, measured in its own axes: v_local.x runs from 0 at
// the start to v_extent.x at the end, and v_local.y is the distance from the centre line, against
// half the width. Both are in device pixels, so the fade is one pixel wide at whatever angle the
// streak lies. For one 6 long and 2 wide, a point at 5.75 along and 1.2 across gets 0.75 * 0.3 =
// 0.225. The vertex stage keeps width and length at 1 or more; below that the two factors would
// never reach 1 and small particles would dim.
inline constexpr const char* kParticleFragment = R"(
in vec2 v_local;
in vec2 v_pos;
flat in vec4 v_color;
flat in vec2 v_extent;
uniform vec4 u_mask_bounds;
uniform vec4 u_mask_radii;
void main() {
    float along = clamp(min(v_local.x + 0.5, v_extent.x - v_local.x + 0.5), 0.0, 1.0);
    float across = clamp(v_extent.y + 0.5 - abs(v_local.y), 0.0, 1.0);
    o_color = v_color * along * across * rrect_cov(v_pos, u_mask_bounds, u_mask_radii);
}
)";

// Backdrop blur: a separable Gaussian over a copy of the region, kept, then drawn back under a mask.
inline constexpr const char* kBlurVertex = R"(
uniform vec4 u_area;  // device left, top, right, bottom of the quad drawn
out vec2 v_pos;
void main() {
    vec2 p = mix(u_area.xy, u_area.zw, corner_of(gl_VertexID));
    v_pos = p;
    gl_Position = to_ndc(p);
}
)";

// Runs once per axis; u_direction is one texel along that axis in texture coordinates. The y flip
// puts the region's top row at the texture's top. A tap can stand for two texels if the source is
// filtered linearly: weights 0.2 at offset 1 and 0.1 at offset 2 become one fetch at 1.333 with
// weight 0.3. Nothing is mirrored, so both sides of the kernel need their own entries, and the
// weights must add up to 1 to keep the brightness. BLUR_TAPS replaces u_tap_count entirely, so it
// must match the table uploaded, and neither may exceed 66. Each fetch is clamped separately,
// which repeats the region's border texels.
inline constexpr const char* kBlurFragment = R"(
in vec2 v_pos;
uniform sampler2D u_source;
uniform vec4 u_source_area;  // device rect the source texture holds (left, top, width, height)
uniform vec2 u_direction;    // one texel along the blur axis
// The texel centres of the region's copy (min x, min y, max x, max y): the scratch texture may be
// larger, and what lies beyond the copy is left from other frames.
uniform vec4 u_source_clamp;
// The kernel as fetches: offset in texels (between two texels when a pair is read in one), weight.
uniform vec2 u_taps[66];
uniform int u_tap_count;
void main() {
    vec2 uv = vec2((v_pos.x - u_source_area.x) / u_source_area.z, 1.0 - (v_pos.y - u_source_area.y) / u_source_area.w);
    vec4 sum = vec4(0.0);
    // Compiled for a fixed count, the loop is unrolled: software GL pays for a counted loop's
    // bookkeeping on every fetch.
#ifdef BLUR_TAPS
    for (int i = 0; i < BLUR_TAPS; ++i)
#else
    for (int i = 0; i < u_tap_count; ++i)
#endif
        sum += texture(u_source, clamp(uv + u_direction * u_taps[i].x, u_source_clamp.xy, u_source_clamp.zw)) * u_taps[i].y;
    o_color = sum;
}
)";

// A blur's kept result laid over the frame under its strength: its rounded bounds, the content
// mask and the linear fade.
inline constexpr const char* kKeptBlurFragment = R"(
in vec2 v_pos;
uniform sampler2D u_source;
uniform vec4 u_source_area;
uniform vec4 u_source_clamp;  // the centres of the texels it holds (min x, min y, max x, max y)
uniform vec4 u_bounds, u_radii, u_mask_bounds, u_mask_radii;
uniform vec4 u_linear;  // axis (0 none, 1 vertical, 2 horizontal), full, none
void main() {
    vec2 uv = vec2((v_pos.x - u_source_area.x) / u_source_area.z, 1.0 - (v_pos.y - u_source_area.y) / u_source_area.w);
    vec4 c = texture(u_source, clamp(uv, u_source_clamp.xy, u_source_clamp.zw));
    float strength = rrect_cov(v_pos, u_bounds, u_radii) * rrect_cov(v_pos, u_mask_bounds, u_mask_radii);
    int axis = int(u_linear.x + 0.5);
    if (axis != 0) {
        float t = axis == 1 ? (v_pos.y - u_bounds.y) / max(u_bounds.w - u_bounds.y, 1e-6)
                            : (v_pos.x - u_bounds.x) / max(u_bounds.z - u_bounds.x, 1e-6);
        float span = u_linear.z - u_linear.y;
        strength *= abs(span) < 1e-6 ? (t <= u_linear.y ? 1.0 : 0.0) : clamp((u_linear.z - t) / span, 0.0, 1.0);
    }
    o_color = c * strength;
}
)";

// An opacity group's layer laid back over what lies beneath it.
inline constexpr const char* kLayerFragment = R"(
in vec2 v_pos;
uniform sampler2D u_source;
uniform vec4 u_source_area;
uniform float u_opacity;
void main() {
    vec2 uv = vec2((v_pos.x - u_source_area.x) / u_source_area.z, 1.0 - (v_pos.y - u_source_area.y) / u_source_area.w);
    o_color = texture(u_source, uv) * u_opacity;
}
)";

}  // namespace ui::shaders
