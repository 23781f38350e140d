#pragma once
// The facepile of the git page header: the most active people as overlapping faces, an overflow
// chip counting the rest and, when there is room, the number of commits in the history. How many
// faces show follows the room the header leaves (`Facepile::max_width`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/git_view.hpp"

namespace git_ui {

inline constexpr std::size_t kMaxFaces = 4;

// "1,234,567 commits" and the like, in the current language.
std::string commit_count_text(std::uint64_t n);

// Width of a text as one line in the UI font at 0.75 × the UI size.
using MeasureText = std::function<float(std::string_view)>;
// Whether k faces of n people (and the count, when asked) fit in `room` px.
bool facepile_fits(float room, bool with_count, std::size_t k, std::size_t n, std::uint64_t total, const MeasureText& measure);

// The faces and the count the facepile shows; none renders an empty element.
struct FaceChoice {
    std::size_t faces = 0;
    bool count = false;
};
std::optional<FaceChoice> choose_faces(std::optional<float> max_width, std::size_t n, std::uint64_t total, const MeasureText& measure);

}  // namespace git_ui
