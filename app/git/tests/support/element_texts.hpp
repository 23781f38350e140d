#pragma once
// Reading a built element tree in tests: every text in tree order, and the divs with an id.
#include <string>
#include <vector>

#include "ui/element/element.hpp"

namespace git_ui::testing {

// The texts of the tree in order; embedded views are not entered.
std::vector<std::string> element_texts(const ui::Element* root);
inline std::vector<std::string> element_texts(const ui::AnyElement& root) { return element_texts(root.get()); }
// The texts joined with "|".
std::string joined_texts(const ui::Element* root);
inline std::string joined_texts(const ui::AnyElement& root) { return joined_texts(root.get()); }
// The first div with this id, depth first; null when none.
const ui::Div* find_div(const ui::Element* root, const ui::ElementId& id);

}  // namespace git_ui::testing
