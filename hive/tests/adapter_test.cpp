#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/json.hpp"
#include "hive/cli/adapter.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

TEST(Adapters, ListAndLookup) {
    auto list = adapters();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0]->id(), "claude");
    EXPECT_EQ(list[0]->name(), "Claude Code");
    for (const CliAdapter* a : list) EXPECT_EQ(adapter_for(a->id()), a);
    EXPECT_EQ(adapter_for("Claude"), nullptr);
    EXPECT_EQ(adapter_for(" claude"), nullptr);
    EXPECT_EQ(adapter_for(""), nullptr);
    EXPECT_EQ(adapter_for("frob"), nullptr);
    EXPECT_FALSE(list[0]->hook_reply());
}

TEST(Adapters, HookCommand) {
    struct Case {
        const char* path;
        const char* id;
        const char* command;
    };
    const Case cases[] = {
        {"/home/ab/.nuvrin-bees/bin/bees", "claude", "/home/ab/.nuvrin-bees/bin/bees hook --cli claude"},
        {"bees", "codex", "bees hook --cli codex"},
        {"/opt/Program Files/x/bees", "codex", "'/opt/Program 'Files/x/bees hook --cli codex"},
        {"/tools/my bees", "codex", "'/tools/my 'bees hook --cli codex"},
        {"/a'b/bees", "claude", "'/a'\\'''b/bees hook --cli claude"},
        {"/x/$(rm -rf ~)/bees", "claude", "'/x/$(rm -rf ~)'/bees hook --cli claude"},
        {"/x\\y/bees", "claude", "'/x\\'y/bees hook --cli claude"},
        {"/x;y/bees", "claude", "'/x;'y/bees hook --cli claude"},
    };
    for (const auto& c : cases) EXPECT_EQ(hook_command(c.path, c.id), c.command) << c.path;
}

TEST(Adapters, HookCommandRunsTheRightProgramInAShell) {
    nbtest::TempDir dir;
    for (std::string folder : {"plain", "with space", "it's", "a$(touch pwned)b", "semi;colon", "back\\slash"}) {
        fs::path bin = dir / folder / "bees";
        nbtest::write_text(bin, "#!/bin/sh\necho \"ran $1 $2 $3\"\n");
        ::chmod(bin.c_str(), 0755);
        std::string cmd = hook_command(bin, "claude");
        EXPECT_NE(cmd.find("bees hook"), std::string::npos) << cmd;
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        char buf[256] = {};
        std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
        ::pclose(p);
        EXPECT_EQ(std::string(buf, n), "ran hook --cli claude\n") << cmd;
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(Adapters, FindOnPath) {
    nbtest::TempDir dir;
    auto exe = [&](const fs::path& p) {
        nbtest::write_text(p, "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
    };
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "a" / "claude");  // a folder does not count
    exe(dir / "b" / "claude");
    nbtest::write_text(dir / "c" / "other", "");
    nbtest::ScopedEnv path("PATH", (dir / "a").string() + ":" + (dir / "b").string());
    EXPECT_TRUE(find_on_path("claude"));
    EXPECT_FALSE(find_on_path("other"));
    {
        nbtest::ScopedEnv unset("PATH", std::nullopt);
        EXPECT_FALSE(find_on_path("claude"));
    }
}

TEST(Adapters, ListTranscripts) {
    nbtest::TempDir dir;
    for (int i = 0; i < 300; ++i) nbtest::write_text(dir / ("t" + std::to_string(i) + ".jsonl"), "");
    for (const char* name : {"a.JSONL", "a.jsonl.bak", ".jsonl", "notes.txt"}) nbtest::write_text(dir / name, "");
    fs::create_directories(dir / "sub");
    nbtest::write_text(dir / "sub" / "deep.jsonl", "");
    auto got = list_transcripts(dir.path());
    EXPECT_EQ(got.size(), 256u);
    for (auto& p : got) {
        EXPECT_EQ(p.parent_path(), dir.path());
        EXPECT_EQ(p.extension(), ".jsonl");
        EXPECT_NE(p.filename(), ".jsonl");
    }
    nbtest::TempDir small;
    for (const char* name : {"a.JSONL", "a.jsonl.bak", ".jsonl", "x..jsonl", "b.jsonl"}) nbtest::write_text(small / name, "");
    auto few = list_transcripts(small.path());
    std::sort(few.begin(), few.end());
    EXPECT_EQ(few, (std::vector<fs::path>{small / "b.jsonl", small / "x..jsonl"}));
    EXPECT_TRUE(list_transcripts(dir / "missing").empty());
}

TEST(Adapters, DefaultTranscriptLabel) {
    // A stand-in adapter that keeps every default operation.
    struct Plain final : CliAdapter {
        std::string_view id() const override { return "plain"; }
        std::string_view name() const override { return "Plain"; }
        bool detected() const override { return false; }
        bool hook_installed() const override { return false; }
        base::Result<fs::path> install_hook(const fs::path&) const override { return base::fail("no"); }
        std::optional<Trace> parse_hook(const base::Json&) const override { return std::nullopt; }
        void ingest_line(const base::Json&, Session&) const override {}
    } plain;
    EXPECT_EQ(plain.transcript_label("/x/agent-x.jsonl"), (TranscriptLabel{"agent-x", std::nullopt}));
    EXPECT_EQ(plain.transcript_label("/x/noext"), (TranscriptLabel{"noext", std::nullopt}));
    EXPECT_EQ(plain.transcript_label("/x/"), (TranscriptLabel{"", std::nullopt}));
    EXPECT_TRUE(plain.extra_transcripts("/x/a.jsonl").empty());
    EXPECT_FALSE(plain.hook_reply());
}

class JsonHookInstaller : public ::testing::Test {
protected:
    nbtest::TempDir dir;
    fs::path config = dir / "conf" / "settings.json";
    fs::path backup = dir / "conf" / "settings.json.bees-backup";

    base::Result<fs::path> install() {
        static constexpr std::string_view kEvents[] = {"Ev"};
        return install_json_hook(config, kEvents, [](base::Json& doc) -> base::Result<> {
            auto list = hook_event_array(doc, "Ev", "top must be an object", "`hooks.Ev` must be an array");
            if (!list) return std::unexpected(list.error());
            (*list)->push_back(base::Json{{"command", "/b/bees hook --cli x"}});
            return {};
        });
    }
};

TEST_F(JsonHookInstaller, MissingFileIsCreatedWithoutBackup) {
    ASSERT_EQ(install().value(), config);
    EXPECT_EQ(nbtest::read_text(config),
              "{\n  \"hooks\": {\n    \"Ev\": [\n      {\n        \"command\": \"/b/bees hook --cli x\"\n      }\n    ]\n  }\n}");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(JsonHookInstaller, BlankFileIsEmptyObjectAndBackedUp) {
    nbtest::write_text(config, "  \n\n ");
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::read_text(backup), "  \n\n ");
    EXPECT_TRUE(base::parse_json(nbtest::read_text(config)).value() ==
                base::Json::parse(R"({"hooks":{"Ev":[{"command":"/b/bees hook --cli x"}]}})"));
}

TEST_F(JsonHookInstaller, KeepsExistingKeysInOrderAndAppends) {
    nbtest::write_text(config, R"({"z":1,"hooks":{"Other":[],"Ev":[{"command":"mine"}]},"a":[true]})");
    nbtest::write_text(backup, "an older backup");
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::read_text(backup), R"({"z":1,"hooks":{"Other":[],"Ev":[{"command":"mine"}]},"a":[true]})");
    EXPECT_EQ(base::to_json(base::parse_json(nbtest::read_text(config)).value()),
              R"({"z":1,"hooks":{"Other":[],"Ev":[{"command":"mine"},{"command":"/b/bees hook --cli x"}]},"a":[true]})");
    // The second run finds "bees hook" and writes nothing.
    auto before = fs::last_write_time(config);
    fs::remove(backup);
    ASSERT_EQ(install().value(), config);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(fs::last_write_time(config), before);
}

TEST_F(JsonHookInstaller, RefusesWhatItCannotEdit) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {"{ not json", config.string() + " is not valid JSON: "},
        {"[1, 2]", "top must be an object"},
        {"\"text\"", "top must be an object"},
        {R"({"hooks": []})", "`hooks` must be an object"},
        {R"({"hooks": {"Ev": {}}})", "`hooks.Ev` must be an array"},
    };
    for (const auto& c : cases) {
        nbtest::write_text(config, c.text);
        auto r = install();
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().to_string().starts_with(c.error)) << r.error().to_string();
        EXPECT_EQ(nbtest::read_text(config), c.text);
        EXPECT_FALSE(fs::exists(backup));
    }
    // The parser's message is the cause under the file's message.
    nbtest::write_text(config, "{ not json");
    auto r = install();
    EXPECT_EQ(r.error().context().size(), 1u);
    EXPECT_FALSE(r.error().message().empty());
}

TEST_F(JsonHookInstaller, AHookEntryIsLeftAloneButAMereMentionIsNoHook) {
    const char* hooked = R"({"hooks": {"Ev": [{"command": "/old/place/bees hook --cli x"}]}})";
    nbtest::write_text(config, hooked);
    ASSERT_EQ(install().value(), config);
    EXPECT_EQ(nbtest::read_text(config), hooked);
    EXPECT_FALSE(fs::exists(backup));
    // "bees hook" elsewhere in the file runs nothing: the entry is still added.
    const char* mention = R"j({"permissions": {"allow": ["Bash(bees hook:*)"]}, "hooks": {"Ev": []}})j";
    nbtest::write_text(config, mention);
    ASSERT_EQ(install().value(), config);
    EXPECT_EQ(nbtest::read_text(backup), mention);
    EXPECT_EQ(base::to_json(base::parse_json(nbtest::read_text(config)).value()),
              R"j({"permissions":{"allow":["Bash(bees hook:*)"]},"hooks":{"Ev":[{"command":"/b/bees hook --cli x"}]}})j");
}

TEST_F(JsonHookInstaller, AnEarlierBackupIsNeverTradedForABlankOrForeignFile) {
    const std::string original = R"({"theme": "dark"})";
    nbtest::write_text(backup, original);
    // A blank file (what a torn write used to leave) is replaced, the backup kept.
    nbtest::write_text(config, "");
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::read_text(backup), original);
    // A file that is not UTF-8 text is neither overwritten nor backed up over the earlier backup.
    const std::string foreign = "\xff\xfe{\x00}";
    nbtest::write_text(config, foreign);
    auto r = install();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("is not UTF-8 text"), std::string::npos) << r.error().to_string();
    EXPECT_EQ(nbtest::read_text(config), foreign);
    EXPECT_EQ(nbtest::read_text(backup), original);
    // With no earlier backup, the foreign bytes become the backup before the file is replaced.
    fs::remove(backup);
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::read_text(backup), foreign);
}

TEST_F(JsonHookInstaller, ALinkedConfigStaysLinked) {
    fs::create_directories(dir / "dotfiles");
    nbtest::write_text(dir / "dotfiles" / "settings.json", "{}");
    fs::permissions(dir / "dotfiles" / "settings.json", fs::perms(0640));
    fs::create_directories(config.parent_path());
    fs::create_symlink(dir / "dotfiles" / "settings.json", config);
    ASSERT_TRUE(install());
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_NE(nbtest::read_text(dir / "dotfiles" / "settings.json").find("bees hook"), std::string::npos);
    EXPECT_EQ(nbtest::file_mode(dir / "dotfiles" / "settings.json"), 0640u);
}

TEST(HookInstalled, NeedsUtf8TextThatMentionsTheHook) {
    nbtest::TempDir dir;
    struct Case {
        std::string bytes;
        bool installed;
    };
    const Case cases[] = {
        {R"({"x":"bees hook --cli codex"})", true},
        {"{\"x\":\"bees hook\xff\"}", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        nbtest::write_text(dir / "f.json", c.bytes);
        EXPECT_EQ(hook_text_installed(dir / "f.json"), c.installed) << c.bytes;
    }
    EXPECT_FALSE(hook_text_installed(dir / "missing.json"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(hook_text_installed(dir / "fifo"));  // answered at once, not waited on
}

TEST_F(JsonHookInstaller, FailedBackupStopsBeforeTheWrite) {
    nbtest::write_text(config, "{}");
    fs::create_directories(backup / "in-the-way");
    auto r = install();
    ASSERT_FALSE(r);
    EXPECT_EQ(nbtest::read_text(config), "{}");
}

TEST_F(JsonHookInstaller, NoParentFolder) {
    auto r = install_json_hook("settings-nb-test-never-written.json", {}, [](base::Json&) -> base::Result<> { return {}; });
    // A bare file name has no folder to create.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "config path has a parent");
}

TEST_F(JsonHookInstaller, BackupKeepsTheFileMode) {
    nbtest::write_text(config, "{}");
    fs::permissions(config, fs::perms(0600));
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::file_mode(backup), 0600u);
    EXPECT_EQ(nbtest::read_text(backup), "{}");
    EXPECT_EQ(nbtest::file_mode(config), 0600u);  // the replacement takes the mode too
}

TEST(HookInstalled, EveryAdapterSaysNoForAFileThatIsNotUtf8) {
    nbtest::TempEnv env;
    for (const CliAdapter* a : adapters()) {
        EXPECT_FALSE(a->hook_installed()) << a->id();
        auto path = a->install_hook("/b/bees");
        ASSERT_TRUE(path) << a->id() << ": " << path.error().to_string();
        EXPECT_TRUE(a->hook_installed()) << a->id();
        std::string text = nbtest::read_text(*path);
        nbtest::write_text(*path, text + "\xff");
        EXPECT_FALSE(a->hook_installed()) << a->id();
    }
}
