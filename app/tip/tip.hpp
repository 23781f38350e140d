#pragma once
// The small label beside a control while the pointer rests on it: a box in the inverse of the
// page colours holding one text. The toolkit decides when and where it shows; `tip_builder`
// gives the tooltip builder that makes a fresh `Tip` each time it is asked.
//
//     icon_button("open-settings", 29, 15, window, cx).tooltip(tip_builder("Settings"))
#include <functional>
#include <memory>
#include <string>

#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace tip {

class Tip : public ui::View<Tip> {
public:
    explicit Tip(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
    ui::AnyElement render(ui::Window& window, ui::Context<Tip>& cx);
    const std::string& text() const { return *text_; }

private:
    std::shared_ptr<const std::string> text_;
};

// Builds a new Tip holding `text` each time the toolkit asks for the tooltip.
std::function<ui::AnyElement(ui::Window&, ui::App&)> tip_builder(std::string text);

}  // namespace tip
