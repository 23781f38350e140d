#pragma once
// Focus handles: a view makes one, an element tracks it, and the window keeps which one has
// the keyboard. Key events and actions go along the element path to the focused element.
#include <atomic>
#include <cstdint>
#include <memory>

namespace ui {

class Window;
using FocusId = std::uint64_t;

class FocusHandle {
public:
    FocusHandle() : id_(next()) {}
    FocusId id() const { return id_; }
    void focus(Window& window) const;
    bool is_focused(const Window& window) const;
    // This element or one drawn inside it has the focus.
    bool contains_focused(const Window& window) const;
    friend bool operator==(const FocusHandle&, const FocusHandle&) = default;

private:
    static FocusId next() {
        static std::atomic<FocusId> counter{0};
        return ++counter;
    }
    FocusId id_;
};

}  // namespace ui
