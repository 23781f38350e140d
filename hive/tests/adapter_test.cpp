#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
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
        base::Result<HookInstall> install_hook(const fs::path&) const override { return base::fail("no"); }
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

    JsonHook hook() const {
        static constexpr std::string_view kEvents[] = {"Ev"};
        JsonHook h;
        h.config = config;
        h.events = kEvents;
        h.cli = "x";
        h.top_error = "top must be an object";
        h.entry = [](std::string_view, const std::string& command) { return base::Json{{"command", command}}; };
        return h;
    }
    base::Result<fs::path> install() const {
        auto done = install_json_hook(hook(), "/b/bees");
        if (!done) return std::unexpected(std::move(done.error()));
        return done->config;
    }
    bool installed() const { return json_hook_installed(hook()); }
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
    const std::string at = config.string() + ": ";
    const Case cases[] = {
        {"{ not json", at + "not valid JSON; it was left as it is: "},
        {R"({"model":"opus"} {})", at + "not valid JSON; it was left as it is: "},
        {R"({"model":"opus","model":"sonnet"})", at + "not valid JSON; it was left as it is: parse error at line 1, column 24: duplicate key \"model\""},
        {"{\"model\":\"caf\xe9\",\"permissions\":{}}", at + "not UTF-8 text (byte 13 is not); it was left as it is"},
        {"[1, 2]", at + "top must be an object; it was left as it is"},
        {"\"text\"", at + "top must be an object; it was left as it is"},
        {R"({"hooks": []})", at + "`hooks` must be an object"},
        {R"({"hooks": {"Ev": {}}})", at + "`hooks.Ev` must be an array"},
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
    EXPECT_EQ(r.error().context().size(), 2u);
    EXPECT_FALSE(r.error().message().empty());
}

// The state a settings page shows: hooked or not, or the reason the installer gives for a file it
// would refuse, word for word.
TEST_F(JsonHookInstaller, TheStateNamesWhyTheFileCannotBeRead) {
    EXPECT_EQ(json_hook_state(hook()), base::Result<bool>(false));  // no file: no hook, nothing wrong
    nbtest::write_text(config, "{}");
    EXPECT_EQ(json_hook_state(hook()), base::Result<bool>(false));
    ASSERT_TRUE(install());
    EXPECT_EQ(json_hook_state(hook()), base::Result<bool>(true));
    for (const char* text : {"{ not json", R"({"model":"opus","model":"sonnet"})", "{\"model\":\"caf\xe9\"}", "[1, 2]"}) {
        nbtest::write_text(config, text);
        auto state = json_hook_state(hook());
        ASSERT_FALSE(state) << text;
        auto refused = install();
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(state.error().to_string(), refused.error().to_string());
        EXPECT_TRUE(state.error().to_string().starts_with(config.string() + ": ")) << state.error().to_string();
    }
    fs::remove(config);
    fs::create_directories(config);
    EXPECT_FALSE(json_hook_state(hook()));  // no regular file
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
    // A blank file is replaced, the backup kept.
    nbtest::write_text(config, "\n");
    ASSERT_TRUE(install());
    EXPECT_EQ(nbtest::read_text(backup), original);
    // An empty one is what a save in progress leaves: refused, both left as they are.
    nbtest::write_text(config, "");
    auto empty = install();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(),
              config.string() + ": the file is empty, as a save in progress leaves it; it was left as it is");
    EXPECT_EQ(nbtest::read_text(config), "");
    EXPECT_EQ(nbtest::read_text(backup), original);
    // A file that is not UTF-8 text is never rewritten, with or without an earlier backup.
    const std::string foreign = "\xff\xfe{\x00}";
    for (bool earlier : {true, false}) {
        if (!earlier) fs::remove(backup);
        nbtest::write_text(config, foreign);
        auto r = install();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().to_string().find("not UTF-8 text"), std::string::npos) << r.error().to_string();
        EXPECT_EQ(nbtest::read_text(config), foreign);
        EXPECT_EQ(fs::exists(backup), earlier);
    }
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

// Installed is what the installer writes, read from the parsed file: a mention is no hook.
TEST_F(JsonHookInstaller, InstalledMeansTheEntryTheInstallerWrites) {
    struct Case {
        std::string bytes;
        bool installed;
    };
    const Case cases[] = {
        {R"({"hooks":{"Ev":[{"command":"/b/bees hook --cli x"}]}})", true},
        {R"({"hooks":{"Ev":[{"command":"'/my dir'/bees hook --cli x","extra":1}]}})", true},
        {R"j({"permissions":{"allow":["Bash(bees hook:*)"]}})j", false},
        {R"({"hooks":{"Ev":[{"command":"/b/bees hook --cli y"}]}})", false},
        {R"({"hooks":{"Ev":[{"cmd":"/b/bees hook --cli x"}]}})", false},
        {R"({"hooks":{"Other":[{"command":"/b/bees hook --cli x"}]}})", false},
        {R"({"x":"bees hook --cli x"})", false},
        {"{\"hooks\":{\"Ev\":[{\"command\":\"/b/bees hook --cli x\"}]},\"y\":\"\xff\"}", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        nbtest::write_text(config, c.bytes);
        EXPECT_EQ(installed(), c.installed) << c.bytes;
    }
    fs::remove(config);
    EXPECT_FALSE(installed());
    ASSERT_TRUE(install());
    EXPECT_TRUE(installed());
}

TEST_F(JsonHookInstaller, FailedBackupStopsBeforeTheWrite) {
    nbtest::write_text(config, "{}");
    fs::create_directories(backup / "in-the-way");
    auto r = install();
    ASSERT_FALSE(r);
    EXPECT_EQ(nbtest::read_text(config), "{}");
}

TEST_F(JsonHookInstaller, NoParentFolder) {
    JsonHook h = hook();
    h.config = "settings-nb-test-never-written.json";
    auto r = install_json_hook(h, "/b/bees");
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
        std::string text = nbtest::read_text(path->config);
        nbtest::write_text(path->config, text + "\xff");
        EXPECT_FALSE(a->hook_installed()) << a->id();
    }
}

// What the installer cannot edit safely is refused at once, with the path, and left as it was:
// nothing here may block, read without end or replace a file the user locked.
TEST_F(JsonHookInstaller, RefusesFilesItMustNotOpenOrRewrite) {
    fs::create_directories(config.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::path named;    // the path the message begins with
        std::string what;  // what it says next
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }, config, "not a regular file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", config); }, config, "not a regular file"},
        {"100 MB",
         [&] {
             nbtest::write_text(config, "{}");
             fs::resize_file(config, 100'000'000);
         },
         config, "larger than 4194304 bytes"},
        {"read-only",
         [&] {
             nbtest::write_text(config, R"({"model":"opus"})");
             fs::permissions(config, fs::perms(0444));
         },
         config, "the file is read-only (mode 0444); it was left as it is"},
        {"fifo backup",
         [&] {
             nbtest::write_text(config, R"({"model":"opus"})");
             ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0);
         },
         backup, "not a regular file; move it away"},
        {"dangling link", [&] { fs::create_symlink(dir / "gone" / "settings.json", config); }, config,
         "No such file or directory (os error 2)"},
        {"linked backup",
         [&] {
             nbtest::write_text(config, R"({"model":"opus"})");
             nbtest::write_text(dir / "kept-backup", "mine");
             fs::create_symlink(dir / "kept-backup", backup);
         },
         backup, "a symbolic link; move it away"},
        {"NUL bytes after the value",
         [&] { nbtest::write_text(config, std::string("{\"model\":\"opus\"}\0\0\0", 19)); }, config,
         "not valid JSON (a NUL byte at byte 16); it was left as it is"},
    };
    for (const auto& c : cases) {
        fs::remove(config);
        fs::remove(backup);
        c.make();
        struct stat before{};
        ::lstat(config.c_str(), &before);
        auto r = install();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().to_string(), c.named.string() + ": " + c.what) << c.name;
        EXPECT_FALSE(installed()) << c.name;
        struct stat after{};
        ::lstat(config.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
    }
    EXPECT_EQ(nbtest::read_text(dir / "kept-backup"), "mine");
    fs::remove(config);
    for (const auto& e : fs::directory_iterator(config.parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".settings.json.bees-")) << e.path();
}

// A second program saving the file at random moments while the hook goes in, by rename as some
// editors do and in place (truncate, then write) as others do: every save it made is in the file
// afterwards (edited, or as it saved it), never dropped under the installer's text.
TEST_F(JsonHookInstaller, ASecondWriterLosesNoSave) {
    fs::create_directories(config.parent_path());
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const fs::path temp = config.parent_path() / "writer.tmp";
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(go[1]);
        ::close(done[0]);
        struct Order {
            int round;
            unsigned delay_us;
            bool in_place;
        } order{};
        while (::read(go[0], &order, sizeof order) == sizeof order) {
            const std::string text = "{\"round\":" + std::to_string(order.round) + ",\"model\":\"opus\"}";
            struct timespec ts{0, static_cast<long>(order.delay_us) * 1000};
            ::nanosleep(&ts, nullptr);
            const fs::path& into = order.in_place ? config : temp;
            int fd = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(2);
            ::close(fd);
            if (!order.in_place && ::rename(temp.c_str(), config.c_str()) != 0) ::_exit(3);
            if (::write(done[1], "k", 1) != 1) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    // Ends the writer however the test ends.
    struct Writer {
        pid_t pid;
        int go, done;
        ~Writer() {
            if (go >= 0) ::close(go);
            ::close(done);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } guard{writer, go[1], done[0]};
    // Spread the saves over about twice what one install takes.
    nbtest::write_text(config, R"({"round":-1})");
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(install());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 rng(104);
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "by rename");
        int hooked = 0;
        for (int round = 0; round < 300; ++round) {
            nbtest::write_text(config, R"({"round":-1})");
            struct {
                int round;
                unsigned delay_us;
                bool in_place;
            } order{round, static_cast<unsigned>(rng() % static_cast<unsigned>(2 * span + 1)), in_place};
            ASSERT_EQ(::write(go[1], &order, sizeof order), static_cast<ssize_t>(sizeof order));
            auto r = install();
            char ack = 0;
            ASSERT_EQ(::read(done[0], &ack, 1), 1);  // the save is made
            ASSERT_TRUE(r) << round << ": " << r.error().to_string();
            auto doc = base::parse_json(nbtest::read_text(config));
            ASSERT_TRUE(doc) << round;
            EXPECT_EQ(base::json_member(*doc, "round"), round)
                << "round " << round << " lost the save: " << base::to_json(*doc);
            if (installed()) ++hooked;
        }
        EXPECT_GT(hooked, 0);
    }
    ::close(std::exchange(guard.go, -1));
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& e : fs::directory_iterator(config.parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".settings.json.bees-")) << e.path();
}

// A compact file under the cap that the rewrite would take past it is refused before anything is
// written: the installer could not read its own file back.
TEST_F(JsonHookInstaller, AFileTheRewriteWouldTakePastTheCapIsLeftAlone) {
    std::string compact = R"({"permissions":{"allow":[)";
    for (int i = 0; compact.size() < base::kSmallFileLimit - 100'000; ++i)
        compact += fmt::format("{}\"Bash(t{})\"", i ? "," : "", i);
    compact += "]}}";
    ASSERT_LT(compact.size(), base::kSmallFileLimit);
    nbtest::write_text(config, compact);
    auto r = install();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with(config.string() + ": with the hook it would be ")) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("past the 4194304 a settings file may hold; it was left as it is"), std::string::npos);
    EXPECT_EQ(nbtest::read_text(config), compact);
    EXPECT_FALSE(fs::exists(backup));
}

// The file goes back in its own dress: a byte order mark and CR LF line ends are kept.
TEST_F(JsonHookInstaller, KeepsTheByteOrderMarkAndLineEnds) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        bool bom, crlf;
    };
    const Case cases[] = {
        {"{\n  \"model\": \"opus\"\n}\n", false, false},
        {"{\r\n  \"model\": \"opus\"\r\n}\r\n", false, true},
        {bom + "{\"model\": \"opus\"}", true, false},
        {bom + "{\r\n\"model\": \"opus\"}", true, true},
    };
    for (const auto& c : cases) {
        fs::remove(backup);
        nbtest::write_text(config, c.text);
        ASSERT_TRUE(install()) << c.text;
        std::string now = nbtest::read_text(config);
        EXPECT_EQ(now.starts_with(bom), c.bom) << c.text;
        std::size_t lf = 0, crlf = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] == '\n') {
                ++lf;
                if (i > 0 && now[i - 1] == '\r') ++crlf;
            }
        EXPECT_GT(lf, 0u);
        EXPECT_EQ(crlf, c.crlf ? lf : 0u) << now;
        EXPECT_TRUE(installed()) << c.text;
        EXPECT_EQ(nbtest::read_text(backup), c.text);
        if (c.bom) now.erase(0, bom.size());
        EXPECT_EQ(base::json_member(base::parse_json(now).value(), "model"), "opus");
    }
}

// The Game View and Settings may install one CLI's hook at once: both succeed, the hook goes in
// once, and the backup is the file as it was.
TEST_F(JsonHookInstaller, TwoInstallsAtOnceShareNothing) {
    const std::string original = R"({"model":"opus"})";
    for (int round = 0; round < 30; ++round) {
        nbtest::write_text(config, original);
        fs::remove(backup);
        base::Result<fs::path> results[2];
        std::thread other([&] { results[1] = install(); });
        results[0] = install();
        other.join();
        for (const auto& r : results) ASSERT_TRUE(r) << round << ": " << r.error().to_string();
        const auto doc = base::parse_json(nbtest::read_text(config)).value();
        EXPECT_EQ(doc["hooks"]["Ev"].size(), 1u) << round;
        EXPECT_EQ(nbtest::read_text(backup), original) << round;
    }
    for (const auto& e : fs::directory_iterator(config.parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".settings.json.")) << e.path();
}

// A file that its owner may write but this user may not is refused for what stops it: the
// owner, not the mode.
TEST_F(JsonHookInstaller, AFileOfAnotherUserIsRefusedByItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    nbtest::write_text(config, R"({"model":"opus"})");
    fs::permissions(config, fs::perms(0644));
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(config.parent_path(), fs::perms(0777));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto r = install();
        const std::string said = r ? "installed" : r.error().to_string();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, config.string() + ": this user may not write the file (it belongs to uid 0, mode 0644); it was left as it is");
    EXPECT_EQ(nbtest::read_text(config), R"({"model":"opus"})");
}

// A settings file with another name (a hard link) loses that name's share in the rewrite: the
// install says so.
TEST_F(JsonHookInstaller, AHardLinkedFileIsSplitWithANote) {
    nbtest::write_text(config, R"({"model":"opus"})");
    const fs::path other = dir / "other-name.json";
    fs::create_hard_link(config, other);
    auto r = install_json_hook(hook(), "/b/bees");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->config, config);
    EXPECT_EQ(r->notes, std::vector<std::string>{"the file had another name (a hard link); it still holds the text from before"});
    EXPECT_TRUE(installed());
    EXPECT_EQ(nbtest::read_text(other), R"({"model":"opus"})");
}
