// The profile modal in the real nuvrin_bees under the test's display: signed in through the fake
// auth service, a ledger of earlier days in the temp HOME, and a terminal whose shell plays the
// agent (it appends a transcript and names it to `bees hook --cli claude`). Opened from the user
// menu, it shows the account figures, the session's ten figures and the chart; the three modes
// switch with a fade and the tooltip follows the pointer. The program keeps what the modal
// shows in a file, and the script waits on that file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/launch/tests/support/sign_in_program.hpp"
#include "account/usage.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::missed;
using launchtest::shell_quote;

class ProfileProgram : public launchtest::SignInProgramFixture {
protected:
    void SetUp() override {
        more_elements = {"user-menu:1", "activity-chart", "activity-mode:0", "activity-mode:1", "activity-mode:2"};
        SignInProgramFixture::SetUp();
        if (IsSkipped()) return;
        // Earlier days in the machine's ledger, with the ids that counted them.
        fs::create_directories(account_dir());
        {
            account::UsageStore store = account::load_ledger(account_dir());
            store.ledger.days["2026-12-01"] = account::Day{1000, 2000, 300, 40000, 5};
            store.ledger.days["2026-12-02"] = account::Day{500, 700, 0, 9000, 2};
            store.ledger.longest = 3'725'000;
            const std::uint64_t ids[] = {7, 8};
            account::save_ledger(store, ids);
        }
        // The terminal's shell plays the agent once, then waits.
        const fs::path project = env.root() / "proj";
        fs::create_directories(project);
        const fs::path agent = env.root() / "agent.sh";
        const std::string transcript = (env.home() / ".claude" / "projects" / "-proj" / "live.jsonl").string();
        auto reply = [](const char* id, int in, int out, int read, int write) {
            return std::string(R"({"type":"assistant","timestamp":"'$now'","message":{"id":")") + id +
                   R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":)" +
                   std::to_string(out) + R"(,"cache_read_input_tokens":)" + std::to_string(read) +
                   R"(,"cache_creation_input_tokens":)" + std::to_string(write) + R"(},"content":[{"type":"text","text":"ok"}]}})";
        };
        auto hook = [&](const char* tool, const char* file, const char* id) {
            return std::string("echo '{\"session_id\":\"s1\",\"transcript_path\":\"") + transcript +
                   "\",\"cwd\":\"'$PWD'\",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"" + tool +
                   "\",\"tool_input\":{\"file_path\":\"'$PWD'/" + file + "\"},\"tool_use_id\":\"" + id + "\"}' | " +
                   shell_quote(NB_BIN_DIR "/bees") + " hook --cli claude\n";
        };
        nbtest::write_text(agent, "#!/bin/sh\nT=" + shell_quote(transcript) + "\nmkdir -p \"$(dirname \"$T\")\"\n"
                                  "now=$(date -u +%Y-%m-%dT%H:%M:%SZ)\n"
                                  "echo '{\"type\":\"user\",\"timestamp\":\"'$now'\",\"message\":{\"role\":\"user\",\"content\":\"Tidy the importer\"}}' >> \"$T\"\n"
                                  "echo '" + reply("m1", 1200, 800, 24000, 6000) + "' >> \"$T\"\n"
                                  "echo '" + reply("m2", 300, 2400, 41000, 1200) + "' >> \"$T\"\n" +
                                  hook("Read", "a.py", "t1") + hook("Edit", "b.py", "t2") + "exec sleep 600\n");
        ::chmod(agent.c_str(), 0755);
        nbtest::write_text(env.bees_home() / "settings.json",
                           "{\"terminal\": {\"shell\": {\"program\": " + base::to_json(base::Json(agent.string())) + "}}}\n");
        shell::State s;
        shell::ProjectState p;
        p.root = project.string();
        p.panes = {"proj-1-1"};
        p.next = 1;
        s.projects = {p};
        fs::create_directories(hive::state_path().parent_path());
        nbtest::write_text(hive::state_path(), *shell::state_text(s));
    }
    base::Json saved(const char* name) const {
        auto j = base::parse_json(nbtest::read_text(env.root() / name));
        return j ? *j : base::Json();
    }
};

TEST_F(ProfileProgram, OpensFromTheMenuSwitchesModesAndFollowsThePointer) {
    ASSERT_FALSE(display.name().empty()) << display.log();
    const std::string P = shell_quote(profile_file().string());
    const std::string R = shell_quote(env.root().string());
    // q EXPR: whether the modal's report `j` satisfies EXPR; keep NAME: a copy of the report;
    // chart: the chart's place in cx, cy, cw, ch.
    const std::string tools =
        "q() { python3 -c 'import json,sys; j=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' " + P +
        " \"$1\" 2>/dev/null; }; "
        "keep() { cp " + P + " " + R + "/$1.json; }; "
        "chart() { set -- $(grep -m1 '^activity-chart ' \"$elements\" 2>/dev/null); [ $# -eq 5 ] || return 1; "
        "cx=$2; cy=$3; cw=$4; ch=$5; }; "
        "point() { timeout 10 xdotool mousemove --window $w $1 $2 2>/dev/null; }; "
        // After a switch: the chart back at full opacity, and whether a frame drew it fainter.
        "faded() { wait_for 'q \"j[\\\"chart_opacity\\\"] == 1\"' && q 'j[\"faintest_since_mode\"] < 1' && echo yes || "
        "{ echo no; cat " + P + "; }; }; ";
    const std::string steps =
        tools + sign_in_steps() + "click_on user-button; click_on user-menu:1; "
        "wait_for 'q \"j[\\\"open\\\"] and len(j[\\\"session\\\"]) == 10\"' || echo noprofile; keep open; "
        // A window tall enough for the whole body in the modal.
        "timeout 10 xdotool windowsize $w 1500 1160 2>/dev/null; "
        "wait_for 'chart && [ $ch -ge 140 ]' || echo noroom; "
        "point $((cx + cw / 2)) $((cy + 8)); "
        "wait_for 'q \"len(j[\\\"tooltip\\\"]) == 2\"' || echo notip1; keep tip1; "
        "h1=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"hovered\"])' " + P + "); "
        "point $((cx + cw - 12)) $((cy + 8)); "
        "wait_for \"q 'len(j[\\\"tooltip\\\"]) == 2 and j[\\\"hovered\\\"] != $h1'\" || echo notip2; keep tip2; "
        "click_on activity-mode:1; wait_for 'q \"j[\\\"mode\\\"] == 1\"' || echo noweekly; echo fade1=$(faded); keep weekly; "
        "click_on activity-mode:2; wait_for 'q \"j[\\\"mode\\\"] == 2\"' || echo nocumulative; echo fade2=$(faded); "
        "point $((cx + cw / 2)) $((cy + 40)); "
        "wait_for 'q \"len(j[\\\"tooltip\\\"]) == 2\"' || echo notip3; keep total; "
        "click_on activity-mode:0; wait_for 'q \"j[\\\"mode\\\"] == 0\"' || echo nodaily; echo fade3=$(faded); ";
    const std::string out = run_script(program_run(1, "account-log-in", steps), false);
    EXPECT_EQ(missed(out), "") << out;
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;

    const base::Json open = saved("open.json");
    ASSERT_TRUE(open.is_object()) << out;
    // The account row: five figures from the ledger and the fixture's transcripts.
    ASSERT_EQ(open["account"].size(), 5u) << open.dump();
    EXPECT_EQ(open["account"][2]["value"], "1h 2m") << open.dump();  // the ledger's longest task
    for (const auto& f : open["account"]) EXPECT_NE(f["value"], "\u2014") << open.dump();
    // The session card: ten figures of the transcript the agent named.
    ASSERT_EQ(open["session"].size(), 10u) << open.dump();
    std::string session;
    for (const auto& f : open["session"]) session += f["label"].get<std::string>() + "=" + f["value"].get<std::string>() + ";";
    EXPECT_EQ(session,
              "Prompts=1;Replies=2;Input=1.5K;Output=3.2K;Cache read=65K;Cache write=7.2K;Cache hit=88%;Duration=0s;"
              "Bees landed=\u2014;Files edited=1 of 2;");
    // The tooltip followed the pointer to another day.
    const base::Json t1 = saved("tip1.json"), t2 = saved("tip2.json");
    EXPECT_NE(t1["hovered"], t2["hovered"]);
    EXPECT_NE(t1["tooltip"][0], t2["tooltip"][0]);
    EXPECT_TRUE(saved("weekly.json")["tooltip"].empty()) << "the pointer rests on the mode switch";
    EXPECT_EQ(saved("total.json")["mode"], 2);
    // Each switch fades the chart in: seen fainter, then at full opacity.
    for (const char* fade : {"fade1=yes", "fade2=yes", "fade3=yes"}) EXPECT_NE(out.find(fade), std::string::npos) << fade << "\n" << out;
}

}  // namespace
