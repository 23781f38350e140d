// The game painters' text functions on any bytes: valid UTF-8 out, code points kept or cut at
// the start only, the icon of any tool name, the chips cards' wrap and corner label, and the
// rhythm stage's label cut and caption.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/game_kit/label.hpp"
#include "app/games/chips/paint.hpp"
#include "app/games/rhythm/stage.hpp"
#include "base/verify.hpp"

namespace {

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t n = data[0] % 40;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t points = game_view::code_points(text);

    const std::string clean = game_view::sanitize_label(text);
    NB_VERIFY(valid_utf8(clean), "sanitize_label wrote invalid UTF-8");
    NB_VERIFY(game_view::code_points(clean) == points, "sanitize_label changed the code point count");
    for (unsigned char c : clean) NB_VERIFY(c >= 0x20 && c != 0x7F, "a control byte survived");

    const std::string cut = game_view::ellipsize_start(text, n);
    NB_VERIFY(valid_utf8(cut), "ellipsize_start wrote invalid UTF-8");
    const std::size_t kept = game_view::code_points(cut);
    if (points <= n) NB_VERIFY(kept == points, "a short text was changed");
    // A long text keeps at most n code points with its "…": fewer where the cut would split a
    // letter from its marks, a flag or a joined emoji.
    else NB_VERIFY(kept >= 1 && kept <= (n < 2 ? 1 : n) && cut.starts_with("…"), "a long text was not cut to n");

    (void)game_view::tool_icon(text, data[0]);

    // The chips cards' wrap and corner label: whole characters, never more lines than asked.
    const std::size_t lines = data[0] % 5 + 1;
    const auto wrapped = games::wrap_chars(text, n, lines);
    NB_VERIFY(wrapped.size() <= lines, "wrap_chars gave too many lines");
    for (const std::string& line : wrapped) {
        NB_VERIFY(valid_utf8(line), "wrap_chars cut inside a character");
        NB_VERIFY(game_view::code_points(line) <= std::max<std::size_t>(n, 4), "a wrapped line is too long");
    }
    NB_VERIFY(valid_utf8(games::corner_label(text)), "corner_label wrote invalid UTF-8");

    // The rhythm stage's lane-label cut and caption shortening.
    const std::string head = games::rhythm::first_code_points(text, n);
    NB_VERIFY(valid_utf8(head), "the lane-label cut wrote invalid UTF-8");
    NB_VERIFY(game_view::code_points(head) == std::min(n, points), "the lane-label cut kept the wrong count");
    const std::string typed = games::rhythm::caption_target(head, text, "", static_cast<float>(data[0]) * 8, 12, static_cast<float>(n) / 30);
    NB_VERIFY(valid_utf8(typed), "the caption shortening wrote invalid UTF-8");
    NB_VERIFY(game_view::code_points(typed) <= n * 3 + 1, "the caption typed past its time");
    return 0;
}
