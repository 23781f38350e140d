#pragma once
// Our tree-sitter highlight driver. A configuration is one compiled query (injections, locals and
// highlights, in that order) over one grammar, with every capture resolved to a recognised name.
// A run parses a text, finds injected languages layer by layer, tracks local scopes, and streams
// properly nested events: source ranges, highlight starts (by recognised-name index) and ends.
// Configurations are read-only once made and shared between threads; each run owns its parser
// and cursors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "syntax/budget.hpp"

struct TSLanguage;

namespace syntax::driver {

struct Config;
struct ConfigDeleter {
    void operator()(Config* c) const;
};
using ConfigPtr = std::unique_ptr<Config, ConfigDeleter>;

// The text of the one query a configuration compiles: the three texts joined by newlines.
std::string query_source(std::string_view highlights, std::string_view injections, std::string_view locals);

// Compiles `injections`, `locals` and `highlights` as one query; fails with the query's error.
base::Result<ConfigPtr> make_config(const TSLanguage* language, std::string name,
                                    std::string_view highlights, std::string_view injections,
                                    std::string_view locals);

// Resolves every capture of the query to one of `recognised` (kept by index), by the rule of
// `resolve_capture_name`.
void configure(Config& config, std::span<const std::string_view> recognised);

// The recognised name that best fits `capture`: each of the name's "."-parts must be among the
// capture's parts; the name with most parts wins, then the earlier one.
std::optional<std::uint16_t> resolve_capture_name(std::string_view capture,
                                                  std::span<const std::string_view> recognised);

const std::string& config_name(const Config& config);
// Every capture name of the query with the index it resolved to, in capture id order.
std::vector<std::pair<std::string, std::optional<std::uint16_t>>> config_captures(const Config& config);

struct Event {
    enum Kind : std::uint8_t { Source, Start, End };
    Kind kind;
    std::uint16_t index = 0;   // Start: the recognised name
    std::uint32_t start = 0;   // Source: [start, end)
    std::uint32_t end = 0;
};

using CancelFlag = std::atomic<std::size_t>;
// Given an injection's language name, the configuration to highlight it with, or none.
using InjectionLookup = std::function<const Config*(std::string_view)>;
using EventSink = std::function<void(const Event&)>;

// Limits that keep a crafted text from growing time or memory without bound.
inline constexpr int kMaxLayerDepth = 8;
inline constexpr std::uint32_t kMatchLimit = 256;

// Runs over `text`, handing events to `sink` in order. Fails when cancelled (a non-zero flag), past
// the budget (both checked while parsing, while querying and between events), or when the text
// cannot be parsed; the events sent so far are then meaningless.
base::Result<void> run(const Config& config, std::string_view text, const CancelFlag* cancel,
                       const InjectionLookup& lookup, const EventSink& sink, Budget budget = Budget::none());

// The same over one parse, in two passes: first the queries over the bytes [first_start,
// first_end) alone, whose events go to `first_sink`, then `first_done`, then the whole text's
// events to `sink`; a reader shows the screen it opens on before the rest is done. Fails as `run`
// does, at either pass.
base::Result<void> run_range_first(const Config& config, std::string_view text, const CancelFlag* cancel,
                                   const InjectionLookup& lookup, std::uint32_t first_start, std::uint32_t first_end,
                                   const EventSink& first_sink, const std::function<void()>& first_done, const EventSink& sink,
                                   Budget budget = Budget::none());

// Runs `job` (freeing what a cancelled call leaves behind) on a background thread, so the caller
// returns at once.
void free_later(std::move_only_function<void()> job);

// How a run went, for tests and benchmarks: whether any cursor hit the match limit, whether the
// run gave up at its budget.
struct RunStats {
    std::size_t layers = 0;
    double parse_seconds = 0;           // every layer's parse, timed only when stats are asked for
    double injected_parse_seconds = 0;  // of which the injected layers
    bool exceeded_match_limit = false;
    bool over_budget = false;
};
base::Result<void> run(const Config& config, std::string_view text, const CancelFlag* cancel,
                       const InjectionLookup& lookup, const EventSink& sink, RunStats* stats,
                       Budget budget = Budget::none());

}  // namespace syntax::driver
