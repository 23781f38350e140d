/*
 * Turns the host window's raw events into calls on the toolkit window, and carries Qt's
 * input-method traffic between that host and the focused editor. Key, mouse and scroll events pass
 * straight through by type. Input-method events are caught by a filter installed on the QWindow:
 * queries are answered from the window's current input handler, looked up afresh for each event,
 * while compositions and commits go in through ime_preedit and ime_commit. After the editor
 * changes, update() has to be called so that the platform asks again through the same filter.
 */
#include "ui/qt/input.hpp"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QRectF>
#include <QWindow>

#include "ui/text_input/text_input.hpp"

namespace ui::qt {

void dispatch_input(ui::Window& w, const InputEvent& e) {
    std::visit(
        [&](const auto& ev) {
            using T = std::decay_t<decltype(ev)>;
            // Each branch is compiled only for its own event type, so it may read fields the other
            // types lack; a type without a branch is ignored. Leaving the window has no call of
            // its own: it becomes a move to (-1e9, -1e9), far off any layout, with no button
            // pressed.
            if constexpr (std::is_same_v<T, MouseMove>)
                w.mouse_move(ev.position, ev.pressed, ev.modifiers);
            else if constexpr (std::is_same_v<T, MouseDown>) w.mouse_down(ev.position, ev.button, ev.modifiers, ev.time_ms);
            else if constexpr (std::is_same_v<T, MouseUp>) w.mouse_up(ev.position, ev.button, ev.modifiers);
            else if constexpr (std::is_same_v<T, MouseExit>) w.mouse_move({-1e9f, -1e9f}, {});
            else if constexpr (std::is_same_v<T, ScrollWheel>)
                w.scroll_wheel(ev.position, ev.lines ? ScrollDelta::lines(ev.delta) : ScrollDelta::pixels(ev.delta), ev.modifiers,
                               ev.phase);
            else if constexpr (std::is_same_v<T, KeyDown>) w.key_down(Keystroke{ev.modifiers, ev.key, ev.text}, ev.repeat);
            else if constexpr (std::is_same_v<T, KeyUp>) w.key_up(Keystroke{ev.modifiers, ev.key, {}});
            else if constexpr (std::is_same_v<T, ModifiersChanged>) w.modifiers_changed(ev.modifiers);
        },
        e);
}

namespace {

// QString holds UTF-16 and its size counts code units, not characters: an emoji outside the basic
// plane has size 2 here and becomes four bytes of UTF-8.
std::string to_utf8(const QString& s) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}

QString to_qt(std::string_view s) {
    const std::u16string u = utf8_to_utf16(s);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

}  // namespace

// The host must be non-null and outlive the filter, whose destructor calls into it through a plain
// pointer.
class InputMethodBridge::Filter final : public QObject {
public:
    Filter(ui::Window& w, QWindow* host) : window_(w), host_(host) { host_->installEventFilter(this); }
    ~Filter() override {
        if (host_) host_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        // True ends the event here, before the QWindow's own handling; false lets it go on.
        if (obj != host_) return false;
        if (e->type() == QEvent::InputMethodQuery) {
            query(static_cast<QInputMethodQueryEvent*>(e));
            return true;
        }
        if (e->type() == QEvent::InputMethod) {
            input(static_cast<QInputMethodEvent*>(e));
            return true;
        }
        return false;
    }

private:
    void query(QInputMethodQueryEvent* q) {
        InputHandler* h = window_.input_handler();
        const Qt::InputMethodQueries asked = q->queries();
        if (asked & Qt::ImEnabled) q->setValue(Qt::ImEnabled, h != nullptr);
        // Without an editor only ImEnabled gets an answer, false, and the other values stay unset.
        if (!h) return;
        const auto sel = h->selected_text_range();
        // The cursor is the end of the selection that moves, the anchor the one that stays. For
        // the range 2 to 5, a reversed selection gives cursor 2 and anchor 5, a forward one cursor
        // 5 and anchor 2.
        if (asked & Qt::ImCursorPosition && sel) q->setValue(Qt::ImCursorPosition, static_cast<int>(sel->reversed ? sel->range.start : sel->range.end));
        if (asked & Qt::ImAnchorPosition && sel) q->setValue(Qt::ImAnchorPosition, static_cast<int>(sel->reversed ? sel->range.end : sel->range.start));
        if (asked & Qt::ImCursorRectangle) {
            const Utf16Range r = sel ? sel->range : Utf16Range{};
            if (auto b = h->bounds_for_range(r))
                q->setValue(Qt::ImCursorRectangle, QRectF(b->origin.x, b->origin.y, b->size.width, b->size.height));
        }
        if (asked & (Qt::ImSurroundingText | Qt::ImCurrentSelection)) {
            // Asks for the whole text, with an end beyond any real length. Cursor and anchor above
            // are offsets from the start of the text, so a shorter excerpt as surrounding text
            // would put them at the wrong place.
            Utf16Range all{0, SIZE_MAX / 2}, got;
            const std::string text = h->text_for_range(all, &got).value_or("");
            if (asked & Qt::ImSurroundingText) q->setValue(Qt::ImSurroundingText, to_qt(text));
            if (asked & Qt::ImCurrentSelection && sel) {
                Utf16Range adjusted;
                q->setValue(Qt::ImCurrentSelection, to_qt(h->text_for_range(sel->range, &adjusted).value_or("")));
            }
        }
        if (asked & Qt::ImHints) {
            const Qt::InputMethodHints hints = h->is_sensitive()
                                                   ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                                   : Qt::ImhNone;
            q->setValue(Qt::ImHints, static_cast<int>(hints));
        }
    }

    void input(QInputMethodEvent* e) {
        // A commit replaces the composition; an empty preedit without commit ends it.
        if (!e->commitString().isEmpty() || e->preeditString().isEmpty()) {
            if (!e->commitString().isEmpty()) window_.ime_commit(to_utf8(e->commitString()));
            else if (InputHandler* h = window_.input_handler(); h && h->marked_text_range()) window_.app().update([&] { h->unmark_text(); });
        }
        if (!e->preeditString().isEmpty()) {
            // The attribute's start counts from the beginning of the preedit, not of the editor's
            // text, and becomes an empty range there. Without a cursor attribute the caret stays
            // unset.
            std::optional<Utf16Range> caret;
            for (const auto& a : e->attributes())
                if (a.type == QInputMethodEvent::Cursor) caret = Utf16Range{static_cast<std::size_t>(a.start), static_cast<std::size_t>(a.start)};
            window_.ime_preedit(to_utf8(e->preeditString()), caret);
        }
        e->accept();
    }

    ui::Window& window_;
    QWindow* host_;
};

InputMethodBridge::InputMethodBridge(ui::Window& w, QWindow* host) : filter_(std::make_unique<Filter>(w, host)) {}
// Defined here because destroying the unique_ptr needs the complete Filter, which the header only
// declares.
InputMethodBridge::~InputMethodBridge() = default;

void InputMethodBridge::update() {
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->update(Qt::ImQueryAll);
}

}  // namespace ui::qt
