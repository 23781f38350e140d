#pragma once
// Colours: HSLA as the views use them, straight-alpha sRGB for painting, Oklab for gradients.
#include <cstdint>
#include <utility>
#include <vector>

namespace ui {

// sRGB channels and alpha in [0, 1], not premultiplied.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Hue as a fraction of the full turn; saturation, lightness and alpha in [0, 1].
struct Hsla {
    float h = 0, s = 0, l = 0, a = 0;

    Rgba to_rgba() const;
    static Hsla from_rgba(Rgba c);
    constexpr Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
    constexpr Hsla with_alpha_scaled(float factor) const { return {h, s, l, a * factor}; }
    constexpr bool is_transparent() const { return !(a > 0); }
    // `other` laid over this colour at other's alpha; the result keeps this colour's alpha.
    Hsla blend(Hsla other) const;
    friend constexpr bool operator==(const Hsla&, const Hsla&) = default;
};

constexpr Hsla transparent() { return {0, 0, 0, 0}; }
Hsla black();
Hsla white();
// 0xRRGGBB, opaque.
Hsla rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);
Hsla hsla(float h, float s, float l, float a);

// The top colour laid over the base, both alphas taken into account.
Hsla composite_over(Hsla base, Hsla top);

struct Oklab {
    float l = 0, a = 0, b = 0, alpha = 0;
};
Oklab to_oklab(Rgba c);
Rgba from_oklab(Oklab c);

enum class ColorSpace : std::uint8_t { Srgb, Oklab };

struct ColorStop {
    Hsla color;
    float position = 0;  // 0..1 along the gradient line
    friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// CSS angle convention in degrees: 0 runs toward the top, 90 toward the right, 180 toward the bottom.
struct LinearGradient {
    float angle = 180;
    std::vector<ColorStop> stops;
    ColorSpace space = ColorSpace::Srgb;

    // The colour at t in [0, 1] along the gradient line.
    Rgba sample(float t) const;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

LinearGradient linear_gradient(float angle, ColorStop from, ColorStop to, ColorSpace space = ColorSpace::Srgb);

// What a box is filled with: nothing, one colour, or a linear gradient.
struct Fill {
    enum class Kind : std::uint8_t { None, Solid, Linear };
    Kind kind = Kind::None;
    Hsla color;
    LinearGradient gradient;

    Fill() = default;
    Fill(Hsla c) : kind(c.is_transparent() ? Kind::None : Kind::Solid), color(c) {}
    Fill(LinearGradient g) : kind(Kind::Linear), gradient(std::move(g)) {}
    bool is_none() const { return kind == Kind::None; }
    Fill with_opacity(float factor) const;
    friend bool operator==(const Fill&, const Fill&) = default;
};

}  // namespace ui
