/*
 * Tests how the gateway records a running instance and how it judges the route it serves. A Route,
 * written out by hand or copied from a provider, is put into a State with port, pid and token; the
 * state is turned into text, stored in a directory, read back and finally cleared by the pid that
 * owns it. The tests pin down the exact text, which damaged or odd files are refused, the file
 * modes and what concurrent writers may leave behind. The rest checks launch tokens, the
 * recognition of providers by host, id or model name, and the choice of the effort value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "gateway/request.hpp"
#include "gateway/route.hpp"
#include "gateway/tests/support/temp_dir.hpp"
#include "base/fs.hpp"

using namespace gateway;
namespace fs = std::filesystem;

namespace {

// Sets every optional field, so the round trip covers real values where the bare route covers
// nulls. The trailing slash of the base URL has to survive it too.
Route full_route() {
    return Route{"deepseek", hive::Wire::OpenaiChat, "https://api.deepseek.com/", "deepseek-chat", "deepseek-small", "high", 32000};
}

// The pid 777 matters beyond the round trip: it appears in the temporary file's name and decides
// whether clear_state may delete the file.
State sample_state(Route route = full_route()) { return State{4321, 777, std::string(64, 'a'), std::move(route)}; }

// The mask removes the file type bits, without which a directory would never equal 0700. A failed
// stat leaves the zeroed struct, so the result is 0 and the caller's check fails too.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

}  // namespace

// The text is compared whole: key order, two-space indent, unset fields written as null and not
// left out, and no newline at the end.
TEST(StateFile, PrettyFormatWithNulls) {
    Route bare{"p", hive::Wire::Anthropic, "http://h", "m", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(state_to_text(State{1, 2, "t", bare}),
              "{\n"
              "  \"port\": 1,\n"
              "  \"pid\": 2,\n"
              "  \"token\": \"t\",\n"
              "  \"route\": {\n"
              "    \"provider\": \"p\",\n"
              "    \"wire\": \"anthropic\",\n"
              "    \"base_url\": \"http://h\",\n"
              "    \"model\": \"m\",\n"
              "    \"small_model\": null,\n"
              "    \"effort\": null,\n"
              "    \"max_output\": null\n"
              "  }\n"
              "}");
    EXPECT_EQ(state_from_text(state_to_text(State{1, 2, "t", bare})), (State{1, 2, "t", bare}));
    EXPECT_EQ(state_from_text(state_to_text(sample_state())), sample_state());
}

TEST(StateFile, ReaderAcceptsAndRejects) {
    // Holds the last required route members; each case adds the closing braces itself, so it can
    // put other fields in front.
    const std::string route_tail = R"("base_url":"b","model":"m")";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // Unknown keys, any key order and outer white space are accepted, and an optional field may be
    // missing. Numbers must fit exactly: 65536 is one above the largest 16-bit port, and -2 or 2.5
    // is refused, not wrapped or rounded. A repeated key or a second value after the object also
    // makes the file unreadable.
    std::vector<Case> cases = {
        {"keys in another order with extras, small_model missing",
         R"({"route":{"model":"m","wire":"openai_responses","provider":"p","base_url":"b","x":1},"token":"t","pid":2,"port":1,"extra":[]})",
         true},
        {"white space around", " \n{\"port\":1,\"pid\":2,\"token\":\"t\",\"route\":{\"provider\":\"p\",\"wire\":\"anthropic\"," + route_tail + "}}\n ",
         true},
        {"max_output 0", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic","max_output":0,)" + route_tail + "}}", true},
        {"port 65536", R"({"port":65536,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic",)" + route_tail + "}}", false},
        {"negative pid", R"({"port":1,"pid":-2,"token":"t","route":{"provider":"p","wire":"anthropic",)" + route_tail + "}}", false},
        {"fractional pid", R"({"port":1,"pid":2.5,"token":"t","route":{"provider":"p","wire":"anthropic",)" + route_tail + "}}", false},
        {"unknown wire", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"openai",)" + route_tail + "}}", false},
        {"duplicate key", R"({"port":1,"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic",)" + route_tail + "}}", false},
        {"second value", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic",)" + route_tail + "}} {}", false},
        {"missing token", R"({"port":1,"pid":2,"route":{"provider":"p","wire":"anthropic",)" + route_tail + "}}", false},
        {"route without model", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic","base_url":"b"}})", false},
        {"effort of the wrong type", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic","effort":3,)" + route_tail + "}}", false},
        {"negative max_output", R"({"port":1,"pid":2,"token":"t","route":{"provider":"p","wire":"anthropic","max_output":-1,)" + route_tail + "}}", false},
        {"torn file", R"({"port":1,"pid":2,"tok)", false},
        {"empty", "", false},
    };
    for (auto& c : cases) EXPECT_EQ(state_from_text(c.text).has_value(), c.readable) << c.name;
    // Refers to the "max_output 0" row by position, so new rows must go below it.
    auto zero = state_from_text(cases[2].text);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->route.max_output, std::optional<std::uint64_t>(0));
    // Zero is a set value and must not be confused with an absent one.
    EXPECT_NE(zero->route, (Route{"p", hive::Wire::Anthropic, "b", "m", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(StateFile, WriteReadClearWithModes) {
    TempDir tmp;
    fs::path dir = tmp.path() / "home" / "gateway";
    // Neither level of the path has been made by the test, so write_state must create both.
    ASSERT_TRUE(write_state(dir, sample_state()));
    // The file holds the launch token, so only its owner may read it or enter the directory.
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
    EXPECT_FALSE(fs::exists(dir / ".state.777.tmp"));
    EXPECT_EQ(read_state(dir), sample_state());

    // Only the pid recorded in the file may remove it, so a gateway that is shutting down cannot
    // delete the entry of another one.
    clear_state(dir, 778);  // another gateway's file stays
    EXPECT_TRUE(fs::exists(dir / "state.json"));
    clear_state(dir, 777);
    EXPECT_FALSE(fs::exists(dir / "state.json"));
    clear_state(dir, 777);  // nothing there: nothing happens
    EXPECT_FALSE(read_state(dir));
}

// Each writer stores its pid as the port too, so a file mixed from two writers would show as port
// != pid. The pids differ because the temporary file's name contains them.
TEST(StateFile, ConcurrentWritersLeaveOneCompleteFile) {
    TempDir tmp;
    fs::path dir = tmp.path() / "gateway";
    std::vector<std::thread> writers;
    for (std::uint32_t pid = 1; pid <= 8; ++pid) {
        writers.emplace_back([&, pid] {
            for (int i = 0; i < 50; ++i) ASSERT_TRUE(write_state(dir, State{static_cast<std::uint16_t>(pid), pid, "t", full_route()}));
        });
    }
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            // Before the first write there is no file, so existence is checked first. Nothing here
            // deletes it, so once it exists every read must succeed.
            if (fs::exists(dir / "state.json") && !read_state(dir)) torn = true;
        }
    });
    for (auto& w : writers) w.join();
    reader.join();
    EXPECT_FALSE(torn);
    auto last = read_state(dir);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->port, last->pid);
    // Just state.json may remain; a leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Upper-case digits are refused as well: 64 lower-case hex digits, which can hold 256 bits.
TEST(LaunchToken, SixtyFourLowerHex) {
    for (int i = 0; i < 200; ++i) {
        std::string t = new_launch_token();
        ASSERT_EQ(t.size(), 64u);
        for (char c : t) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << t;
    }
    EXPECT_NE(new_launch_token(), new_launch_token());
}

// The provider's second string and its flag have no place in a Route and are dropped. The display
// names differ from the spelling in the state file, such as "anthropic", so one cannot stand in
// for the other.
TEST(Route, FromProviderCopiesGatewayFields) {
    hive::Provider p{"zai", "Z.ai", hive::Wire::Anthropic, "https://x/api", "glm", "glm-small", true, std::nullopt, 5};
    EXPECT_EQ(route_from_provider(p), (Route{"zai", hive::Wire::Anthropic, "https://x/api", "glm", "glm-small", std::nullopt, 5}));
    EXPECT_EQ(wire_display_name(hive::Wire::OpenaiChat), "OpenaiChat");
    EXPECT_EQ(wire_display_name(hive::Wire::OpenaiResponses), "OpenaiResponses");
    EXPECT_EQ(wire_display_name(hive::Wire::Anthropic), "Anthropic");
}

TEST(ProviderTests, HostsAndNames) {
    auto route = [](std::string base, std::string id = "custom") {
        return Route{std::move(id), hive::Wire::OpenaiChat, std::move(base), "m", {}, {}, {}};
    };
    struct HostCase {
        const char* base;
        const char* host;
    };
    for (auto c : std::vector<HostCase>{{"https://user:pw@API.Example.COM:8443/v1?x#y", "api.example.com"},
                                        {"api.example.com/v1", "api.example.com"},
                                        {"", ""},
                                        {"http://a@b@c.d/x", "c.d"}}) {
        EXPECT_EQ(base_url_host(route(c.base)), c.host) << c.base;
    }
    EXPECT_TRUE(is_openai_host(route("https://api.openai.com/v1")));
    EXPECT_TRUE(is_openai_host(route("https://myres.openai.azure.com/openai")));
    // The Azure host needs a resource name in front; the bare domain does not match.
    EXPECT_FALSE(is_openai_host(route("https://openai.azure.com/")));
    // Either the model name, in any case, or the host is enough.
    EXPECT_TRUE(is_deepseek(route("https://example.com"), "DeepSeek-V3"));
    EXPECT_TRUE(is_deepseek(route("https://api.deepseek.com"), "other"));
    EXPECT_FALSE(is_deepseek(route("https://example.com"), "gpt"));
    EXPECT_TRUE(is_kimi(route("https://own.host", "moonshot-cn")));
    // The provider id is no match here, while the next line passes with the same id because of its
    // host.
    EXPECT_FALSE(is_kimi(route("https://own.host", "Kimi")));
    EXPECT_TRUE(is_kimi(route("https://api.moonshot.ai/v1", "Kimi")));
    EXPECT_TRUE(is_minimax(route("https://api.minimax.io/v1")));
    EXPECT_TRUE(is_minimax(route("https://evilminimax.io/v1")));
    EXPECT_FALSE(is_minimax(route("https://minimax.io.example/v1")));
    EXPECT_TRUE(is_xai_host(route("https://api.x.ai/v1")));
}

TEST(ProviderTests, PickEffort) {
    struct Case {
        std::optional<std::string> route_effort;
        std::optional<std::string> request_effort;
        std::optional<std::string> want;
    };
    // The route's effort comes first, trimmed but otherwise unchanged, so " xhigh " gives xhigh
    // and Custom stays as it is. A blank one counts as unset. Only then is the request's value
    // used, with max and xhigh lowered to high.
    std::vector<Case> cases = {
        {" xhigh ", "low", "xhigh"}, {std::nullopt, "max", "high"}, {std::nullopt, "xhigh", "high"},
        {"   ", "medium", "medium"}, {std::nullopt, std::nullopt, std::nullopt}, {"Custom", std::nullopt, "Custom"},
    };
    for (auto& c : cases) {
        Route r{"p", hive::Wire::OpenaiResponses, "b", "m", {}, c.route_effort, {}};
        MessagesRequest req;
        req.effort = c.request_effort;
        EXPECT_EQ(pick_effort(r, req), c.want);
    }
}
