/*
 * Checks the OpenCode adapter in its three jobs: installing a JavaScript plugin, turning the
 * payload of the plugin's hook command into a Trace, and folding session log lines into a Session.
 * Most tests call the adapter directly on files or JSON text. The plugin tests at the end install
 * the real plugin and load it from a small driver module, so payload and log are made by the
 * plugin and then read back through the adapter. Tests that use run() need a POSIX shell and node,
 * and those with a driver also the timeout command.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/json.hpp"
#include "hive/cli/opencode.hpp"
#include "hive/session.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

namespace {

const CliAdapter& opencode() { return opencode_adapter(); }

std::optional<Trace> hook(const std::string& payload) { return opencode().parse_hook(base::Json::parse(payload)); }

void ingest(Session& s, const std::string& line) { opencode().ingest_line(base::Json::parse(line), s); }

// Inside single quotes the shell takes everything literally except the quote itself. That one is
// written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Exit status of a shell command line.
int run(const std::string& command) {
    // system() returns a wait status, not an exit code, so it has to be unpacked. A command that
    // did not exit normally gives -1, which cannot be mistaken for success.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `node --check` reads a module only from an .mjs name when no package.json says otherwise.
int node_check(const std::string& source, const nbtest::TempDir& dir) {
    const fs::path copy = dir / "check.mjs";
    write_text(copy, source);
    return run("node --check " + shell_quote(copy.string()) + " 2>&1");
}

}  // namespace

TEST(OpenCodeDir, FollowsXdgConfigHome) {
    nbtest::TempEnv env;
    EXPECT_EQ(opencode_dir(), env.home() / ".config/opencode");
    {
        // A variable that is set but empty counts as not set. Taken literally, it would give a
        // path without the home folder.
        nbtest::ScopedEnv xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(opencode_dir(), env.home() / ".config/opencode");
    }
    nbtest::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(opencode_dir(), fs::path("/cfg/opencode"));
    EXPECT_EQ(opencode_plugin_path(), fs::path("/cfg/opencode/plugins/bees-hive.js"));
}

TEST(OpenCodeAdapter, NamesAndDetection) {
    nbtest::TempEnv env;
    // Points PATH at a folder this test does not create, so an opencode installed on the machine
    // cannot make detected() true.
    nbtest::ScopedEnv path("PATH", (env.root() / "bin").string());
    EXPECT_EQ(opencode().id(), "opencode");
    EXPECT_EQ(opencode().name(), "OpenCode");
    EXPECT_FALSE(opencode().hook_reply());
    EXPECT_TRUE(opencode().extra_transcripts("/h/opencode/ses_1.jsonl").empty());
    EXPECT_EQ(opencode().transcript_label("/h/opencode/ses_1.jsonl").label, "ses_1");
    EXPECT_FALSE(opencode().detected());
    fs::create_directories(env.home() / ".opencode/bin/opencode");  // a folder does not count
    EXPECT_FALSE(opencode().detected());
    fs::remove(env.home() / ".opencode/bin/opencode");
    // An empty file is enough: detection neither runs the program nor looks at what is in it.
    write_text(env.home() / ".opencode/bin/opencode", "");
    EXPECT_TRUE(opencode().detected());
    fs::remove(env.home() / ".opencode/bin/opencode");
    // The binary is gone again, so the config folder alone is what makes the next check true.
    fs::create_directories(env.home() / ".config/opencode");
    EXPECT_TRUE(opencode().detected());
}

TEST(OpenCodeInstall, WritesThePluginWithTheCommandLiteral) {
    nbtest::TempEnv env;
    const fs::path plugin = env.home() / ".config/opencode/plugins/bees-hive.js";
    EXPECT_FALSE(opencode().hook_installed());
    auto r = opencode().install_hook("/opt/nb/bin/bees");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->config, plugin);
    const std::string text = read_text(plugin);
    // This first line is how a later install recognises the plugin as its own, so it has to stay
    // at the very start of the file.
    EXPECT_TRUE(text.starts_with("// bees hook v2"));
    EXPECT_TRUE(text.ends_with("};\n"));
    EXPECT_NE(text.find("\nconst COMMAND = \"/opt/nb/bin/bees hook --cli opencode\";\n"), std::string::npos);
    // The placeholder of the template must be gone, replaced by the quoted command.
    EXPECT_EQ(text.find("__BEES_COMMAND__"), std::string::npos);
    EXPECT_NE(text.find("export const BeesHive = async"), std::string::npos);
    EXPECT_TRUE(opencode().hook_installed());
    // There was no file before, so there is nothing to back up.
    EXPECT_FALSE(fs::exists(plugin.string() + ".bees-backup"));
}

TEST(OpenCodeInstall, PluginStaysValidJavaScriptForAwkwardPaths) {
    nbtest::TempEnv env;
    nbtest::TempDir dir;
    // The path is quoted twice, first for the shell in the hook command and then as a JavaScript
    // string. Spaces, both kinds of quotes, a backslash and a tab each break at least one of the
    // two if they are not escaped.
    for (const std::string bees : {"/opt/nb/bin/bees", "/tmp/it's \"quoted\"/back\\slash/bees", "/t/tab\there/bees"}) {
        SCOPED_TRACE(bees);
        // An installed plugin of the current version is left as it is, so without this the second
        // and third path would never get into the file.
        fs::remove(opencode_plugin_path());
        ASSERT_TRUE(opencode().install_hook(bees));
        const std::string text = read_text(opencode_plugin_path());
        EXPECT_EQ(node_check(text, dir), 0) << text;
        // The literal holds the hook command exactly.
        auto at = text.find("const COMMAND = ");
        auto end = text.find(";\n", at);
        ASSERT_NE(at, std::string::npos);
        // 16 is the length of "const COMMAND = ", so the slice runs from the opening quote to the
        // closing one. It can be parsed as JSON because the literal is written with double quotes
        // and JSON escapes.
        base::Json literal = base::Json::parse(text.substr(at + 16, end - at - 16));
        EXPECT_EQ(literal, hook_command(bees, "opencode"));
    }
}

TEST(OpenCodeInstall, ExistingPluginFiles) {
    nbtest::TempEnv env;
    const fs::path plugin = opencode_plugin_path();
    const fs::path backup = plugin.string() + ".bees-backup";

    // The current version marker followed by other text: the file counts as up to date, so changes
    // made by hand survive a new install.
    write_text(plugin, "// bees hook v2 custom\n");
    ASSERT_TRUE(opencode().install_hook("/b/bees"));
    EXPECT_EQ(read_text(plugin), "// bees hook v2 custom\n");

    write_text(plugin, "// bees hook v1\n");  // an older plugin of ours: replaced, no backup
    // An older version still counts as installed, although the next install replaces it.
    EXPECT_TRUE(opencode().hook_installed());
    ASSERT_TRUE(opencode().install_hook("/b/bees"));
    EXPECT_TRUE(read_text(plugin).starts_with("// bees hook v2"));
    EXPECT_FALSE(fs::exists(backup));

    write_text(plugin, "export const Mine = async () => ({});\n");  // someone else's: backed up
    ASSERT_TRUE(opencode().install_hook("/b/bees"));
    EXPECT_EQ(read_text(backup), "export const Mine = async () => ({});\n");
    EXPECT_TRUE(read_text(plugin).starts_with("// bees hook v2"));

    // This is the second foreign file in the test. Its backup takes the place of the first one, so
    // only the latest replaced file is kept.
    write_text(plugin, "\xff\xfe not text");  // not UTF-8, still somebody's file
    // The file is narrowed to 0600 so that the check below can show the backup being no more
    // readable than the original.
    fs::permissions(plugin, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(opencode().install_hook("/b/bees"));
    EXPECT_EQ(read_text(backup), "\xff\xfe not text");
    EXPECT_EQ(nbtest::file_mode(backup), 0600u);

    // A backup that cannot be written stops before the plugin is touched.
    write_text(plugin, "mine");
    fs::remove(backup);
    // A folder with something in it can be neither opened for writing nor replaced by renaming a
    // file onto it, so the backup is bound to fail.
    fs::create_directories(backup / "in-the-way");
    EXPECT_FALSE(opencode().install_hook("/b/bees"));
    EXPECT_EQ(read_text(plugin), "mine");
}

// A FIFO or device at the plugin's path: refused at once with the path, never opened or replaced.
TEST(OpenCodeInstall, APluginPathThatIsNoRegularFileIsRefused) {
    nbtest::TempEnv env;
    const fs::path plugin = opencode_plugin_path();
    fs::create_directories(plugin.parent_path());
    for (bool fifo : {true, false}) {
        fs::remove(plugin);
        if (fifo) ASSERT_EQ(::mkfifo(plugin.c_str(), 0600), 0);
        else fs::create_symlink("/dev/zero", plugin);
        // Looking for the version marker must not open the path either: a FIFO without a writer
        // would block the read, and /dev/zero has no end.
        EXPECT_FALSE(opencode().hook_installed());
        auto r = opencode().install_hook("/b/bees");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), plugin.string() + ": not a regular file; move it away");
        // symlink_status looks at the link itself. With status, the second case would report the
        // device behind it, and a replaced link could go unnoticed.
        EXPECT_EQ(fs::symlink_status(plugin).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

TEST(OpenCodeInstall, FailsWhenThePluginFolderCannotBeMade) {
    nbtest::TempEnv env;
    // A plain file sits where the parent of the plugins folder should be, so the folder cannot be
    // created. The install has to fail and leave that file alone.
    write_text(env.home() / ".config/opencode", "a file where the folder should be");
    auto r = opencode().install_hook("/b/bees");
    ASSERT_FALSE(r);
    EXPECT_EQ(read_text(env.home() / ".config/opencode"), "a file where the folder should be");
}

TEST(OpenCodeHook, MapsEachToolKind) {
    struct Case {
        const char* payload;
        const char* tool;
        std::optional<fs::path> path;
        std::optional<std::string> command;
    };
    // A relative filePath is joined to cwd, an absolute one is kept, and without cwd it gets "./"
    // in front. Bash yields its command and ignores filePath, while the kinds after it yield
    // neither. "patch" is not mapped, so it keeps its own name and its filePath is not used.
    const Case cases[] = {
        {R"({"tool":"read","cwd":"/p","args":{"filePath":"src/a.ts"}})", "Read", fs::path("/p/src/a.ts"), std::nullopt},
        {R"({"tool":"edit","cwd":"/p","args":{"filePath":"/abs/b.ts"}})", "Edit", fs::path("/abs/b.ts"), std::nullopt},
        {R"({"tool":"write","args":{"filePath":"c.ts"}})", "Write", fs::path("./c.ts"), std::nullopt},
        {R"({"tool":"bash","cwd":"/p","args":{"command":"npm test","filePath":"x"}})", "Bash", std::nullopt, "npm test"},
        {R"({"tool":"grep","cwd":"/p","args":{"filePath":"x","pattern":"y"}})", "Grep", std::nullopt, std::nullopt},
        {R"({"tool":"glob","args":{"command":"x"}})", "Glob", std::nullopt, std::nullopt},
        {R"({"tool":"list"})", "LS", std::nullopt, std::nullopt},
        {R"({"tool":"task"})", "Task", std::nullopt, std::nullopt},
        {R"({"tool":"webfetch"})", "WebFetch", std::nullopt, std::nullopt},
        {R"({"tool":"websearch"})", "WebSearch", std::nullopt, std::nullopt},
        {R"({"tool":"codesearch"})", "WebSearch", std::nullopt, std::nullopt},
        {R"({"tool":"todowrite"})", "TodoWrite", std::nullopt, std::nullopt},
        {R"({"tool":"patch","args":{"filePath":"x"}})", "patch", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        auto t = hook(c.payload);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tool, c.tool);
        EXPECT_EQ(t->path, c.path);
        EXPECT_EQ(t->command, c.command);
        // parse_hook sets neither the time nor the CLI; both keep their empty values.
        EXPECT_EQ(t->at, 0u);
        EXPECT_FALSE(t->cli);
    }
    // A payload without a tool, with a tool that is not a string, or that is no object at all
    // gives no trace, and no exception.
    EXPECT_FALSE(hook(R"({"args":{}})"));
    EXPECT_FALSE(hook(R"({"tool":1})"));
    EXPECT_FALSE(hook(R"(null)"));
    base::Json big{{"tool", "bash"}, {"args", {{"command", std::string(10000, 'x')}}}};
    // A command of 10000 bytes is cut to 8192.
    EXPECT_EQ(opencode().parse_hook(big)->command->size(), 8192u);
    // 8191 bytes plus a euro sign of three bytes. A cut at 8192 would keep only the first byte of
    // the sign, so the whole character goes and 8191 remain, which is still valid UTF-8.
    big["args"]["command"] = std::string(8191, 'x') + "\xE2\x82\xAC";
    EXPECT_EQ(opencode().parse_hook(big)->command->size(), 8191u);
}

TEST(OpenCodeHook, WorkingFolderIdAndTranscript) {
    auto t = hook(R"({"tool":"bash","cwd":"/p","args":{"workdir":"pkg"},"call_id":"call_9","session_id":"ses_1","transcript":"/h/opencode/ses_1.jsonl"})");
    // The workdir of the tool call is taken relative to the cwd of the session.
    EXPECT_EQ(t->cwd, fs::path("/p/pkg"));
    EXPECT_EQ(t->id, "call_9");
    EXPECT_EQ(t->transcript, fs::path("/h/opencode/ses_1.jsonl"));
    EXPECT_FALSE(t->agent);  // no parent anywhere: a top-level session
    // Without a cwd the folder stays relative as given, with no "./" put in front as there is for
    // a filePath.
    EXPECT_EQ(hook(R"({"tool":"bash","args":{"workdir":"pkg"}})")->cwd, fs::path("pkg"));
    EXPECT_EQ(hook(R"({"tool":"bash","cwd":"/p","args":{"workdir":"/abs"}})")->cwd, fs::path("/abs"));
    // An empty cwd is treated as absent, not as an empty path.
    EXPECT_FALSE(hook(R"({"tool":"bash","cwd":"","call_id":""})")->cwd);
}

TEST(OpenCodeHook, SubagentFromPayloadOrSessionLog) {
    struct Case {
        const char* title;
        std::optional<std::string> kind;
    };
    // The kind is the name in "(@name subagent)". In the second row "(@x)" lacks the word subagent
    // and is passed over, so general is found after it. An empty name gives no kind, but the
    // session still counts as an agent.
    const Case titles[] = {
        {"Find the bug (@explore subagent)", "explore"},
        {"a (@x) then (@general subagent)", "general"},
        {"Find the bug (@explore)", std::nullopt},
        {"Nothing (@ subagent)", std::nullopt},
        {"(@ subagent)", std::nullopt},
        {"Plain title", std::nullopt},
    };
    for (const Case& c : titles) {
        SCOPED_TRACE(c.title);
        base::Json p{{"tool", "read"}, {"session_id", "ses_2"}, {"parent_id", "ses_1"}, {"title", c.title}};
        auto t = opencode().parse_hook(p);
        // The agent is the session's own id, ses_2. The parent's id only shows that this is a
        // subagent.
        EXPECT_EQ(t->agent, "ses_2");
        EXPECT_EQ(t->agent_kind, c.kind);
    }

    nbtest::TempDir dir;
    const fs::path log = dir / "ses_2.jsonl";
    // The search has to get past three lines before it finds the parent: an event without one,
    // text that mentions parentID but is not JSON, and an event whose parentID is empty. The last
    // two events end in "\r\n", which must not get in the way.
    write_text(log, "{\"type\":\"message.updated\",\"properties\":{\"info\":{\"id\":\"m\"}}}\n"
                    "not json but parentID\n"
                    "{\"type\":\"session.created\",\"properties\":{\"info\":{\"id\":\"ses_2\",\"parentID\":\"\"}}}\r\n"
                    "{\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"ses_2\",\"parentID\":\"ses_1\",\"title\":\"Look (@explore subagent)\"}}}\r\n");
    // The payload has no parent_id this time, so parent and title have to come from the log named
    // in transcript.
    base::Json p{{"tool", "read"}, {"session_id", "ses_2"}, {"transcript", log.string()}};
    auto t = opencode().parse_hook(p);
    EXPECT_EQ(t->agent, "ses_2");
    EXPECT_EQ(t->agent_kind, "explore");

    // Only the first 256 KiB of the log are searched.
    const fs::path late = dir / "late.jsonl";
    // The spaces alone fill the 262144 bytes that are searched, so the event starts just behind
    // them.
    write_text(late, std::string(256 * 1024, ' ') + "\n" +
                         "{\"type\":\"session.updated\",\"properties\":{\"info\":{\"id\":\"x\",\"parentID\":\"ses_1\"}}}\n");
    p["transcript"] = late.string();
    EXPECT_FALSE(opencode().parse_hook(p)->agent);
    // A log that cannot be read means no agent is known; the trace itself is still returned.
    p["transcript"] = (dir / "missing.jsonl").string();
    EXPECT_FALSE(opencode().parse_hook(p)->agent);
    // A parent without a session id names no agent.
    EXPECT_FALSE(hook(R"({"tool":"read","parent_id":"ses_1"})")->agent);
}

TEST(OpenCodeTranscript, SessionLogLines) {
    Session s = open_session("/h/opencode/ses_1.jsonl");
    ingest(s, R"({"type":"session.updated","properties":{"info":{"id":"ses_1","title":"Port the parser"}}})");
    EXPECT_EQ(s.title, "Port the parser");
    // Only session.updated sets the title again; a session.created that comes after it does not.
    ingest(s, R"({"type":"session.created","properties":{"info":{"id":"ses_1","title":"Other"}}})");
    EXPECT_EQ(s.title, "Port the parser");
    // Times are in milliseconds and cut to whole seconds, not rounded: 1735787045999 becomes
    // 1735787045.
    ingest(s, R"({"type":"message.updated","properties":{"info":{"id":"m1","sessionID":"ses_1","role":"user","time":{"created":1735787045999}}}})");
    const std::string assistant =
        R"({"type":"message.updated","properties":{"info":{"id":"m2","sessionID":"ses_1","role":"assistant","modelID":"claude-sonnet-4",
            "time":{"created":1735787050000,"completed":1735787060500},
            "tokens":{"input":100,"output":40,"reasoning":7,"cache":{"read":300,"write":-1}}}}})";
    ingest(s, assistant);
    // The same line twice, as when an event is repeated. Messages are counted once per id, so
    // responses and tokens must not double.
    ingest(s, assistant);
    EXPECT_EQ(s.prompts, 1u);
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.model, "claude-sonnet-4");
    EXPECT_EQ(s.input_tokens, 100u);
    EXPECT_EQ(s.output_tokens, 40u);
    EXPECT_EQ(s.thinking_tokens, 7u);
    EXPECT_EQ(s.cache_read_tokens, 300u);
    // The log says -1 here. A negative count is taken as 0, as it would turn into a huge number in
    // an unsigned field.
    EXPECT_EQ(s.cache_creation_tokens, 0u);
    EXPECT_EQ(s.first_at, 1735787045);
    // The end comes from the completed time of the assistant message, 1735787060500 cut to
    // seconds, and not from its created time.
    EXPECT_EQ(s.last_at, 1735787060);
    // Times fold even for a message counted before, and for one without an id.
    ingest(s, R"({"type":"message.updated","properties":{"info":{"id":"m2","time":{"completed":1735787999000}}}})");
    ingest(s, R"({"type":"message.updated","properties":{"info":{"role":"user","time":{"created":1735780000000}}}})");
    EXPECT_EQ(s.last_at, 1735787999);
    EXPECT_EQ(s.first_at, 1735780000);
    // The user message without an id moved first_at back but was not counted as a prompt.
    EXPECT_EQ(s.prompts, 1u);
    // An update without a title clears the old one, while an empty title is kept as an empty
    // string. The two are different states of the optional.
    ingest(s, R"({"type":"session.updated","properties":{"info":{"id":"ses_1"}}})");
    EXPECT_FALSE(s.title);
    ingest(s, R"({"type":"session.updated","properties":{"info":{"id":"ses_1","title":""}}})");
    EXPECT_EQ(s.title, "");
    EXPECT_TRUE(s.events.empty());
}

// The plugin run by node as OpenCode would: the hook command gets the payload, and the session
// events land in the hive's logs, which the adapter then reads.
TEST(OpenCodePlugin, RunsUnderNode) {
    nbtest::TempEnv env;
    const fs::path out = env.root() / "payload.json";
    // The space in the folder name shows that the command in the plugin is quoted for the shell.
    const fs::path stub = env.root() / "stub dir/bees";
    // The payload goes to a .tmp file and is then renamed. The driver waits for the final name to
    // appear, so it must not find a file that is only half written.
    write_text(stub, "#!/bin/sh\ncat > " + shell_quote(out.string() + ".tmp") + " && mv " +
                         shell_quote(out.string() + ".tmp") + " " + shell_quote(out.string()) + "\n");
    fs::permissions(stub, fs::perms::owner_all);
    ASSERT_TRUE(opencode().install_hook(stub));

    const fs::path driver = env.root() / "driver.mjs";
    // The driver sends each kind of event the plugin has to sort out: a repeated title, an id with
    // a path in it, a message before, at and after its completion, a type of no interest and an
    // empty event. The call with nulls must not throw, as that would end node with an error. The
    // last loop waits up to 30 seconds (600 times 50 ms) for the hook command to deliver its
    // payload.
    write_text(driver, R"JS(
import { existsSync } from "node:fs";
import { pathToFileURL } from "node:url";
const [plugin, out] = process.argv.slice(2);
const { BeesHive } = await import(pathToFileURL(plugin).href);
const hooks = await BeesHive({ directory: "/proj" });
const ev = (type, info) => hooks.event({ event: { type, properties: { info } } });
await ev("session.created", { id: "ses_child", parentID: "ses_main", title: "Dig (@explore subagent)" });
await ev("session.updated", { id: "ses_child", parentID: "ses_main", title: "Dig (@explore subagent)" });
await ev("session.created", { id: "../escape", title: "x" });
await ev("message.updated", { id: "m1", sessionID: "ses_child", role: "assistant", time: { created: 1000 } });
await ev("message.updated", { id: "m1", sessionID: "ses_child", role: "assistant", modelID: "k2", time: { created: 1000, completed: 2000 }, tokens: { input: 5, output: 6 } });
await ev("message.updated", { id: "m1", sessionID: "ses_child", role: "assistant", time: { created: 1000, completed: 2000 } });
await ev("message.updated", { id: "m2", sessionID: "ses_child", role: "user", time: { created: 900 } });
await ev("tui.toast", { id: "t" });
await hooks.event({});
await hooks["tool.execute.before"]({ tool: "read", sessionID: "ses_child", callID: "call_7" },
                                   { args: { filePath: "src/a.ts", content: "big", oldString: "o", newString: "n", offset: 3 } });
await hooks["tool.execute.before"](null, null);
for (let i = 0; i < 600 && !existsSync(out); i++) await new Promise((r) => setTimeout(r, 50));
)JS");
    // The plugin only provides its hooks when BEES_HIVE names a hive; its session logs go below
    // that folder.
    nbtest::ScopedEnv hive_var("BEES_HIVE", env.hive().string());
    ASSERT_EQ(run("timeout 120 node " + shell_quote(driver.string()) + " " + shell_quote(opencode_plugin_path().string()) + " " +
                  shell_quote(out.string())),
              0);
    ASSERT_TRUE(fs::exists(out));

    base::Json payload = base::Json::parse(read_text(out));
    // Of the five arguments only filePath and offset arrive. content, oldString and newString are
    // left out, so file text does not travel through the hook. Parent and title were not part of
    // the tool call; the plugin remembers them from the session events.
    base::Json expected = base::Json::parse(R"J({"tool":"read","args":{"filePath":"src/a.ts","offset":3},"cwd":"/proj",
        "session_id":"ses_child","call_id":"call_7","transcript":"","parent_id":"ses_main",
        "title":"Dig (@explore subagent)"})J");
    // Filled in afterwards because the temporary folder differs from run to run.
    expected["transcript"] = (env.hive() / "opencode/ses_child.jsonl").string();
    EXPECT_EQ(payload, expected);
    auto t = opencode().parse_hook(payload);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tool, "Read");
    EXPECT_EQ(t->path, fs::path("/proj/src/a.ts"));
    EXPECT_EQ(t->agent, "ses_child");
    EXPECT_EQ(t->agent_kind, "explore");
    EXPECT_EQ(t->id, "call_7");

    // One session event (the repeat has the same title), the completed message once, the prompt.
    const std::string log = read_text(env.hive() / "opencode/ses_child.jsonl");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << log;
    Session s = open_session(env.hive() / "opencode/ses_child.jsonl");
    for (const auto& l : lines) ingest(s, l);
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.prompts, 1u);
    EXPECT_EQ(s.model, "k2");
    // The tokens come from the first completed event of m1. The event before it was not complete,
    // and the one after it, without model or tokens, was not logged again.
    EXPECT_EQ(s.input_tokens, 5u);
    // Joined to the opencode folder, the id "../escape" would name exactly this file one level up.
    EXPECT_FALSE(fs::exists(env.hive() / "escape.jsonl"));
    // Just the log of ses_child, so the refused id was not stored under some other name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(env.hive() / "opencode"), fs::directory_iterator()), 1);
}

TEST(OpenCodePlugin, DoesNothingOutsideAHive) {
    nbtest::TempEnv env;
    // The command points to a program that does not exist, which does not matter because it is not
    // meant to be run.
    ASSERT_TRUE(opencode().install_hook("/nonexistent/bees"));
    const fs::path driver = env.root() / "driver.mjs";
    write_text(driver, R"JS(
import { pathToFileURL } from "node:url";
const { BeesHive } = await import(pathToFileURL(process.argv[2]).href);
const hooks = await BeesHive({ directory: "/proj" });
if (Object.keys(hooks).length !== 0) process.exit(3);
)JS");
    // An empty value counts as no hive. The plugin then returns an object without hooks; if there
    // were any, the driver would exit with 3 and the check below would fail.
    nbtest::ScopedEnv hive_var("BEES_HIVE", "");
    EXPECT_EQ(run("timeout 120 node " + shell_quote(driver.string()) + " " + shell_quote(opencode_plugin_path().string())), 0);
}
