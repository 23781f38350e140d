#pragma once
// The one-line text field that renames terminals and files and edits the settings' text rows in
// place. It opens focused with its whole text selected, edits at a caret that moves by Unicode
// scalar values, takes typing, input-method compositions and paste, masks secret text, and
// reports exactly once with `FieldEvent`: the text on Enter or when the focus leaves, nothing on
// Escape. `cursor` is a byte offset on a character boundary; the input method counts UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/window/window.hpp"

namespace workspace {

// No real name, path or key comes near it; a pasted log would otherwise become a name.
inline constexpr std::size_t kFieldMaxBytes = 64 * 1024;

// The committed text (untrimmed, possibly empty), or nothing when the edit was cancelled.
struct FieldEvent {
    std::optional<std::string> text;
};

class FieldInput;

class Field : public ui::View<Field>, public ui::EventEmitter<FieldEvent> {
public:
    std::string text;
    std::size_t cursor = 0;
    bool all_selected = true;
    std::optional<std::string> marked;  // the composition, shown at the caret, not part of `text`
    bool done = false;
    bool masked = false;
    ui::FocusHandle focus;
    ui::Subscription focus_out;
    std::shared_ptr<ui::Bounds> bounds = std::make_shared<ui::Bounds>();
    std::shared_ptr<FieldInput> input;

    // The neighbouring character boundary before (`left`) or after the cursor; the cursor itself at the ends.
    std::size_t cursor_step(bool left) const;
    // Control characters become spaces, ill-formed UTF-8 U+FFFD; replaces a whole-text selection;
    // cut at the last whole character that keeps the text within kFieldMaxBytes.
    void insert_text(std::string_view s);
    // Emits once, whatever comes first; a copy of `text` when committing.
    void finish_field(bool commit, ui::Context<Field>& cx);

    void key_down(const ui::KeyDownEvent& e, ui::Window& window, ui::Context<Field>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<Field>& cx);
};

// Whether the field edits this keystroke itself (outer key bindings then yield to it): its
// table's keys with Ctrl, and the caret and deletion keys; never Enter or Escape.
bool field_claims_key(const ui::Keystroke& k);

// The record for a new field's entity: focused at once, committing when the focus leaves.
Field open_field(std::string_view text, ui::Window& window, ui::Context<Field>& cx);
ui::Entity<Field> new_field(std::string_view text, ui::Window& window, ui::App& app);

// The field's side of the text-input protocol (ranges in UTF-16 units).
class FieldInput final : public ui::InputHandler {
public:
    FieldInput(ui::WeakEntity<Field> field, ui::App& app) : field_(std::move(field)), app_(app) {}
    std::optional<ui::Utf16Selection> selected_text_range() override;
    std::optional<ui::Utf16Range> marked_text_range() override;
    std::optional<std::string> text_for_range(ui::Utf16Range range, ui::Utf16Range* adjusted) override;
    void replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text) override;
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                        std::optional<ui::Utf16Range> new_selected) override;
    void unmark_text() override;
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range) override;
    bool is_sensitive() override;
    // A clipboard item handed over whole (not a Ctrl+V): inserted as it is, untrimmed.
    void insert_clipboard_item(const std::optional<std::string>& text);

private:
    const Field* read() const;
    ui::WeakEntity<Field> field_;
    ui::App& app_;
};

// ---- the settings rows' field ----

// Which setting a text row edits: the three of settings.json, and five of one provider.
enum class PrefFieldKind : std::uint8_t { UiFont, TerminalFont, Shell, Name, BaseUrl, Model, SmallModel, Key };
struct PrefField {
    PrefFieldKind kind = PrefFieldKind::UiFont;
    std::string provider_id;  // the provider kinds only

    static PrefField of(PrefFieldKind kind) { return {kind, {}}; }
    static PrefField provider(PrefFieldKind kind, std::string id) { return {kind, std::move(id)}; }
    bool is_provider() const { return kind >= PrefFieldKind::Name; }
    // The provider kinds compare their ids byte for byte; the others have none.
    friend bool operator==(const PrefField& a, const PrefField& b) {
        return a.kind == b.kind && (!a.is_provider() || a.provider_id == b.provider_id);
    }
};
// "UiFont", "Model(\"custom-1\")": the id quoted, with `"` and `\` escaped and control
// characters written as escapes, so ids made from it stay one per row.
std::string debug_text(const PrefField& field);

// The settings view's one current edit; replacing it drops the old field and its subscription.
struct PrefEdit {
    PrefField address;
    ui::Entity<Field> field;
    ui::Subscription subscription;
};

// What an event of `field` means for the current edit: the row and the trimmed text to apply
// (nothing to apply for a cancel), ending the edit; nothing at all for a field that is no
// longer the current edit.
struct SettingCommit {
    PrefField address;
    std::optional<std::string> text;
};
std::optional<SettingCommit> end_setting_edit(std::optional<PrefEdit>& edit, ui::EntityId field, const FieldEvent& e);

// White space (Unicode's) trimmed from both ends.
std::string_view trim_space(std::string_view s);

// A settings text row's button was clicked: a field with the prefill becomes the view's current
// edit (`V::editing`), masked for a secret row, focused; its event goes to
// `V::commit_pref_field(field id, event, window, cx)`. An unfinished edit is dropped unsaved.
template <class V>
void start_field_edit(V& view, PrefField address, std::string_view prefill, bool masked, ui::Window& window,
                      ui::Context<V>& cx) {
    ui::Entity<Field> field = new_field(prefill, window, cx.app());
    if (masked) field.update(cx.app(), [](Field& f, ui::Context<Field>&) { f.masked = true; });
    const ui::EntityId id = field.id();
    ui::Subscription sub = cx.template subscribe<FieldEvent>(field, [id, w = &window](V& self, const FieldEvent& e, ui::Context<V>& vcx) {
        self.commit_pref_field(id, e, *w, vcx);
    });
    view.editing = PrefEdit{std::move(address), std::move(field), std::move(sub)};
    cx.notify();
}

}  // namespace workspace
