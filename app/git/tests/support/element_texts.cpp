/*
 * Flattens a built element tree into its texts, or searches it for one div, depth first and in
 * child order. Both go down only through divs, so an element of another kind ends its branch.
 */
#include "app/git/tests/support/element_texts.hpp"

namespace git_ui::testing {

namespace {

void walk(const ui::Element* e, std::vector<std::string>& out) {
    if (!e) return;
    if (const auto* t = dynamic_cast<const ui::Text*>(e)) {
        out.push_back(t->text());
        return;
    }
    if (const auto* d = dynamic_cast<const ui::Div*>(e))
        for (const auto& c : d->child_elements()) walk(c.get(), out);
}

}  // namespace

std::vector<std::string> element_texts(const ui::Element* root) {
    std::vector<std::string> out;
    walk(root, out);
    return out;
}

std::string joined_texts(const ui::Element* root) {
    std::string s;
    for (const auto& t : element_texts(root)) {
        // Tests what is joined so far, so leading empty texts add no bar: "", "a", "b" give "a|b".
        if (!s.empty()) s += '|';
        s += t;
    }
    return s;
}

const ui::Div* find_div(const ui::Element* root, const ui::ElementId& id) {
    const auto* d = dynamic_cast<const ui::Div*>(root);
    if (!d) return nullptr;
    if (d->element_id() && *d->element_id() == id) return d;
    for (const auto& c : d->child_elements())
        if (const ui::Div* f = find_div(c.get(), id)) return f;
    return nullptr;
}

}  // namespace git_ui::testing
