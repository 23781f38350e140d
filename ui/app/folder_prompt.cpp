#include "ui/app/folder_prompt.hpp"

#include <memory>

#include "ui/app/app.hpp"

namespace ui {
namespace {

struct ChooserSlot {
    FolderChooser chooser;
};

}  // namespace

void set_folder_chooser(App& app, FolderChooser chooser) { app.set_global(ChooserSlot{std::move(chooser)}); }

void prompt_for_folder(App& app, FolderPrompt prompt, std::function<void(FolderAnswer)> done) {
    if (app.has_global<ChooserSlot>() && app.global<ChooserSlot>().chooser)
        return app.global<ChooserSlot>().chooser(std::move(prompt), std::move(done));
    App* a = &app;
    app.foreground().post([a, done = std::move(done)] {
        a->update([&] { done(base::fail("no folder chooser")); });
    });
}

}  // namespace ui
