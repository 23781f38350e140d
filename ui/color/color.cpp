#include "ui/color/color.hpp"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float hue_to_rgb(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

Rgba Hsla::to_rgba() const {
    const float hh = h - std::floor(h), ss = clamp01(s), ll = clamp01(l);
    if (ss == 0) return {ll, ll, ll, a};
    const float q = ll < 0.5f ? ll * (1 + ss) : ll + ss - ll * ss;
    const float p = 2 * ll - q;
    return {hue_to_rgb(p, q, hh + 1.0f / 3), hue_to_rgb(p, q, hh), hue_to_rgb(p, q, hh - 1.0f / 3), a};
}

Hsla Hsla::from_rgba(Rgba c) {
    const float r = clamp01(c.r), g = clamp01(c.g), b = clamp01(c.b);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float l = (mx + mn) / 2;
    if (mx == mn) return {0, 0, l, c.a};
    const float d = mx - mn;
    const float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    float h;
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h / 6, s, l, c.a};
}

Hsla Hsla::blend(Hsla other) const {
    const float alpha = other.a;
    if (alpha >= 1) return other;
    if (alpha <= 0) return *this;
    const Rgba o = other.to_rgba(), s = to_rgba();
    const Rgba mixed{clamp01(o.r) * alpha + s.r * (1 - alpha), clamp01(o.g) * alpha + s.g * (1 - alpha),
                     clamp01(o.b) * alpha + s.b * (1 - alpha), a};
    return from_rgba(mixed);
}

Hsla black() { return {0, 0, 0, 1}; }
Hsla white() { return {0, 0, 1, 1}; }

Hsla rgb(std::uint32_t hex) { return rgba((hex << 8) | 0xff); }

Hsla rgba(std::uint32_t hex) {
    return Hsla::from_rgba({static_cast<float>((hex >> 24) & 0xff) / 255.0f, static_cast<float>((hex >> 16) & 0xff) / 255.0f,
                            static_cast<float>((hex >> 8) & 0xff) / 255.0f, static_cast<float>(hex & 0xff) / 255.0f});
}

Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }

Hsla composite_over(Hsla base, Hsla top) {
    const Rgba b = base.to_rgba(), t = top.to_rgba();
    const float at = top.a, ab = base.a;
    const float a = ab * (1 - at) + at;
    if (a <= 0) return top;
    auto ch = [&](float bc, float tc) { return (clamp01(bc) * ab * (1 - at) + clamp01(tc) * at) / a; };
    return Hsla::from_rgba({ch(b.r, t.r), ch(b.g, t.g), ch(b.b, t.b), a});
}

Oklab to_oklab(Rgba c) {
    const float r = srgb_to_linear(c.r), g = srgb_to_linear(c.g), b = srgb_to_linear(c.b);
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s, c.a};
}

Rgba from_oklab(Oklab c) {
    const float l_ = c.l + 0.3963377774f * c.a + 0.2158037573f * c.b;
    const float m_ = c.l - 0.1055613458f * c.a - 0.0638541728f * c.b;
    const float s_ = c.l - 0.0894841775f * c.a - 1.2914855480f * c.b;
    const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
    const float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
    const float b = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
    return {clamp01(linear_to_srgb(r)), clamp01(linear_to_srgb(g)), clamp01(linear_to_srgb(b)), c.alpha};
}

Rgba LinearGradient::sample(float t) const {
    if (stops.empty()) return {};
    if (t <= stops.front().position) return stops.front().color.to_rgba();
    if (t >= stops.back().position) return stops.back().color.to_rgba();
    std::size_t i = 1;
    while (i < stops.size() && stops[i].position < t) ++i;
    const ColorStop& s0 = stops[i - 1];
    const ColorStop& s1 = stops[i];
    const float span = s1.position - s0.position;
    const float f = span > 0 ? (t - s0.position) / span : 1.0f;
    const Rgba c0 = s0.color.to_rgba(), c1 = s1.color.to_rgba();
    // Mixed premultiplied, so a transparent stop does not drag its hue into the other one.
    if (space == ColorSpace::Oklab) {
        const Oklab o0 = to_oklab(c0), o1 = to_oklab(c1);
        const float a = o0.alpha + (o1.alpha - o0.alpha) * f;
        if (a <= 0) return {0, 0, 0, 0};
        auto mix = [&](float x0, float x1) { return (x0 * o0.alpha + (x1 * o1.alpha - x0 * o0.alpha) * f) / a; };
        return from_oklab({mix(o0.l, o1.l), mix(o0.a, o1.a), mix(o0.b, o1.b), a});
    }
    const float a = c0.a + (c1.a - c0.a) * f;
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float x0, float x1) { return (x0 * c0.a + (x1 * c1.a - x0 * c0.a) * f) / a; };
    return {mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b), a};
}

LinearGradient linear_gradient(float angle, ColorStop from, ColorStop to, ColorSpace space) {
    return {angle, {from, to}, space};
}

Fill Fill::with_opacity(float factor) const {
    Fill f = *this;
    f.color.a *= factor;
    for (auto& s : f.gradient.stops) s.color.a *= factor;
    if (f.kind == Kind::Solid && f.color.is_transparent()) f.kind = Kind::None;
    return f;
}

}  // namespace ui
