/*
 * Runs the bees program as a child process and checks its exit status, its output and the files it
 * leaves. The fixture gives each test a fresh home and data directory and a PATH without the
 * machine's own tools, so a test states what is installed by creating it. Most wire tests put a
 * settings file in place first, run the command, then compare the printed lines and the file with
 * what they expect. Refusals are checked from both sides: the message must be right and nothing
 * may have been written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

#include <fmt/format.h>

#include "hive/cli/claude.hpp"
#include "base/json.hpp"
#include "hive/queen.hpp"
#include "platform/process.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "support/process.hpp"

using nbtest::run_bees;
namespace fs = std::filesystem;

// Member order matters: env comes first because bin is built from its root, and path comes last
// because it needs bin. GoogleTest builds a new fixture for each test, so no file or setting
// carries over from one to the next.
class Commands : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    // An empty PATH folder, so that the machine's own CLIs are not found.
    fs::path bin = env.root() / "path-bin";
    nbtest::ScopedEnv path{"PATH", bin.string()};

    void SetUp() override { fs::create_directories(bin); }

    // An executable named claude on the PATH is enough for wire to treat Claude Code as installed.
    // Tests that leave this out get only the skill, unless they create a sign of a CLI in the home
    // folder.
    void fake_claude() {
        nbtest::write_text(bin / "claude", "#!/bin/sh\nexit 0\n");
        ::chmod((bin / "claude").c_str(), 0755);
    }
};

TEST_F(Commands, QueenPrintsTheSkillOnly) {
    auto r = run_bees({"queen", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(hive::skill_text()) + "\n");
    // Printing the skill must not install it, so the folder that `bees skill` would create has to
    // be absent.
    EXPECT_FALSE(fs::exists(env.home() / ".claude"));
}

TEST_F(Commands, SkillInstallsAndPrintsThePath) {
    auto r = run_bees({"skill"});
    EXPECT_EQ(r.status, 0);
    fs::path skill = env.home() / ".claude" / "skills" / "bees" / "SKILL.md";
    EXPECT_EQ(r.out, "installed " + skill.string() + "\n");
    EXPECT_EQ(nbtest::read_text(skill), hive::skill_text());
    // A plain file stands where the configuration folder should be. Creating anything below it
    // fails whatever the user's rights, which a test based on permission bits could not promise
    // when run as root.
    nbtest::write_text(env.root() / "blocker", "");
    nbtest::ScopedEnv bad("CLAUDE_CONFIG_DIR", (env.root() / "blocker").string());
    r = run_bees({"skill"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("bees: ")) << r.err;
}

// CLAUDE_CONFIG_DIR set but empty counts as unset: the skill and the hook go to ~/.claude, never
// into the folder `bees wire` runs in.
TEST_F(Commands, WireWithAnEmptyClaudeConfigDirUsesTheHomeFolder) {
    fake_claude();
    // The command runs in an empty folder of its own. If the empty variable were used as a path,
    // the joined names would be relative and the files would turn up here, which the last check
    // would catch.
    const fs::path cwd = env.root() / "work";
    fs::create_directories(cwd);
    nbtest::ScopedEnv empty("CLAUDE_CONFIG_DIR", "");
    auto r = run_bees({"wire"}, {.input = "", .cwd = cwd});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(env.home() / ".claude" / "skills" / "bees" / "SKILL.md")) << r.out;
    EXPECT_TRUE(fs::exists(env.home() / ".claude" / "settings.json")) << r.out;
    EXPECT_TRUE(fs::is_empty(cwd));
}

// What the user should know of an install that went in is printed under its line.
TEST_F(Commands, WireSaysWhenItSplitsAHardLinkedSettingsFile) {
    fake_claude();
    const fs::path settings = env.home() / ".claude" / "settings.json";
    nbtest::write_text(settings, R"({"model":"opus"})");
    // The second name shares the inode with the settings file. Putting a new file in place under
    // the first name leaves the second on the old inode with the old text, which is what the note
    // tells the user.
    fs::create_hard_link(settings, env.root() / "dotfiles-settings.json");
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hooked Claude Code \u2192 " + settings.string() +
                         "\n  note: the file had another name (a hard link); it still holds the text from before\n"),
              std::string::npos)
        << r.out;
}

// Covers both ways to find the active provider: with no config.json the key goes to deepseek, and
// with one it goes to the provider named there. The key is trimmed and stored with one newline, so
// `  sk-z \n` becomes `sk-z\n`.
TEST_F(Commands, KeyForTheActiveProvider) {
    auto r = run_bees({"key", "sk-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path file = env.bees_home() / "keys" / "deepseek.key";
    EXPECT_EQ(r.out, "saved " + file.string() + "\n");
    // The key itself must not show up in the output, which may end up in a terminal log.
    EXPECT_EQ(r.out.find("sk-x"), std::string::npos);
    EXPECT_EQ(nbtest::read_text(file), "sk-x\n");
    // The key is readable by its owner alone, and so is the folder that holds it.
    EXPECT_EQ(nbtest::file_mode(file), 0600u);
    EXPECT_EQ(nbtest::file_mode(file.parent_path()), 0700u);

    nbtest::write_text(env.bees_home() / "config.json", R"({"active":"zai"})");
    r = run_bees({"key", "  sk-z \n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nbtest::read_text(env.bees_home() / "keys" / "zai.key"), "sk-z\n");
}

// A provider that no configuration knows is accepted as long as its id can serve as a plain file
// name. Ids that would lead out of the keys folder, and the empty id, are refused.
TEST_F(Commands, KeyForANamedProvider) {
    auto r = run_bees({"key", "nobody-has-this", "k1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nbtest::read_text(env.bees_home() / "keys" / "nobody-has-this.key"), "k1\n");
    for (const char* id : {"../escape", "/tmp/abs", "..", ".", ""}) {
        r = run_bees({"key", id, "k2"});
        EXPECT_EQ(r.status, 1) << id;
        EXPECT_TRUE(r.err.starts_with("bees: provider id `")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // These are the places two of the refused ids would have reached: `../escape` gives
    // keys/../escape.key, and `.` gives keys/..key.
    EXPECT_FALSE(fs::exists(env.bees_home() / "escape.key"));
    EXPECT_FALSE(fs::exists(env.bees_home() / "keys" / "..key"));
}

// Everything under the data directory, to see that a refused command wrote nothing.
std::vector<std::string> tree_of(const fs::path& dir) {
    std::vector<std::string> out;
    // A missing folder sets the error code and skips the loop, so it counts as an empty tree
    // instead of throwing. Only paths are listed; a change inside an existing file would not show.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A help option wins wherever it stands, even after an unknown option (`drop a --frob --help`),
// and exits with 0 and nothing on standard error. Any other argument that begins with a dash is
// refused with status 1, including a lone `-` and `--help=no`. The tree is compared at the end, so
// one stray file from any of the commands fails the test.
TEST_F(Commands, AnOptionIsNeverTakenAsANameOrAKey) {
    const std::vector<std::string> before = tree_of(env.bees_home());
    struct Help {
        std::vector<std::string> args;
        const char *synopsis, *description;
    } helps[] = {
        {{"key", "--help"}, "bees key [<provider>] <api-key>", "save a provider's key (default: the active provider)"},
        {{"key", "deepseek", "-h"}, "bees key [<provider>] <api-key>", "save a provider's key (default: the active provider)"},
        {{"fly", "--help"}, "bees fly <name> <brief.md> [--turns N]", "fly one worker bee and wait for it to land"},
        {{"fly", "a", "b", "-h", "--turns", "3"}, "bees fly <name> <brief.md> [--turns N]", "fly one worker bee and wait for it to land"},
        {{"swarm", "-h"}, "bees swarm <dir> [-p N] [--turns N]", "fly every brief in <dir> in parallel"},
        {{"merge", "--help"}, "bees merge <name>...", "merge bee branches with --no-ff, then clean up"},
        {{"drop", "a", "--frob", "--help"}, "bees drop <name>...", "delete bee worktrees and branches unmerged"},
        {{"gateway", "--help"}, "bees gateway [<provider>]", "(started by fly) serve the local model gateway on 127.0.0.1"},
    };
    for (const Help& h : helps) {
        auto r = run_bees(h.args);
        EXPECT_EQ(r.status, 0) << h.args[0] << " " << r.err;
        EXPECT_EQ(r.out, fmt::format("usage: {}\n\n{}\n", h.synopsis, h.description));
        EXPECT_EQ(r.err, "");
    }
    struct Refused {
        std::vector<std::string> args;
        const char *option, *synopsis;
    } refused[] = {
        {{"key", "--frob"}, "--frob", "bees key [<provider>] <api-key>"},
        {{"key", "deepseek", "-sk"}, "-sk", "bees key [<provider>] <api-key>"},
        {{"key", "-", "sk-x"}, "-", "bees key [<provider>] <api-key>"},
        {{"key", "--help=no"}, "--help=no", "bees key [<provider>] <api-key>"},
        {{"fly", "-n", "brief.md"}, "-n", "bees fly <name> <brief.md> [--turns N]"},
        {{"swarm", "--dir"}, "--dir", "bees swarm <dir> [-p N] [--turns N]"},
        {{"merge", "a", "--all"}, "--all", "bees merge <name>..."},
        {{"drop", "--force", "a"}, "--force", "bees drop <name>..."},
        {{"gateway", "--port"}, "--port", "bees gateway [<provider>]"},
    };
    for (const Refused& c : refused) {
        auto r = run_bees(c.args);
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_EQ(r.err, fmt::format("bees: unknown option `{}`\n\nusage: {}\n", c.option, c.synopsis));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(tree_of(env.bees_home()), before);
    // The commands whose arguments are ignored, and the hook, still take anything.
    EXPECT_EQ(run_bees({"queen", "--frob"}).status, 0);
}

// fake_claude is not called and the home folder holds no sign of a CLI, so there is nothing to
// hook and that is no error.
TEST_F(Commands, WireWithoutAnyCliPrintsOnlyTheSkill) {
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "installed " + (env.home() / ".claude/skills/bees/SKILL.md").string() + "\n");
}

TEST_F(Commands, WireHooksClaudeAndInstallsTheProgram) {
    fake_claude();
    fs::path settings = env.home() / ".claude" / "settings.json";
    // The existing theme and the empty Stop list must come through in their places, with the new
    // PreToolUse entry added after them.
    nbtest::write_text(settings, R"({"theme":"dark","hooks":{"Stop":[]}})");
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "installed " + (env.home() / ".claude/skills/bees/SKILL.md").string() + "\n" +
                         "hooked Claude Code \u2192 " + settings.string() + "\n");
    fs::path installed = env.bees_home() / "bin" / "bees";
    EXPECT_EQ(nbtest::file_mode(installed), 0755u);
    // Equal sizes show that the whole program was copied, without reading both files.
    EXPECT_EQ(fs::file_size(installed), fs::file_size(nbtest::bees_program()));
    auto doc = base::parse_json(nbtest::read_text(settings)).value();
    EXPECT_EQ(base::to_json(doc),
              R"({"theme":"dark","hooks":{"Stop":[],"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":")" +
                  installed.string() + R"( hook --cli claude"}]}]}})");
    EXPECT_EQ(nbtest::read_text(settings.string() + ".bees-backup"), R"({"theme":"dark","hooks":{"Stop":[]}})");

    // The installed hook works as a shell would run it.
    std::string command = doc["hooks"]["PreToolUse"][0]["hooks"][0]["command"];
    // The hook command names the program by its absolute path and echo is built into the shell, so
    // this works although PATH holds nothing but the fake claude.
    std::string shell = "echo '{\"tool_name\":\"Read\",\"tool_input\":{\"file_path\":\"/x\"}}' | " + command;
    ASSERT_EQ(std::system(shell.c_str()), 0);
    EXPECT_NE(nbtest::read_text(env.hive() / "trace.jsonl").find(R"("tool":"Read","path":"/x")"), std::string::npos);

    // A second wire finds the hook and leaves the file alone.
    fs::remove(settings.string() + ".bees-backup");
    r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("hooked Claude Code"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings.string() + ".bees-backup"));
}

// Codex CLI asks the user to trust a new hook once: the desktop program learns of it from the
// data directory's record, not only when it installed the hook itself.
TEST_F(Commands, WireRecordsANewHookThatAwaitsTrust) {
    // The folder alone marks Codex as present; no codex program is on the PATH.
    fs::create_directories(env.home() / ".codex");
    const fs::path record = env.bees_home() / "hook-trust.json";
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hooked Codex"), std::string::npos) << r.out;
    EXPECT_EQ(nbtest::read_text(record), "[\"codex\"]\n");
    // Trusted since (the record cleared): a hook that was already there is not asked about again.
    nbtest::write_text(record, "[]\n");
    r = run_bees({"wire"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nbtest::read_text(record), "[]\n");
}

// Broken JSON is neither repaired nor replaced. The reason goes to standard output with the other
// per-CLI lines, standard error sums up what was not hooked, and the status is 1.
TEST_F(Commands, WireReportsAHookItCannotInstall) {
    fake_claude();
    fs::path settings = env.home() / ".claude" / "settings.json";
    nbtest::write_text(settings, "{ broken");
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("skipped Claude Code: " + settings.string() + ": not valid JSON; it was left as it is: "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "bees: not hooked: Claude Code (" + settings.string() + ")\n");
    EXPECT_EQ(nbtest::read_text(settings), "{ broken");
}

// Settings that must not be opened, read whole or rewritten: `bees wire` answers at once, names
// the file, and leaves it as it was.
TEST_F(Commands, WireRefusesSettingsItMustNotReadOrRewrite) {
    fake_claude();
    fs::path settings = env.home() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    // make puts one kind of unsuitable file at the settings path, and says is the start of the
    // reason wire must give for it.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string says;
    };
    // Opening a fifo to read blocks until a writer comes, and /dev/zero has no end, so both must
    // be recognised before any read. The limit of 4194304 bytes is 4 * 1024 * 1024. The byte e9
    // opens a three-byte sequence in UTF-8, but a quote follows it. The read-only case needs a
    // check of its own, because replacing a file by rename depends on the rights of the folder and
    // not on the file's mode.
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }, "not a regular file"},
        {"100 MB",
         [&] {
             nbtest::write_text(settings, "{}");
             // Growing the file sets its size without writing the data, so the case stays quick.
             fs::resize_file(settings, 100'000'000);
         },
         "larger than 4194304 bytes"},
        {"latin-1", [&] { nbtest::write_text(settings, "{\"model\":\"caf\xe9\",\"permissions\":{}}"); }, "not UTF-8 text"},
        {"read-only",
         [&] {
             nbtest::write_text(settings, R"({"model":"opus"})");
             ::chmod(settings.c_str(), 0444);
         },
         "the file is read-only (mode 0444)"},
    };
    for (const auto& c : cases) {
        // Removes a symbolic link itself, not its target, and does nothing in the first round,
        // when no file is there yet.
        fs::remove(settings);
        c.make();
        struct stat before{};
        ::lstat(settings.c_str(), &before);
        auto r = run_bees({"wire"});
        EXPECT_NE(r.out.find("skipped Claude Code: " + settings.string() + ": " + c.says), std::string::npos)
            << c.name << ": " << r.out;
        struct stat after{};
        ::lstat(settings.c_str(), &after);
        // A new inode would mean that another file had been renamed into place; a new size, that
        // the file had been written to.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
        EXPECT_FALSE(fs::exists(settings.string() + ".bees-backup")) << c.name;
    }
}

TEST_F(Commands, WireNamesTheFileOfEveryCliItSkips) {
    // Whatever the installer says, the line names the file, and the walk ends with status 1.
    fake_claude();
    const fs::path settings = env.home() / ".claude" / "settings.json";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a link into a missing folder", [&] { fs::create_symlink(env.root() / "gone" / "settings.json", settings); }},
        {"a folder", [&] { fs::create_directories(settings); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // Clears the whole folder, as the round before left an installed skill and a link or
        // folder at the settings path.
        fs::remove_all(env.home() / ".claude");
        fs::create_directories(settings.parent_path());
        make();
        auto r = run_bees({"wire"});
        EXPECT_EQ(r.status, 1);
        const auto line = r.out.find("skipped Claude Code: ");
        ASSERT_NE(line, std::string::npos) << r.out;
        // Cuts out the one line that begins with the skip message, so a path printed somewhere
        // else in the output does not satisfy the check.
        EXPECT_NE(r.out.substr(line, r.out.find('\n', line) - line).find(settings.string()), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "bees: not hooked: Claude Code (" + settings.string() + ")\n");
    }
    // The skill that cannot be written is named too.
    fs::remove_all(env.home() / ".claude");
    // A file takes the place of the skills folder, so the folder for the skill cannot be created
    // below it.
    nbtest::write_text(env.home() / ".claude" / "skills", "");
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("bees: cannot install the skill at " + (env.home() / ".claude/skills/bees/SKILL.md").string() + ": "))
        << r.err;
}

TEST_F(Commands, WireKeepsAnInstalledProgram) {
    fake_claude();
    fs::path installed = env.bees_home() / "bin" / "bees";
    nbtest::write_text(installed, "#!/bin/sh\n");
    ::chmod(installed.c_str(), 0755);
    EXPECT_EQ(run_bees({"wire"}).status, 0);
    EXPECT_EQ(nbtest::read_text(installed), "#!/bin/sh\n");
}

TEST_F(Commands, WireQuotesADataDirectoryWithSpaces) {
    fake_claude();
    fs::path home = env.root() / "my data";
    nbtest::ScopedEnv bees_home("BEES_HOME", home.string());
    EXPECT_EQ(run_bees({"wire"}).status, 0);
    auto doc = base::parse_json(nbtest::read_text(env.home() / ".claude" / "settings.json")).value();
    std::string command = doc["hooks"]["PreToolUse"][0]["hooks"][0]["command"];
    // The quotes close right after the space. The shell joins the quoted and the unquoted piece
    // into one word, so `'/r/my 'data/bin/bees` runs `/r/my data/bin/bees`.
    EXPECT_EQ(command, "'" + env.root().string() + "/my 'data/bin/bees hook --cli claude");
    std::string shell = "echo '{\"tool_name\":\"Read\"}' | " + command;
    ASSERT_EQ(std::system(shell.c_str()), 0);
    // The trace file exists only if the shell found the program through the quoted path and the
    // hook ran.
    EXPECT_TRUE(fs::exists(env.hive() / "trace.jsonl"));
}

// The data directory lies below a plain file, so the program cannot be copied there. The settings
// must stay absent too, since a hook written now would name a program that does not exist.
TEST_F(Commands, WireStopsWhenTheProgramCannotBeInstalled) {
    fake_claude();
    nbtest::write_text(env.root() / "file", "");
    nbtest::ScopedEnv bees_home("BEES_HOME", (env.root() / "file" / "data").string());
    auto r = run_bees({"wire"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("bees: cannot install bees at " + (env.root() / "file/data/bin/bees").string() + ": "))
        << r.err;
    EXPECT_FALSE(fs::exists(env.home() / ".claude" / "settings.json"));
}

// The first run itself creates ~/.claude for the skill. If that folder counted as Claude Code, the
// second run would hook it and print one line more than the first.
TEST_F(Commands, WireTwiceInARowPrintsTheSameLines) {
    // The skill's own folder is no sign of Claude Code.
    auto first = run_bees({"wire"});
    auto second = run_bees({"wire"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.out, "installed " + (env.home() / ".claude/skills/bees/SKILL.md").string() + "\n");
    // Anything of Claude Code's own there does count.
    nbtest::write_text(env.home() / ".claude" / "settings.json", "{}");
    auto third = run_bees({"wire"});
    auto fourth = run_bees({"wire"});
    EXPECT_NE(third.out.find("hooked Claude Code"), std::string::npos) << third.out;
    EXPECT_EQ(fourth.out, third.out);
}

// `bees wire` killed at each step of its write: the settings are the old text or the new, the
// backup the old text, and what the killed writer left is cleared by the next one. The kill lands
// where the test names it (the program stops itself there), not where a timer happens to.
TEST_F(Commands, WireKilledAtEachStepNeverLosesTheSettingsOrTheBackup) {
    fake_claude();
    fs::path installed = env.bees_home() / "bin" / "bees";
    // wire keeps a program that is already installed, so these runs differ only in what they do to
    // the settings and the backup.
    nbtest::write_text(installed, "#!/bin/sh\n");
    ::chmod(installed.c_str(), 0755);
    fs::path settings = env.home() / ".claude" / "settings.json";
    fs::path backup = settings.string() + ".bees-backup";
    std::string original = R"({"theme":"dark","permissions":{"allow":[)";
    // The 2000 entries make a text of nearly 39,000 characters, so a half-written file cannot pass
    // for a whole one.
    for (int i = 0; i < 2000; ++i) original += fmt::format("{}\"Bash(tool-{} *)\"", i ? "," : "", i);
    original += "]}}";
    nbtest::write_text(settings, original);
    // An undisturbed run supplies the exact text that later rounds compare with, and the first
    // backup.
    ASSERT_EQ(run_bees({"wire"}).status, 0);
    const std::string hooked = nbtest::read_text(settings);
    ASSERT_NE(hooked, original);
    ASSERT_EQ(nbtest::read_text(backup), original);

    struct Point {
        const char* name;
        bool hooked;  // what the settings hold after the kill
    };
    const Point points[] = {
        {"backup-written", false},  // the backup is in, the settings not yet touched
        {"edit-half", false},       // half the new text is in the temp file
        {"edit-written", false},    // the temp file is whole, the rename not done
        {"edit-swapped", true},     // the rename is done, the old text not yet removed
    };
    for (const Point& p : points) {
        // The round with an earlier backup comes first and finds the one left by the run before
        // it. The other round removes it, so the killed run has to have written the backup itself
        // before it stopped.
        for (bool earlier_backup : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {} backup", p.name, earlier_backup ? "earlier" : "no"));
            nbtest::write_text(settings, original);
            if (!earlier_backup) fs::remove(backup);
            std::vector<std::string> vars = platform::current_environment();
            // The variable goes into a copy of the environment handed to this child alone, so the
            // later plain runs are not stopped.
            platform::set_env(vars, "BEES_TEST_KILL_AT", p.name);
            auto child = platform::spawn({.program = nbtest::bees_program().string(), .args = {"wire"}, .env = vars});
            ASSERT_TRUE(child) << child.error().message();
            auto status = child->wait();
            ASSERT_TRUE(status);
            // Death by this signal proves that the named step was reached; a run that passed it by
            // would have exited normally.
            EXPECT_EQ(status->signal, SIGKILL);
            EXPECT_EQ(nbtest::read_text(settings), p.hooked ? hooked : original);
            EXPECT_EQ(nbtest::read_text(backup), original);
        }
    }
    // What the killed writers left behind is cleared by the next one.
    nbtest::write_text(settings, original);
    ASSERT_EQ(run_bees({"wire"}).status, 0);
    EXPECT_EQ(nbtest::read_text(settings), hooked);
    // The three entries are settings.json, its backup and the skills folder. A temp file left by a
    // killed run would make a fourth, and the message then lists the names.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings.parent_path()), fs::directory_iterator()), 3)
        << [&] {
               std::string names;
               for (const auto& e : fs::directory_iterator(settings.parent_path())) names += e.path().filename().string() + " ";
               return names;
           }();
}

// The file does name zai, but it breaks off before its end and does not parse. The key must then
// go neither to zai nor to the default provider, so the keys folder may not even be created.
TEST_F(Commands, ABrokenConfigIsReportedAndNoKeyIsStoredUnderAGuess) {
    const fs::path config = env.bees_home() / "config.json";
    nbtest::write_text(config, R"({"active":"zai","providers":[)");
    auto r = run_bees({"key", "sk-x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("bees: cannot read " + config.string() + ": parse error")) << r.err;
    EXPECT_FALSE(fs::exists(env.bees_home() / "keys"));
    // A named provider needs no configuration.
    r = run_bees({"key", "zai", "sk-z"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nbtest::read_text(env.bees_home() / "keys" / "zai.key"), "sk-z\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"gateway"}, {"swarm", "briefs"}}) {
        // swarm lists its briefs before it reads the configuration. Without this brief it would
        // stop with the message about missing briefs and the broken file would go unnoticed.
        fs::create_directories(env.root() / "briefs");
        nbtest::write_text(env.root() / "briefs" / "a.md", "brief");
        auto g = run_bees(args, {.input = "", .cwd = env.root(), .stdout_mode = nbtest::Stdout::Capture});
        EXPECT_EQ(g.status, 1) << args[0];
        EXPECT_TRUE(g.err.starts_with("bees: cannot read " + config.string())) << g.err;
    }
    EXPECT_EQ(nbtest::read_text(config), R"({"active":"zai","providers":[)");
}

// Anything appended to this base_url falls after the `#` and becomes a fragment, so the address
// would go on naming the local file. The scheme has to be refused before the gateway starts, hence
// no state file.
TEST_F(Commands, AGatewayServesOnlyHttpOrHttps) {
    nbtest::write_text(env.bees_home() / "config.json",
                       R"({"active":"f","providers":[{"id":"f","name":"F","wire":"openai_chat","base_url":"file:///etc/hostname#","model":"m"}]})");
    nbtest::ScopedEnv idle("BEES_GATEWAY_IDLE_MS", "1000");  // a gateway that did start ends soon
    auto r = run_bees({"gateway"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bees: provider `f`: base_url `file:///etc/hostname#` must be an http or https URL, but its scheme is file\n");
    EXPECT_FALSE(fs::exists(env.bees_home() / "gateway" / "state.json"));
}

// A config that is no object names no active provider: the key is refused, not stored under the
// default as if there were no file.
TEST_F(Commands, AConfigThatIsNoObjectIsRefusedForAKey) {
    const fs::path config = env.bees_home() / "config.json";
    // Each text is valid JSON, unlike the broken file above: two arrays, one behind leading
    // spaces, and a bare string. That `active` or `zai` occurs in them must not be taken for a
    // setting.
    for (const char* text : {R"(["active"])", "  [\"zai\"]", R"("zai")"}) {
        nbtest::write_text(config, text);
        auto r = run_bees({"key", "sk-x"});
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_TRUE(r.err.starts_with("bees: cannot read " + config.string() + ": the file does not hold a JSON object"))
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(env.bees_home() / "keys")) << text;
        EXPECT_EQ(nbtest::read_text(config), text);
    }
}
