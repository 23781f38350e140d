#include "app/terminal/element.hpp"

#include "app/shell/theme.hpp"

namespace terminal {

namespace {

constexpr std::array<std::uint32_t, 16> kDark = {0x3c3933, 0xef675c, 0x67bb6b, 0xe9b452, 0x69a1e8, 0xce7cc8,
                                                 0x64c3c8, 0xdedad4, 0x79746b, 0xff8b7f, 0x81d584, 0xffcb70,
                                                 0x87bafd, 0xe698df, 0x89dbdf, 0xf8f5f1};
constexpr std::array<std::uint32_t, 16> kLight = {0x1a150f, 0xc1332f, 0x34823b, 0xad7c0e, 0x2e69b2, 0x974391,
                                                  0x188489, 0x8e867b, 0x766f65, 0xe24942, 0x409d48, 0xcb9317,
                                                  0x4081d2, 0xb357ad, 0x2ba1a7, 0x3a342c};

term::Rgb unpack(std::uint32_t v) {
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

ui::Hsla hsla(term::Rgb c) { return rgb_to_hsla(c.r, c.g, c.b); }

}  // namespace

term::Rgb indexed_rgb(std::uint8_t index) {
    if (index < 16) return unpack((shell::dark_mode() ? kDark : kLight)[index]);
    if (index < 232) {
        const int k = index - 16;
        auto level = [](int l) { return std::uint8_t(l == 0 ? 0 : 55 + 40 * l); };
        return {level(k / 36), level((k / 6) % 6), level(k % 6)};
    }
    const auto grey = std::uint8_t(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

ui::Hsla rgb_to_hsla(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return shell::hsla_of_rgb((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b, 1);
}

ui::Hsla cell_color(term::Color color, const ColorTable& table) {
    switch (color.kind()) {
    case term::Color::Kind::Rgb:
        return hsla(color.rgb());
    case term::Color::Kind::Indexed:
        if (const auto& set = table[color.index()]) return hsla(*set);
        return hsla(indexed_rgb(color.index()));
    case term::Color::Kind::Named:
        break;
    }
    const std::uint16_t n = color.slot();
    if (n < term::kColorSlots)
        if (const auto& set = table[n]) return hsla(*set);
    if (n < 16) return hsla(indexed_rgb(std::uint8_t(n)));
    if (n >= term::kDimBlack && n < term::kDimBlack + 8) return hsla(indexed_rgb(std::uint8_t(n - term::kDimBlack))).with_alpha(0.7f);
    switch (n) {
    case term::kBackground: return shell::theme_color(56);
    case term::kCursorColor: return shell::theme_color(60);
    case term::kDimForeground: return shell::theme_color(59);
    default: return shell::theme_color(58);  // foreground, bright foreground
    }
}

}  // namespace terminal
