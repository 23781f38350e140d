// Parse + translate a generated Claude Code-sized request (about 300 KB, 100 messages, 20 tools)
// to each OpenAI wire, against parsing the same JSON alone. Reports allocations per request.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/support/allocations.hpp"
#include "gateway/chat_request.hpp"
#include "gateway/responses_request.hpp"

namespace {

using base::Json;

// Repeatable text of at least n bytes. Whole words are added until n is reached, so the result can
// run over by up to 11 bytes. The step of 7 shares no factor with 10, so all ten words appear
// before the sequence repeats; seed 1 starts with the indexes 1, 8, 5, 2, 9. Seeds that are equal
// modulo 10 give the same text.
std::string filler(std::size_t n, int seed) {
    std::string s;
    s.reserve(n);
    // Several words hold a newline, which JSON must escape, so both the parser and the writer meet
    // escapes throughout the body.
    static const char* words[] = {"const ", "auto ", "return ", "value", " = ", "std::string ", "if (", ") {\n", "}\n", "// note\n"};
    for (std::size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + static_cast<std::size_t>(seed)) % 10];
    return s;
}

std::string make_request() {
    Json req = Json::object();
    req["model"] = "claude-sonnet-4-5";
    req["max_tokens"] = 32000;
    req["stream"] = true;
    req["system"] = Json::array({Json::object({{"type", "text"}, {"text", filler(12000, 1)}}),
                                 Json::object({{"type", "text"}, {"text", filler(2000, 2)}, {"cache_control", {{"type", "ephemeral"}}}})});
    req["thinking"] = {{"type", "enabled"}, {"budget_tokens", 10000}};
    Json tools = Json::array();
    for (int t = 0; t < 20; ++t) {
        Json props = Json::object();
        for (int p = 0; p < 6; ++p) {
            Json prop = {{"type", "string"}, {"description", filler(120, t + p)}};
            // Two of the six parameters differ from a plain described string: param_2 is an enum
            // without a "type", and param_3 has a pattern with a backslash. The schema part of the
            // translation thus sees more than one shape.
            if (p == 2) prop = {{"enum", {"a", "b", "c"}}, {"description", "mode"}};
            if (p == 3) prop = {{"type", "string"}, {"pattern", "^[^\\0]+$"}};
            props["param_" + std::to_string(p)] = prop;
        }
        tools.push_back({{"name", "Tool" + std::to_string(t)},
                         {"description", filler(1500, t)},
                         {"input_schema", {{"type", "object"}, {"properties", props}, {"required", {"param_0"}}}}});
    }
    req["tools"] = tools;
    Json messages = Json::array();
    // The opening user message is followed by 49 pairs of assistant and user, so the roles
    // strictly alternate: 1 + 2 × 49 = 99 entries.
    messages.push_back({{"role", "user"}, {"content", filler(800, 3)}});
    for (int m = 0; m < 49; ++m) {
        // Every third id carries a dot (toolu_0.x, toolu_1, toolu_2, toolu_3.x), a character
        // outside letters, digits, underscore and hyphen. The tool_result below must use the same
        // string, or the call and its result no longer pair up.
        std::string id = "toolu_" + std::to_string(m) + (m % 3 == 0 ? ".x" : "");
        Json assistant = Json::array();
        // Thinking blocks come in the turns 0, 4, ... 48, which is 13 of the 49.
        if (m % 4 == 0) assistant.push_back({{"type", "thinking"}, {"thinking", filler(300, m)}, {"signature", "EqQBCkYIBxgCKkD"}});
        assistant.push_back({{"type", "text"}, {"text", filler(200, m)}});
        // The modulo keeps the name within the 20 declared tools: turn 48 calls Tool8.
        assistant.push_back({{"type", "tool_use"}, {"id", id}, {"name", "Tool" + std::to_string(m % 20)},
                             {"input", {{"param_0", "/w/repo/src/file" + std::to_string(m) + ".cpp"}, {"param_1", filler(150, m)}}}});
        messages.push_back({{"role", "assistant"}, {"content", assistant}});
        // The results make up most of the body: 49 × 4,000 bytes is about 196 KB before escaping.
        Json result = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", filler(4000, m)}};
        messages.push_back({{"role", "user"}, {"content", Json::array({result})}});
    }
    req["messages"] = messages;
    return base::to_json(req);
}

// Built on the first call and then shared, so all benchmarks read the same bytes and report() can
// take its size from here.
const std::string& body() {
    static const std::string b = make_request();
    return b;
}

gateway::Route route_for(const char* base_url) {
    gateway::Route r;
    r.provider = "bench";
    r.base_url = base_url;
    r.model = "m";
    return r;
}

// Call it after the timing loop, with the allocations counted over the whole loop: 5,000
// allocations in 10 iterations show as 500 per request. Throughput is based on the size of the
// input body even where the loop does no parsing, so the MB/s figures of all the benchmarks share
// one scale.
void report(benchmark::State& state, std::uint64_t allocs) {
    state.counters["allocs/req"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
    state.counters["body_KB"] = static_cast<double>(body().size()) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void BM_ParseJsonOnly(benchmark::State& state) {
    std::uint64_t before = benchsupport::allocations.load();
    for (auto _ : state) {
        auto doc = base::parse_json(body());
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(doc);
    }
    report(state, benchsupport::allocations.load() - before);
}

void BM_ParseRequest(benchmark::State& state) {
    std::uint64_t before = benchsupport::allocations.load();
    for (auto _ : state) {
        auto req = gateway::parse_messages_request(body());
        benchmark::DoNotOptimize(req);
    }
    report(state, benchsupport::allocations.load() - before);
}

// The full path from request text to outgoing text. `chat` picks the wire, while base_url and
// model let a capture stand for a particular provider. The route is built before the counter is
// read, so its strings are not counted.
void BM_ParseTranslateWrite(benchmark::State& state, bool chat, const char* base_url, const char* model) {
    gateway::Route route = route_for(base_url);
    std::uint64_t before = benchsupport::allocations.load();
    for (auto _ : state) {
        auto req = gateway::parse_messages_request(body());
        Json out = chat ? gateway::to_chat_request(*req, route, model) : gateway::to_responses_request(*req, route, model);
        // Serialising is inside the loop, and the parsed request, the translated JSON and the text
        // are all destroyed in each iteration, so their release is timed too.
        std::string text = base::to_json(out);
        benchmark::DoNotOptimize(text);
    }
    report(state, benchsupport::allocations.load() - before);
}

void BM_TranslateOnly(benchmark::State& state, bool chat, const char* base_url, const char* model) {
    gateway::Route route = route_for(base_url);
    // Parsed once, before the counter is read, so neither its time nor its allocations enter the
    // result. Each iteration then translates this same request.
    auto req = gateway::parse_messages_request(body());
    std::uint64_t before = benchsupport::allocations.load();
    for (auto _ : state) {
        Json out = chat ? gateway::to_chat_request(*req, route, model) : gateway::to_responses_request(*req, route, model);
        benchmark::DoNotOptimize(out);
    }
    report(state, benchsupport::allocations.load() - before);
}

// The baseline: the distance between this and the benchmarks below is the cost of what they add to
// plain JSON parsing.
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TranslateOnly, chat, true, "https://h.example", "qwen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TranslateOnly, responses, false, "https://h.example", "qwen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseTranslateWrite, chat, true, "https://h.example", "qwen")->Unit(benchmark::kMicrosecond);
// The second macro argument becomes the suffix of the reported name, here
// BM_ParseTranslateWrite/chat_deepseek; the rest are passed to the function. Host and model vary
// between the captures while the input body stays the same.
BENCHMARK_CAPTURE(BM_ParseTranslateWrite, chat_deepseek, true, "https://api.deepseek.com", "deepseek-chat")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseTranslateWrite, chat_kimi, true, "https://api.moonshot.ai/v1", "kimi-k2.5")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseTranslateWrite, responses, false, "https://h.example", "qwen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseTranslateWrite, responses_openai, false, "https://api.openai.com/v1", "gpt-5")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
