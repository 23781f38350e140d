// A failed connect reads the same from Settings and the Game View: one title, paths from "~".
#include <gtest/gtest.h>

#include "app/shell/connect_texts.hpp"
#include "app/shell/texts.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace shell {
namespace {

TEST(ConnectTexts, OneTitleAndPathsFromHome) {
    nbtest::ScopedEnv home{"HOME", "/home/ada"};
    struct Case {
        std::string text, shown;
    };
    for (const Case& c : std::vector<Case>{
             {"/home/ada/.claude/settings.json: not valid JSON", "~/.claude/settings.json: not valid JSON"},
             {"/home/ada/a and /home/ada/b", "~/a and ~/b"},
             {"/home/adam/x", "/home/adam/x"},  // another user's folder is not ours
             {"/etc/x: /home/ada", "/etc/x: /home/ada"},
         }) {
        EXPECT_EQ(from_home(c.text), c.shown) << c.text;
    }
    const char* titles[] = {"Couldn't connect Codex CLI", "无法接入 Codex CLI", "Codex CLIを接続できませんでした"};
    for (std::uint8_t lang = 0; lang < 3; ++lang) {
        set_language(lang);
        EXPECT_EQ(connect_failed_title("Codex CLI"), titles[lang]);
    }
    set_language(0);
}

}  // namespace
}  // namespace shell
