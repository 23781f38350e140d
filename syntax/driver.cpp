/*
 * Runs tree-sitter queries over a text and turns their captures into a nested stream of source,
 * start and end events. A config joins injection, locals and highlights patterns into one query,
 * and must be configured with the recognised names before a run yields highlights. A run holds one
 * layer per parsed region; its loop takes the layer whose pending capture starts first, closes
 * highlights that end by then, and handles the capture, which may add layers. Events reach the
 * sink as they arise, so a failed run may have delivered some. Loop, parser and cursors share one
 * stop state.
 */
#include "syntax/driver.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>
#include <tree_sitter/api.h>

namespace syntax::driver {

namespace {

// Stands for a capture the query lacks, and for an end without limit in ranges and scopes. The run
// functions refuse texts this long or longer, so no real offset equals it.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// One condition on the text of a captured node. `kind` decides which operand counts: `value` for
// Eq, `other` for EqCapture, `re` for Match, `values` for AnyOf. `negate` turns the verdict round.
struct Predicate {
    enum Kind { Eq, EqCapture, Match, AnyOf } kind;
    bool negate = false;
    std::uint32_t capture = 0;
    std::uint32_t other = 0;
    std::string value;
    std::vector<std::string> values;
    std::unique_ptr<RE2> re;
};

// What a query's predicates and `set!` directives say about one pattern, held at the pattern's
// index in that query. The defaults apply where the query is silent, so a locals scope inherits
// unless told otherwise.
struct Pattern {
    std::vector<Predicate> predicates;
    std::optional<std::string> injection_language;
    bool combined = false;
    bool include_children = false;
    bool not_local = false;
    bool scope_inherits = true;
};

// The view points into memory the query owns, so it must not outlive the query; the callers that
// keep a string copy it.
std::string_view string_value(const TSQuery* q, std::uint32_t id) {
    std::uint32_t len = 0;
    const char* s = ts_query_string_value_for_id(q, id, &len);
    return {s, len};
}

std::string_view capture_name(const TSQuery* q, std::uint32_t id) {
    std::uint32_t len = 0;
    const char* s = ts_query_capture_name_for_id(q, id, &len);
    return {s, len};
}

// Reads the predicates and settings of every pattern. Unknown predicates and directives are
// ignored; a regular expression that RE2 cannot compile fails the whole query.
base::Result<void> read_patterns(const TSQuery* q, std::vector<Pattern>& out) {
    const std::uint32_t count = ts_query_pattern_count(q);
    out.clear();
    out.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q, i, &len);
        std::uint32_t j = 0;
        while (j < len) {
            std::uint32_t k = j;
            while (k < len && steps[k].type != TSQueryPredicateStepTypeDone) ++k;
            // The steps of a pattern form one flat list in which a Done step ends each predicate.
            // `(#eq? @a "x")` arrives as string, capture, string, Done, so `args` has three
            // entries: the operator, its subject capture and the operand.
            std::span<const TSQueryPredicateStep> args(steps + j, k - j);
            j = k + 1;
            if (args.empty() || args[0].type != TSQueryPredicateStepTypeString) continue;
            std::string_view op = string_value(q, args[0].value_id);
            auto is_capture = [&](std::size_t n) {
                return args.size() > n && args[n].type == TSQueryPredicateStepTypeCapture;
            };
            auto is_string = [&](std::size_t n) {
                return args.size() > n && args[n].type == TSQueryPredicateStepTypeString;
            };
            Pattern& p = out[i];
            if (op == "set!") {
                std::vector<std::string_view> strs;
                for (std::size_t n = 1; n < args.size(); ++n) {
                    if (args[n].type == TSQueryPredicateStepTypeString) strs.push_back(string_value(q, args[n].value_id));
                }
                if (strs.empty()) continue;
                if (strs[0] == "injection.language" && strs.size() > 1) {
                    p.injection_language = std::string(strs[1]);
                } else if (strs[0] == "injection.combined") {
                    p.combined = true;
                } else if (strs[0] == "injection.include-children") {
                    p.include_children = true;
                } else if (strs[0] == "local.scope-inherits") {
                    // Just the value "false" turns inheritance off; the bare directive or another
                    // value turns it on.
                    p.scope_inherits = strs.size() < 2 || strs[1] != "false";
                }
                continue;
            }
            if (op == "is-not?") {
                if (is_string(1) && string_value(q, args[1].value_id) == "local") p.not_local = true;
                continue;
            }
            // "not-eq?" becomes "eq?" with `negate` set, so the branches below serve both forms.
            bool negate = op.starts_with("not-");
            std::string_view base_op = negate ? op.substr(4) : op;
            if (!is_capture(1)) continue;
            Predicate pred;
            pred.negate = negate;
            pred.capture = args[1].value_id;
            if (base_op == "eq?" && args.size() == 3) {
                if (is_capture(2)) {
                    pred.kind = Predicate::EqCapture;
                    pred.other = args[2].value_id;
                } else {
                    pred.kind = Predicate::Eq;
                    pred.value = std::string(string_value(q, args[2].value_id));
                }
            } else if ((base_op == "match?" || base_op == "vim-match?") && args.size() == 3 && is_string(2)) {
                // The Dart highlights guard a catch-all pattern with vim-match; ignoring it would
                // paint every identifier, so it is read as an ordinary match.
                pred.kind = Predicate::Match;
                RE2::Options options;
                // A bad expression is reported through the returned error, so RE2's own logging
                // would only repeat it.
                options.set_log_errors(false);
                pred.re = std::make_unique<RE2>(string_value(q, args[2].value_id), options);
                if (!pred.re->ok()) {
                    return base::fail("pattern {}: regular expression \"{}\": {}", i,
                                      string_value(q, args[2].value_id), pred.re->error());
                }
            } else if (base_op == "any-of?" && args.size() >= 3) {
                pred.kind = Predicate::AnyOf;
                for (std::size_t n = 2; n < args.size(); ++n) {
                    if (args[n].type == TSQueryPredicateStepTypeString) {
                        pred.values.emplace_back(string_value(q, args[n].value_id));
                    }
                }
            } else {
                // `pred.kind` has not been set on this path, so the predicate must be dropped and
                // not stored.
                continue;
            }
            p.predicates.push_back(std::move(pred));
        }
    }
    return {};
}

// Gives kNone for a name the query does not use. No capture index equals that, so later
// comparisons with it simply fail and need no separate test.
std::uint32_t find_capture(const TSQuery* q, std::string_view name) {
    const std::uint32_t n = ts_query_capture_count(q);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (capture_name(q, i) == name) return i;
    }
    return kNone;
}

base::Result<TSQuery*> compile(const TSLanguage* language, std::string_view source) {
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery* q = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &offset, &error);
    if (q) return q;
    static constexpr const char* kinds[] = {"none", "syntax", "node type", "field", "capture", "structure", "language"};
    const char* kind = error >= 0 && error <= TSQueryErrorLanguage ? kinds[error] : "unknown";
    std::size_t line = 1 + std::count(source.begin(), source.begin() + std::min<std::size_t>(offset, source.size()), '\n');
    std::size_t eol = source.find('\n', offset);
    // The search starts one before the offset, so an error that sits on a newline is shown with
    // the line this newline ends.
    std::size_t bol = source.rfind('\n', offset == 0 ? 0 : offset - 1);
    bol = bol == std::string_view::npos || offset == 0 ? 0 : bol + 1;
    return base::fail("query {} error at line {}: {}", kind, line,
                      source.substr(bol, eol == std::string_view::npos ? std::string_view::npos : eol - bol));
}

}  // namespace

// A language's compiled queries and what was read from them. It owns both queries; `combined`
// stays null when no injection pattern is combined. Its patterns and capture ids are numbered
// apart from those of `query`, hence the second set of fields.
struct Config {
    const TSLanguage* language = nullptr;
    std::string name;
    TSQuery* query = nullptr;
    // The combined injection patterns alone, run once over a whole layer before its captures.
    TSQuery* combined = nullptr;
    std::vector<Pattern> patterns;
    std::vector<Pattern> combined_patterns;
    std::uint32_t locals_start = 0;
    std::uint32_t highlights_start = 0;
    std::uint32_t content = kNone, injection_language = kNone;
    std::uint32_t scope = kNone, definition = kNone, reference = kNone;
    std::uint32_t combined_content = kNone, combined_language = kNone;
    // One entry per capture id of `query`: the index of the recognised name, or nothing if the
    // capture gives no highlight. All are empty until configure fills them.
    std::vector<std::optional<std::uint16_t>> rows;

    ~Config() {
        if (query) ts_query_delete(query);
        if (combined) ts_query_delete(combined);
    }
};

void ConfigDeleter::operator()(Config* c) const { delete c; }

// The order and the single newline after each of the first two parts are a contract with
// make_config, which works out from them where each part begins.
std::string query_source(std::string_view highlights, std::string_view injections, std::string_view locals) {
    std::string s;
    s.reserve(injections.size() + locals.size() + highlights.size() + 2);
    s.append(injections).append("\n").append(locals).append("\n").append(highlights);
    return s;
}

base::Result<ConfigPtr> make_config(const TSLanguage* language, std::string name, std::string_view highlights,
                                    std::string_view injections, std::string_view locals) {
    if (!language) return base::fail("{}: no grammar", name);
    // Owned from the start, so each early return below frees the queries compiled so far.
    ConfigPtr c(new Config);
    c->language = language;
    c->name = std::move(name);
    const std::string source = query_source(highlights, injections, locals);
    auto q = compile(language, source);
    if (!q) return std::unexpected(std::move(q.error().with_context(c->name)));
    c->query = *q;
    if (auto r = read_patterns(c->query, c->patterns); !r) {
        return std::unexpected(std::move(r.error().with_context(c->name)));
    }
    // With 10 bytes of injections and 20 of locals, locals begin at 11 and highlights at 11 + 20 +
    // 1 = 32. A pattern's start byte against these two offsets tells which part it came from.
    const std::uint32_t locals_offset = static_cast<std::uint32_t>(injections.size() + 1);
    const std::uint32_t highlights_offset = static_cast<std::uint32_t>(locals_offset + locals.size() + 1);
    const std::uint32_t count = ts_query_pattern_count(c->query);
    // Walking down from the last pattern leaves the lowest index at or past each offset. A part
    // without patterns gets an empty span: with no locals, both starts are equal, and with neither
    // part both stay at `count`.
    c->locals_start = c->highlights_start = count;
    for (std::uint32_t i = count; i-- > 0;) {
        std::uint32_t at = ts_query_start_byte_for_pattern(c->query, i);
        if (at >= highlights_offset) c->highlights_start = i;
        if (at >= locals_offset) c->locals_start = i;
    }
    c->content = find_capture(c->query, "injection.content");
    c->injection_language = find_capture(c->query, "injection.language");
    c->scope = find_capture(c->query, "local.scope");
    c->definition = find_capture(c->query, "local.definition");
    c->reference = find_capture(c->query, "local.reference");
    c->rows.assign(ts_query_capture_count(c->query), std::nullopt);

    bool any_combined = false;
    for (std::uint32_t i = 0; i < c->locals_start; ++i) any_combined |= c->patterns[i].combined;
    if (any_combined) {
        // Compiled from the injections alone, so locals and highlights do not run in the prepass.
        // The indexes differ from those of the main query, which is why predicates and capture ids
        // are read again.
        auto cq = compile(language, injections);
        if (!cq) return std::unexpected(std::move(cq.error().with_context(c->name)));
        c->combined = *cq;
        if (auto r = read_patterns(c->combined, c->combined_patterns); !r) {
            return std::unexpected(std::move(r.error().with_context(c->name)));
        }
        for (std::uint32_t i = 0; i < ts_query_pattern_count(c->combined); ++i) {
            // Patterns that are not combined are handled one match at a time in the event loop;
            // left enabled, they would be injected a second time here.
            if (!c->combined_patterns[i].combined) ts_query_disable_pattern(c->combined, i);
        }
        c->combined_content = find_capture(c->combined, "injection.content");
        c->combined_language = find_capture(c->combined, "injection.language");
    }
    return c;
}

// Picks the recognised name whose dotted parts all occur in the capture, in whatever order,
// preferring the one with most parts. For "function.builtin.static", "function" matches with one
// part and "function.builtin" with two, so the latter wins. Nothing is returned if no name fits.
std::optional<std::uint16_t> resolve_capture_name(std::string_view capture,
                                                  std::span<const std::string_view> recognised) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t dot = capture.find('.', at);
        parts.push_back(capture.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    std::optional<std::uint16_t> best;
    std::size_t best_parts = 0;
    for (std::size_t i = 0; i < recognised.size(); ++i) {
        std::string_view name = recognised[i];
        std::size_t n = 0;
        bool all = true;
        for (std::size_t at = 0;;) {
            std::size_t dot = name.find('.', at);
            std::string_view part = name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
            ++n;
            if (std::find(parts.begin(), parts.end(), part) == parts.end()) {
                all = false;
                break;
            }
            if (dot == std::string_view::npos) break;
            at = dot + 1;
        }
        // Strictly more parts are needed to replace the best, so on a tie the earlier recognised
        // name stays.
        if (all && n > best_parts) {
            best = static_cast<std::uint16_t>(i);
            best_parts = n;
        }
    }
    return best;
}

// Maps each capture id to its row once, so a run just indexes a table. Names starting with "_" get
// none: they serve predicates and not highlighting. It writes what runs read without a lock, so it
// must not overlap a run on the same config.
void configure(Config& config, std::span<const std::string_view> recognised) {
    for (std::uint32_t i = 0; i < config.rows.size(); ++i) {
        std::string_view name = capture_name(config.query, i);
        config.rows[i] = name.starts_with('_') ? std::nullopt : resolve_capture_name(name, recognised);
    }
}

const std::string& config_name(const Config& config) { return config.name; }

std::vector<std::pair<std::string, std::optional<std::uint16_t>>> config_captures(const Config& config) {
    std::vector<std::pair<std::string, std::optional<std::uint16_t>>> out;
    for (std::uint32_t i = 0; i < config.rows.size(); ++i) {
        out.emplace_back(std::string(capture_name(config.query, i)), config.rows[i]);
    }
    return out;
}

namespace {

// One level of local names. `defs` holds views into the text with the row each definition was
// given, empty until its highlight is decided. A lookup moves outward past this scope if
// `inherits` is set.
struct Scope {
    std::uint32_t end;
    bool inherits;
    std::vector<std::pair<std::string_view, std::optional<std::uint16_t>>> defs;
};

// One language's tree over some ranges of the text, with a cursor that delivers its captures in
// order and one capture held ready. The run compares these pending captures to merge the layers,
// so a layer leaves its list once it has none.
struct Layer {
    const Config* config = nullptr;
    TSTree* tree = nullptr;
    TSQueryCursor* cursor = nullptr;
    std::vector<TSRange> ranges;
    int depth = 0;
    bool combined_done = false;

    // The capture waiting to be handled, with a copy of its match.
    bool has_next = false;
    std::uint32_t match_id = 0;
    std::uint16_t pattern = 0;
    std::uint32_t capture_index = 0;
    std::vector<TSQueryCapture> captures;

    std::vector<Scope> scopes;
    // The node that took a highlight last, so later patterns on it are skipped.
    const void* highlighted = nullptr;
    std::uint32_t highlighted_start = 0, highlighted_end = 0;
    // What the locals patterns said about the node they captured last.
    const void* local_node = nullptr;
    bool local = false;
    // Indexes and not pointers, because both vectors can move their elements as they grow.
    std::size_t def_scope = 0, def_index = 0;
    bool is_def = false;
    // The row of the definition a reference was resolved to; empty if that definition has no
    // highlight.
    std::optional<std::uint16_t> ref_row;

    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer() {
        if (cursor) ts_query_cursor_delete(cursor);
        if (tree) ts_tree_delete(tree);
    }

    TSNode node() const { return captures[capture_index].node; }

    // False means that the cursor gave no further capture, either because the matches ran out or
    // because the stop state halted it. Callers tell the two apart with `halted()`.
    bool advance() {
        TSQueryMatch m;
        std::uint32_t index = 0;
        has_next = ts_query_cursor_next_capture(cursor, &m, &index);
        if (!has_next) return false;
        match_id = m.id;
        pattern = m.pattern_index;
        capture_index = index;
        // The match's array belongs to the cursor, which may reuse it on the next step, while
        // predicates and injections still need the whole list.
        captures.assign(m.captures, m.captures + m.capture_count);
        return true;
    }
};

// A highlight whose Start has been sent and whose End has not. The list of these runs from
// outermost to innermost and mirrors the nesting the sink sees.
struct Open {
    std::uint32_t start, end;
    std::uint16_t row;
};

bool same_node(TSNode a, const void* id, std::uint32_t start, std::uint32_t end) {
    return a.id == id && ts_node_start_byte(a) == start && ts_node_end_byte(a) == end;
}

// Freeing the syntax tree of a 2 MiB text takes tens of milliseconds. A stopped run (cancelled, or
// past its budget) hands its trees, cursors and parser to this thread, so the caller hears at once.
class Reaper {
public:
    // Made on first use, so a process that never hands over a job starts no thread. At exit the
    // destructor waits until the queued jobs have run.
    static Reaper& get() {
        static Reaper r;
        return r;
    }
    void add(std::move_only_function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    Reaper() : thread_([this] { loop(); }) {}
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            while (!jobs_.empty()) {
                // Taken from the back, so jobs run newest first and must not depend on each
                // other's order.
                auto job = std::move(jobs_.back());
                jobs_.pop_back();
                // Unlocked while the job runs, so a caller handing over another one does not wait
                // for a long free.
                lock.unlock();
                job();
                // Destroys what the job captured while the lock is still released, since that can
                // be as slow as the job itself.
                job = nullptr;
                lock.lock();
            }
            // Tested after the queue is drained, so a stop does not leave jobs behind.
            if (stop_) return;
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::move_only_function<void()>> jobs_;
    bool stop_ = false;
    // Declared last so that it is initialised last: the loop uses the mutex, the condition
    // variable, the queue and the flag as soon as it starts.
    std::thread thread_;
};

// What stops a run: the caller's flag, read at every check, and the budget, read at every eighth
// progress call of the parser and the cursors (they call every hundred steps; a clock read costs
// more than a step).
struct Stop {
    const CancelFlag* cancel = nullptr;
    Budget budget = Budget::none();
    unsigned calls = 0;
    bool over = false;  // the budget has passed; stays set

    // Relaxed order is enough, as the flag just asks for a stop and no other data is read on the
    // strength of it.
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
    bool halted() const { return over || cancelled(); }
    // The callback's answer to tree-sitter, where true means stop. The cancel flag is read on each
    // call, the clock on calls 8, 16, 24 and so on.
    bool progress() {
        if (halted()) return true;
        if (budget.limited() && (++calls & 7) == 0 && budget.passed()) over = true;
        return over;
    }
    // Reads the clock each time if the budget is limited, so it belongs at points that are reached
    // seldom or are counted first, as the event loop does.
    bool check() {
        if (halted()) return true;
        over = budget.passed();
        return over;
    }
};

// Work between two checks in the event loop: a step costs about the number of open highlights
// and layers it scans, and deep nesting makes that large.
constexpr std::size_t kCheckWork = 4096;

// One text, one parser and one budget, for one or more passes of the event loop. The option
// structs hold the address of `stop_`, so the object must stay where it was built. The lookup and
// the sink are kept by reference and must outlive the run.
class Run {
public:
    Run(std::string_view text, const CancelFlag* cancel, const InjectionLookup& lookup, const EventSink& sink,
        RunStats* stats, Budget budget)
        : text_(text), stop_{cancel, budget}, lookup_(lookup), sink_(&sink), stats_(stats) {
        parser_ = ts_parser_new();
        parse_options_ = TSParseOptions{&stop_, &Run::parse_progress};
        cursor_options_ = TSQueryCursorOptions{&stop_, &Run::cursor_progress};
    }
    ~Run() {
        if (!stop_.halted()) {
            if (root_) ts_tree_delete(root_);
            ts_parser_delete(parser_);
            return;
        }
        // The job takes the parser, the root tree and the layers by value and uses nothing of this
        // object, which may be gone when it runs. The layers are held by unique_ptr, hence a
        // move-only function.
        Reaper::get().add([parser = parser_, root = root_, layers = std::move(layers_), dead = std::move(dead_)]() mutable {
            layers.clear();
            dead.clear();
            if (root) ts_tree_delete(root);
            ts_parser_delete(parser);
        });
    }

    // The next pass: its events go to `sink`, its captures limited to [start, end) (the whole text
    // for none). The root layer's tree is parsed once and kept for later passes.
    void next_pass(const EventSink& sink, std::optional<std::pair<std::uint32_t, std::uint32_t>> range) {
        // The position goes back to 0, so the new sink gets a complete stream of its own and not a
        // continuation of the last one. The kept root tree and the stop state carry over, so
        // passes share one budget.
        sink_ = &sink;
        range_ = range;
        layers_.clear();
        open_.clear();
        pos_ = 0;
        work_ = 0;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Merges the layers' captures and the ends of open highlights by text position. Each turn does
    // one of two things: it closes one highlight or handles one capture. The pass ends when no
    // layer is left and nothing is open.
    base::Result<void> go(const Config& config) {
        // An end without limit covers the whole text whatever its length, and injected ranges are
        // cut against it.
        TSRange whole{{0, 0}, {kNone, kNone}, 0, kNone};
        if (auto r = add_layer(&config, {whole}, 0); !r) return r;
        for (;;) {
            work_ += 1 + open_.size() + layers_.size();
            if (work_ >= kCheckWork) {
                work_ = 0;
                if (stop_.check()) return stopped();
            }
            Layer* next = nullptr;
            std::uint32_t next_start = kNone;
            for (auto& l : layers_) {
                std::uint32_t s = ts_node_start_byte(l->node());
                // At the same start the shallower layer goes first, so the host language's
                // highlight opens outside that of the injected text.
                if (!next || s < next_start || (s == next_start && l->depth < next->depth)) {
                    next = l.get();
                    next_start = s;
                }
            }
            std::size_t end_at = open_.size();
            std::uint32_t next_end = kNone;
            for (std::size_t i = open_.size(); i-- > 0;) {
                // Searched from the innermost outward with a strict comparison, so of several that
                // end together the innermost is closed first and nothing above it has to be
                // reopened.
                if (open_[i].end < next_end) {
                    next_end = open_[i].end;
                    end_at = i;
                }
            }
            if (!next && open_.empty()) break;
            // Ends go before starts at the same place: a highlight over [2, 5) is closed before
            // one that starts at 5 opens, so they do not nest.
            if (end_at < open_.size() && (!next || next_end <= next_start)) {
                close(end_at);
                continue;
            }
            // This may add layers and so move the elements of `layers_`. `next` stays valid
            // because the vector holds pointers to the layers, not the layers themselves.
            if (auto r = handle(*next); !r) return r;
            if (!next->has_next) {
                // A halted cursor looks like one that has run out. Without this test a stop would
                // be taken for the end of the layer.
                if (stop_.halted()) return stopped();
                finish(next);
            }
        }
        if (stop_.halted()) return stopped();
        return {};
    }

private:
    static bool parse_progress(TSParseState* state) { return static_cast<Stop*>(state->payload)->progress(); }
    static bool cursor_progress(TSQueryCursorState* state) { return static_cast<Stop*>(state->payload)->progress(); }

    // The failure of a halted run.
    base::Result<void> stopped() {
        if (!stop_.over) return base::fail("cancelled");
        if (stats_) stats_->over_budget = true;
        return base::fail("past the budget");
    }

    // Hands the parser all the text from `byte` on in one piece: at 10 of 100 bytes it reports 90.
    // Zero bytes tell it that the text has ended.
    static const char* read(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
        auto* text = static_cast<const std::string_view*>(payload);
        if (byte >= text->size()) {
            *bytes_read = 0;
            return "";
        }
        *bytes_read = static_cast<std::uint32_t>(text->size() - byte);
        return text->data() + byte;
    }

    std::string_view text_of(TSNode n) const {
        // Both ends are held within the text and in order, so substr gets a valid start and a
        // length that does not wrap.
        std::uint32_t s = std::min<std::uint32_t>(ts_node_start_byte(n), text_.size());
        std::uint32_t e = std::min<std::uint32_t>(std::max(ts_node_end_byte(n), s), text_.size());
        return text_.substr(s, e - s);
    }

    // Each predicate must hold for each node its capture took in this match, so one failing node
    // of a repeated capture rejects it. A predicate whose capture is absent from the match has no
    // say.
    bool satisfied(const std::vector<Pattern>& patterns, std::uint16_t pattern,
                   const std::vector<TSQueryCapture>& caps) const {
        for (const auto& p : patterns[pattern].predicates) {
            for (const auto& c : caps) {
                if (c.index != p.capture) continue;
                std::string_view t = text_of(c.node);
                bool ok = true;
                switch (p.kind) {
                    case Predicate::Eq: ok = t == p.value; break;
                    case Predicate::EqCapture: {
                        // Compared with the first node of the other capture. If that capture is
                        // absent the texts count as different, so "eq?" fails and "not-eq?" holds.
                        ok = false;
                        for (const auto& o : caps) {
                            if (o.index == p.other) {
                                ok = t == text_of(o.node);
                                break;
                            }
                        }
                        break;
                    }
                    // A partial match: the expression may hit anywhere in the node's text unless
                    // it carries its own anchors.
                    case Predicate::Match: ok = RE2::PartialMatch(t, *p.re); break;
                    case Predicate::AnyOf: ok = std::find(p.values.begin(), p.values.end(), t) != p.values.end(); break;
                }
                if (ok == p.negate) return false;
            }
        }
        return true;
    }

    // The node's range, less its children's unless they are included, cut to the layer's ranges.
    static void content_ranges(TSNode node, bool include_children, const std::vector<TSRange>& parent,
                               std::vector<TSRange>& out) {
        std::vector<TSRange> own;
        TSRange r{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node)};
        if (include_children) {
            own.push_back(r);
        } else {
            // `cur` is what is left of the node after the children seen so far. A node over [10,
            // 30) with a named child over [15, 20) gives [10, 15) and then [20, 30).
            TSRange cur = r;
            // Only named children are cut out: anonymous tokens (the "*" a markdown block tree
            // keeps under its inline nodes) belong to the injected text.
            const std::uint32_t n = ts_node_named_child_count(node);
            for (std::uint32_t i = 0; i < n; ++i) {
                TSNode child = ts_node_named_child(node, i);
                std::uint32_t cs = ts_node_start_byte(child);
                if (cs > cur.start_byte) {
                    own.push_back({cur.start_point, ts_node_start_point(child), cur.start_byte, cs});
                }
                // The start moves forward only, so a child that ends before it cannot bring back
                // text already cut out.
                if (ts_node_end_byte(child) > cur.start_byte) {
                    cur.start_byte = ts_node_end_byte(child);
                    cur.start_point = ts_node_end_point(child);
                }
            }
            if (r.end_byte > cur.start_byte) own.push_back({cur.start_point, r.end_point, cur.start_byte, r.end_byte});
        }
        for (const auto& a : own) {
            for (const auto& b : parent) {
                if (b.end_byte <= a.start_byte) continue;
                // Leaving early relies on the parent's ranges being sorted, which tidy sees to for
                // injected layers. With parents [0, 12) and [18, 40), the pieces [10, 15) and [20,
                // 30) become [10, 12) and [20, 30).
                if (b.start_byte >= a.end_byte) break;
                TSRange x = a;
                if (b.start_byte > x.start_byte) {
                    x.start_byte = b.start_byte;
                    x.start_point = b.start_point;
                }
                if (b.end_byte < x.end_byte) {
                    x.end_byte = b.end_byte;
                    x.end_point = b.end_point;
                }
                if (x.start_byte < x.end_byte) out.push_back(x);
            }
        }
    }

    // Sorts the ranges and joins those that overlap, because the parser refuses ranges that are
    // out of order or overlapping. [3, 8), [0, 5) and [8, 9) become [0, 8) and [8, 9); ranges that
    // merely touch stay apart.
    static void tidy(std::vector<TSRange>& ranges) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
        std::vector<TSRange> out;
        for (const auto& r : ranges) {
            if (!out.empty() && r.start_byte < out.back().end_byte) {
                if (r.end_byte > out.back().end_byte) {
                    out.back().end_byte = r.end_byte;
                    out.back().end_point = r.end_point;
                }
                continue;
            }
            out.push_back(r);
        }
        ranges = std::move(out);
    }

    const Config* lookup(std::string_view name) const { return lookup_ ? lookup_(name) : nullptr; }

    // Parses the ranges in the config's language and queues a layer if its query finds a capture.
    // Empty ranges, or a language or ranges the parser refuses, count as success with no layer, so
    // the text just goes without those highlights.
    base::Result<void> add_layer(const Config* config, std::vector<TSRange> ranges, int depth) {
        if (ranges.empty()) return {};
        if (stop_.check()) return stopped();
        if (!ts_parser_set_language(parser_, config->language)) return {};
        if (!ts_parser_set_included_ranges(parser_, ranges.data(), static_cast<std::uint32_t>(ranges.size()))) {
            return {};
        }
        TSInput input{&text_, &Run::read, TSInputEncodingUTF8, nullptr};
        // Just the root tree is kept between passes; injected texts are parsed again in each one.
        const bool reuse = depth == 0 && root_;
        const auto parse_start = stats_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        TSTree* tree = reuse ? ts_tree_copy(root_) : ts_parser_parse_with_options(parser_, nullptr, input, parse_options_);
        if (stats_ && !reuse) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - parse_start).count();
            stats_->parse_seconds += took;
            if (depth > 0) stats_->injected_parse_seconds += took;
        }
        // The layer owns and deletes `tree`, so a copy is kept. Copying a tree is cheap, as both
        // share their nodes.
        if (tree && depth == 0 && !root_) root_ = ts_tree_copy(tree);
        if (!tree) {
            if (stop_.halted()) return stopped();  // the parser is reset when freed
            // A parser that gave up midway would otherwise try to resume that parse on its next
            // call.
            ts_parser_reset(parser_);
            return base::fail("{}: the text could not be parsed", config->name);
        }
        auto layer = std::make_unique<Layer>();
        layer->config = config;
        layer->tree = tree;
        layer->ranges = std::move(ranges);
        layer->depth = depth;
        // The bottom scope has no end and is not popped, so a definition has a scope to go to even
        // if the query names none. Lookups stop here and do not reach the host layer's names.
        layer->scopes.push_back({kNone, false, {}});
        if (stats_) ++stats_->layers;
        TSNode root = ts_tree_root_node(tree);

        layer->cursor = ts_query_cursor_new();
        ts_query_cursor_set_match_limit(layer->cursor, kMatchLimit);
        if (range_) ts_query_cursor_set_byte_range(layer->cursor, range_->first, range_->second);
        // The cursor calls back through these options on later steps too, long after this function
        // has returned, so they are a member and not a local.
        ts_query_cursor_exec_with_options(layer->cursor, config->query, root, &cursor_options_);
        if (layer->advance()) {
            // Stored once it has a pending capture, because the event loop reads the node of each
            // layer in the list without asking.
            layers_.push_back(std::move(layer));
        } else if (stop_.halted()) {
            // Kept for the destructor, which passes it on with the rest; letting it go here would
            // free the tree on the caller's thread.
            dead_.push_back(std::move(layer));
            return stopped();
        } else {
            if (stats_ && ts_query_cursor_did_exceed_match_limit(layer->cursor)) stats_->exceeded_match_limit = true;
        }
        return {};
    }

    // The combined injections of a layer: every match of one pattern and language becomes one
    // layer over all their ranges. Run when the layer's capture stream first meets one, so texts
    // without any pay nothing; every such range starts at or after that point.
    base::Result<void> combined_prepass(Layer& l) {
        // Set before the work, so later captures of combined patterns in this layer do not start
        // it again, even if it finds nothing.
        l.combined_done = true;
        const Config* config = l.config;
        if (!config->combined || l.depth + 1 >= kMaxLayerDepth) return {};
        TSNode root = ts_tree_root_node(l.tree);
        TSQueryCursor* cursor = ts_query_cursor_new();
        ts_query_cursor_set_match_limit(cursor, kMatchLimit);
        if (range_) ts_query_cursor_set_byte_range(cursor, range_->first, range_->second);
        ts_query_cursor_exec_with_options(cursor, config->combined, root, &cursor_options_);
        // The key holds the language as well, so one pattern that captures different language
        // names gives a layer for each. Three matches with the same key share one parse, so a
        // construct opened in the first piece can be closed in the third.
        std::map<std::pair<std::uint16_t, std::string>, std::vector<TSRange>> groups;
        TSQueryMatch m;
        std::vector<TSQueryCapture> caps;
        while (ts_query_cursor_next_match(cursor, &m)) {
            caps.assign(m.captures, m.captures + m.capture_count);
            if (!satisfied(config->combined_patterns, m.pattern_index, caps)) continue;
            const Pattern& p = config->combined_patterns[m.pattern_index];
            std::string language = p.injection_language.value_or("");
            for (const auto& c : caps) {
                // A language fixed by the pattern's directive wins over one captured from the
                // text.
                if (c.index == config->combined_language && !p.injection_language) language = std::string(text_of(c.node));
            }
            auto& ranges_of = groups[{m.pattern_index, language}];
            for (const auto& c : caps) {
                if (c.index == config->combined_content) content_ranges(c.node, p.include_children, l.ranges, ranges_of);
            }
        }
        if (stats_ && ts_query_cursor_did_exceed_match_limit(cursor)) stats_->exceeded_match_limit = true;
        // Deleted before the returns below, since nothing else owns this cursor.
        ts_query_cursor_delete(cursor);
        if (stop_.halted()) return stopped();
        for (auto& [key, group] : groups) {
            const Config* injected = lookup(key.second);
            if (!injected) continue;
            tidy(group);
            // Adding a layer may move the elements of `layers_`, but `l` is a heap object of its
            // own, so the reference holds.
            if (auto r = add_layer(injected, std::move(group), l.depth + 1); !r) return r;
        }
        return {};
    }

    // Drops a layer that has run out, with its tree and cursor. The match limit is asked for first
    // because the answer lives in the cursor. The caller's pointer is dead afterwards.
    void finish(Layer* layer) {
        if (stats_ && ts_query_cursor_did_exceed_match_limit(layer->cursor)) stats_->exceeded_match_limit = true;
        auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return l.get() == layer; });
        if (it != layers_.end()) layers_.erase(it);
    }

    // Announces text as Source up to `at`. `pos_` moves forward only, so no byte is sent twice in
    // a pass. It is called where a highlight opens or closes, so plain text after the last one
    // gets no event.
    void source_to(std::uint32_t at) {
        if (at > pos_) {
            (*sink_)(Event{Event::Source, 0, pos_, at});
            pos_ = at;
        }
    }

    // Opens a highlight; one that starts where smaller open ones start goes beneath them, so the
    // stream stays nested.
    void open(std::uint32_t start, std::uint32_t end, std::uint16_t row) {
        // Text before `pos_` has already been sent, so a highlight that began earlier starts here
        // instead; if nothing of it is left, it is dropped.
        start = std::max(start, pos_);
        end = std::min<std::uint32_t>(end, text_.size());
        if (end <= start) return;
        source_to(start);
        // `k` counts the innermost open highlights with the same start and an earlier end. With
        // [5, 8) open, a new [5, 12) gives k = 1: End for the old one, then Start for the new and
        // Start for the old inside it.
        std::size_t k = 0;
        while (k < open_.size() && open_[open_.size() - 1 - k].start == start && open_[open_.size() - 1 - k].end < end) ++k;
        for (std::size_t i = 0; i < k; ++i) (*sink_)(Event{Event::End});
        open_.insert(open_.end() - static_cast<std::ptrdiff_t>(k), Open{start, end, row});
        for (std::size_t i = open_.size() - 1 - k; i < open_.size(); ++i) (*sink_)(Event{Event::Start, open_[i].row});
    }

    // Closes open highlight `at`; those above it end and start again at the same place.
    void close(std::size_t at) {
        source_to(open_[at].end);
        // If the outer highlight ends at 20 and the inner at 30, the sink gets End, End and a new
        // Start for the inner, because an End always closes the innermost one.
        const std::size_t above = open_.size() - 1 - at;
        for (std::size_t i = 0; i <= above; ++i) (*sink_)(Event{Event::End});
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < open_.size(); ++i) {
            // The restarted highlight counts as beginning here, so a longer one that opens at this
            // same place can still go beneath it.
            open_[i].start = pos_;
            (*sink_)(Event{Event::Start, open_[i].row});
        }
    }

    // Deals with the layer's pending capture and then moves to the next, unless it fails. The
    // pattern index picks the branch: injections come first, then locals, then highlights.
    base::Result<void> handle(Layer& l) {
        const Config& c = *l.config;
        const TSQueryCapture cap = l.captures[l.capture_index];
        const TSNode node = cap.node;
        const std::uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);

        // Highlights patterns test their predicates last, only when the capture would claim its
        // node: most captures of a busy query lose to an earlier pattern anyway.
        if (l.pattern < c.highlights_start && !satisfied(c.patterns, l.pattern, l.captures)) {
            // The whole match has failed, so its other captures are withdrawn too and do not come
            // up one by one.
            ts_query_cursor_remove_match(l.cursor, l.match_id);
            l.advance();
            return {};
        }

        if (l.pattern < c.locals_start) {
            const Pattern& p = c.patterns[l.pattern];
            // The copied match is used in full here, so its remaining captures are withdrawn;
            // otherwise the same injection would be made once per capture.
            ts_query_cursor_remove_match(l.cursor, l.match_id);
            if (p.combined && !l.combined_done) {
                if (auto r = combined_prepass(l); !r) return r;
            } else if (!p.combined && l.depth + 1 < kMaxLayerDepth) {
                std::string language = p.injection_language.value_or("");
                std::vector<TSRange> ranges;
                for (const auto& x : l.captures) {
                    if (x.index == c.injection_language && !p.injection_language) language = std::string(text_of(x.node));
                }
                for (const auto& x : l.captures) {
                    if (x.index == c.content) content_ranges(x.node, p.include_children, l.ranges, ranges);
                }
                if (!ranges.empty()) {
                    if (const Config* injected = lookup(language)) {
                        // Several content nodes of one match go into one layer, and their pieces
                        // may overlap or be out of order.
                        tidy(ranges);
                        if (auto r = add_layer(injected, std::move(ranges), l.depth + 1); !r) return r;
                    }
                }
            }
            l.advance();
            return {};
        }

        while (l.scopes.size() > 1 && start >= l.scopes.back().end) l.scopes.pop_back();

        // What the locals said holds for one node. Locals patterns stand before highlights in the
        // query, so on the same node their captures come first and the highlights branch can read
        // the result.
        if (node.id != l.local_node) {
            l.local_node = nullptr;
            l.local = l.is_def = false;
            l.ref_row.reset();
        }

        if (l.pattern < c.highlights_start) {
            if (cap.index == c.scope) {
                l.scopes.push_back({end, c.patterns[l.pattern].scope_inherits, {}});
            } else if (cap.index == c.definition) {
                auto& scope = l.scopes.back();
                // The row is not known yet. It is filled in when a highlights pattern takes this
                // same node, and references further on then copy it.
                scope.defs.emplace_back(text_of(node), std::nullopt);
                l.local_node = node.id;
                l.local = l.is_def = true;
                l.def_scope = l.scopes.size() - 1;
                l.def_index = scope.defs.size() - 1;
                l.ref_row.reset();
            } else if (cap.index == c.reference && !(l.local_node == node.id && l.is_def)) {
                // Reached if the node was not just recorded as a definition. Without that
                // condition a node captured as both would be looked up and lose its definition
                // mark.
                std::string_view name = text_of(node);
                l.local_node = node.id;
                l.is_def = false;
                l.local = false;
                l.ref_row.reset();
                for (std::size_t i = l.scopes.size(); i-- > 0;) {
                    const auto& defs = l.scopes[i].defs;
                    // Long definition lists make a lookup costly, so their size counts as work and
                    // brings the next stop check closer.
                    work_ += 1 + defs.size();
                    // Searched from the newest, so a later definition of the same name in a scope
                    // hides the earlier one.
                    auto it = std::find_if(defs.rbegin(), defs.rend(), [&](const auto& d) { return d.first == name; });
                    if (it != defs.rend()) {
                        l.local = true;
                        l.ref_row = it->second;
                        break;
                    }
                    // The name is not sought further out; it stays non-local even if an outer
                    // scope defines it.
                    if (!l.scopes[i].inherits) break;
                }
            }
            l.advance();
            return {};
        }

        // A highlights pattern. The first pattern to capture a node decides it.
        if (same_node(node, l.highlighted, l.highlighted_start, l.highlighted_end)) {
            l.advance();
            return {};
        }
        const bool local = l.local_node == node.id && l.local;
        // The pattern is meant for names that are not local, such as built-ins. Skipping it leaves
        // the node unclaimed, so a later pattern can still take it.
        if (local && c.patterns[l.pattern].not_local) {
            l.advance();
            return {};
        }
        // A capture without a recognised name does not claim the node, so a catch-all such as
        // "(identifier) @variable" early in a query leaves later patterns their say.
        if (!c.rows[cap.index] && !(local && !l.is_def && l.ref_row)) {
            l.advance();
            return {};
        }
        if (!satisfied(c.patterns, l.pattern, l.captures)) {
            l.advance();
            return {};
        }
        // From here on the node is taken, and further highlights patterns on it are passed over by
        // the test above.
        l.highlighted = node.id;
        l.highlighted_start = start;
        l.highlighted_end = end;
        std::optional<std::uint16_t> row = c.rows[cap.index];
        if (local && l.is_def) {
            // Kept with the definition, so later references to the name are coloured like it.
            l.scopes[l.def_scope].defs[l.def_index].second = row;
        } else if (local && l.ref_row) {
            // The definition's row replaces the reference's own, so a parameter keeps its colour
            // in the function's body even where the query sees a plain identifier.
            row = l.ref_row;
        }
        if (row) open(start, end, *row);
        l.advance();
        return {};
    }

    std::string_view text_;
    Stop stop_;
    const InjectionLookup& lookup_;
    const EventSink* sink_;
    RunStats* stats_;
    TSTree* root_ = nullptr;  // the first layer's tree, kept for a later pass
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range_;
    TSParser* parser_ = nullptr;
    TSParseOptions parse_options_{};
    TSQueryCursorOptions cursor_options_{};
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<std::unique_ptr<Layer>> dead_;  // layers dropped by a stop, freed later
    std::vector<Open> open_;
    std::uint32_t pos_ = 0;
    std::size_t work_ = 0;  // since the event loop last checked the stop
};

}  // namespace

// The job runs later on the reaper's thread, so it must own what it touches. It must not throw
// either, as an exception leaving that thread ends the program.
void free_later(std::move_only_function<void()> job) { Reaper::get().add(std::move(job)); }

base::Result<void> run(const Config& config, std::string_view text, const CancelFlag* cancel,
                       const InjectionLookup& lookup, const EventSink& sink, RunStats* stats, Budget budget) {
    // Offsets are 32 bits wide and the largest value is reserved, so a longer text cannot be
    // addressed.
    if (text.size() >= kNone) return base::fail("{}: text of {} bytes is too large", config.name, text.size());
    if (cancel && cancel->load(std::memory_order_relaxed) != 0) return base::fail("cancelled");
    Run r(text, cancel, lookup, sink, stats, budget);
    return r.go(config);
}

base::Result<void> run(const Config& config, std::string_view text, const CancelFlag* cancel,
                       const InjectionLookup& lookup, const EventSink& sink, Budget budget) {
    return run(config, text, cancel, lookup, sink, nullptr, budget);
}

// Highlights a part of the text first, such as what is on screen, reports that through
// `first_done`, and then does the whole text. If the first pass fails, `first_done` is not called
// and the second does not run.
base::Result<void> run_range_first(const Config& config, std::string_view text, const CancelFlag* cancel,
                                   const InjectionLookup& lookup, std::uint32_t first_start, std::uint32_t first_end,
                                   const EventSink& first_sink, const std::function<void()>& first_done, const EventSink& sink,
                                   Budget budget) {
    if (text.size() >= kNone) return base::fail("{}: text of {} bytes is too large", config.name, text.size());
    if (cancel && cancel->load(std::memory_order_relaxed) != 0) return base::fail("cancelled");
    Run r(text, cancel, lookup, first_sink, nullptr, budget);
    // An end before the start is raised to the start, so the range given to the cursors is not
    // reversed.
    r.next_pass(first_sink, std::pair{first_start, std::max(first_start, first_end)});
    if (auto ok = r.go(config); !ok) return ok;
    if (first_done) first_done();
    // The second sink gets events for the whole text, including the part the first one has already
    // seen.
    r.next_pass(sink, std::nullopt);
    return r.go(config);
}

}  // namespace syntax::driver
