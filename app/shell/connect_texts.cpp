/*
 * Words a failed connect for the user: a title built from a translated pattern, and a reason text
 * whose home paths are shortened.
 */
#include "app/shell/connect_texts.hpp"

#include <fmt/format.h>

#include "app/shell/texts.hpp"
#include "platform/system.hpp"

namespace shell {

std::string connect_failed_title(std::string_view cli_name) {
    static constexpr TextRecord kFailed{"Couldn't connect {}", "无法接入 {}", "{}を接続できませんでした"};
    return fmt::format(fmt::runtime(ui_text(kFailed)), cli_name);
}

std::string from_home(const std::string& text) {
    const std::string home = platform::home_dir().string();
    // With home "/", the prefix would become "//" and match unrelated text.
    if (home.empty() || home == "/") return text;
    // The trailing slash keeps "/home/annex" intact when home is "/home/ann", while "/home/ann/x"
    // becomes "~/x".
    const std::string prefix = home + "/";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, from)) {
        out.append(text, from, at - from).append("~/");
        from = at + prefix.size();
    }
    return out.append(text, from);
}

}  // namespace shell
