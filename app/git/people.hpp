#pragma once
// The facepile of the git page header: the most active people as overlapping faces, an overflow
// chip counting the rest and, when there is room, the number of commits in the history. How many
// faces show follows the room the header leaves (`Facepile::max_width`). A click opens the people
// popover: every person with face, name, e-mail, commit count and age of the newest commit, in a
// uniform list that builds only the rows on show.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/git_view.hpp"
#include "ui/element/element.hpp"

namespace git_ui {

inline constexpr std::size_t kMaxFaces = 4;

// "1,234,567 commits" and the like, in the current language.
std::string commit_count_text(std::uint64_t n);
// "1,000 of 19,985 commits shown".
std::string shown_commits_text(std::uint64_t shown, std::uint64_t total);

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

// A face's tooltip: "Ada · 1,204 commits".
std::string face_tip(const git::Person& person);

// "3 collaborators" and the like, in the current language.
std::string collaborators_text(std::size_t n);

// One row of the people list; `now` in Unix seconds.
ui::Div people_row(const git::Person& person, const Facepile& view, std::int64_t now);

// A click on the facepile: ignored within 250 ms of a close, else opens (focusing the card) or closes.
void toggle_people_popover(Facepile& view, ui::Window& window, ui::Context<Facepile>& cx);
// Escape closes the popover and stops there; other keys pass on.
void people_popover_key_down(Facepile& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Facepile>& cx);
// A press outside the card.
void close_people_popover(Facepile& view, ui::Context<Facepile>& cx);

}  // namespace git_ui
