#pragma once
// Asking the user for a folder with the desktop's chooser. The platform host installs the real
// chooser; the answer always arrives later, on the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace ui {

class App;

struct FolderPrompt {
    std::string title;      // shown by the chooser
    std::string start_dir;  // empty: the chooser's own choice
};
// The folders chosen (empty when the user cancelled), or why the chooser failed.
using FolderAnswer = base::Result<std::vector<std::string>>;
using FolderChooser = std::function<void(FolderPrompt, std::function<void(FolderAnswer)> done)>;

void set_folder_chooser(App& app, FolderChooser chooser);
// Without a chooser the answer is an error, given on the next turn of the UI thread.
void prompt_for_folder(App& app, FolderPrompt prompt, std::function<void(FolderAnswer)> done);

}  // namespace ui
