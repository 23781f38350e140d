// The shell command lexer. It understands the grammar only as far as finding programs, their
// arguments and their output files needs: nothing is run or expanded, and any input gives a
// (possibly empty) list of items in time linear in its length.
#include "hive/shell/lex.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "hive/shell/classify.hpp"
#include "hive/shell/unicode.hpp"

namespace hive::shell {
namespace {

// Turns a command line into summary items in three passes: Tokenizer splits the text into words,
// separators, pipes and redirections, build_pipelines groups them into commands, and lex_clean
// strips prefixes and hands each remaining command to classify_command or handles it itself. The
// tokens own their text, so only the Tokenizer needs the input line to stay alive. The working
// folder in SummaryState is shared along the way, so commands must be visited in source order. The
// script word of a shell's "-c" goes through the same passes again, down to a depth limit.
enum class TokenKind : std::uint8_t { Word, Separator, Pipe, Redirect };

struct Token {
    TokenKind kind = TokenKind::Separator;
    std::string text;
    // Index into the redirections, for a Redirect token.
    std::size_t redirect = 0;
};

// Redirections live apart from the token list so that a here-document body, read after its
// operator's token was pushed, can still be filled in by index.
struct Tokens {
    std::vector<Token> list;
    std::vector<Redirect> redirects;
};

// A here-document whose operator has been read but whose body starts only after the next newline.
// It holds an index, not a pointer, because the redirect vector may reallocate while the rest of
// the line is read.
struct PendingHereDoc {
    std::string delimiter;
    std::size_t index = 0;
    bool strip_tabs = false;
};

// Redirections are kept in source order, wherever they stood among the words: "a >x b" gives words
// a, b and one redirect.
struct SimpleCommand {
    std::vector<std::string> words;
    std::vector<Redirect> redirects;
};
using Pipeline = std::vector<SimpleCommand>;

// Each character listed here needs its own case in Tokenizer::step. One that fell to the default
// there would make read_word return without advancing, and run would loop forever.
bool ends_word(char c) {
    switch (c) {
        case '\t': case '\n': case '\r': case ' ': case '&': case '(': case ')': case ';': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Valid UTF-8, each bad byte replaced by U+FFFD.
std::string clean_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = next_scalar(s, i);
        // A real U+FFFD in the input takes three bytes and is copied as it is; only a replacement
        // that consumed a single byte marks a bad one.
        if (c == U'\uFFFD' && i - at == 1) append_utf8(out, c);
        else out.append(s.substr(at, i - at));
    }
    return out;
}

// One left-to-right scan with i_ as the only cursor; each read_ method starts at i_ and leaves it
// just past what it consumed. An instance serves one run, which moves the tokens out.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : s_(s) {}

    Tokens run() {
        while (i_ < s_.size()) step();
        return std::move(tokens_);
    }

private:
    struct WordRead {
        std::string text;
        // False when only line continuations were consumed, which make no word.
        bool any = false;
    };

    // Gives '\0' past the end, so lookahead needs no bounds check of its own.
    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void push(TokenKind kind, std::string text = {}) { tokens_.list.push_back(Token{kind, std::move(text), 0}); }

    void step() {
        char c = s_[i_];
        switch (c) {
            case '\t': case '\r': case ' ':
                ++i_;
                return;
            case '\n':
                ++i_;
                // The separator ends the command first; the lines after it belong to the pending
                // here-documents and must be consumed before they could be read as commands.
                push(TokenKind::Separator);
                read_heredoc_bodies();
                return;
            // Reached only where a token starts, since read_word takes a "#" inside a word: "a#b"
            // is one word. The newline is left for the next step, so a comment still ends the
            // command and lets here-document bodies be read.
            case '#': {
                std::size_t j = s_.find('\n', i_);
                i_ = j == std::string_view::npos ? s_.size() : j;
                return;
            }
            case ';': case '(': case ')':
                ++i_;
                push(TokenKind::Separator);
                return;
            case '&':
                // "&&", "||", ";" and a lone "&" all become the same separator, since the summary
                // does not care whether the next command is conditional.
                if (peek(1) == '&') {
                    i_ += 2;
                    push(TokenKind::Separator);
                } else if (peek(1) == '>') {
                    // "&>" and "&>>" send both streams; the operator is read from the ">" on.
                    ++i_;
                    read_redirect();
                } else {
                    ++i_;
                    push(TokenKind::Separator);
                }
                return;
            case '|':
                if (peek(1) == '&') {
                    i_ += 2;
                    push(TokenKind::Pipe);
                } else if (peek(1) == '|') {
                    i_ += 2;
                    push(TokenKind::Separator);
                } else {
                    ++i_;
                    push(TokenKind::Pipe);
                }
                return;
            case '<': case '>':
                read_redirect();
                return;
            default: {
                WordRead w = read_word();
                if (!w.any) return;
                // A descriptor number glued to its redirection ("2>&1").
                if (all_digits(w.text) && (peek(0) == '<' || peek(0) == '>')) return;
                push(TokenKind::Word, std::move(w.text));
            }
        }
    }

    // Reads one word with quotes and escapes resolved, joining adjacent parts: a"b c"'d' gives "ab
    // cd". An unclosed quote runs to the end of the input. Substitutions started by an unquoted
    // "$(", "${" or backquote are copied as text, so spaces and operators inside them do not split
    // the word.
    WordRead read_word() {
        WordRead w;
        std::string& out = w.text;
        const std::size_t n = s_.size();
        while (i_ < n) {
            char c = s_[i_];
            if (ends_word(c)) break;
            switch (c) {
                case '"': {
                    // Set even for an empty pair of quotes, so that "" stays an empty argument and
                    // later arguments keep their positions.
                    w.any = true;
                    ++i_;
                    while (i_ < n && s_[i_] != '"') {
                        if (s_[i_] == '\\' && i_ + 1 < n) {
                            char e = s_[i_ + 1];
                            // Inside double quotes a backslash disappears only before these four
                            // characters and before a newline, which goes with it; "\d" keeps both
                            // characters.
                            if (e == '"' || e == '$' || e == '\\' || e == '`') {
                                out += e;
                            } else if (e != '\n') {
                                out += '\\';
                                out += e;
                            }
                            i_ += 2;
                        } else {
                            out += s_[i_++];
                        }
                    }
                    if (i_ < n) ++i_;
                    break;
                }
                case '\'': {
                    w.any = true;
                    std::size_t j = s_.find('\'', i_ + 1);
                    std::size_t end = j == std::string_view::npos ? n : j;
                    out.append(s_.substr(i_ + 1, end - i_ - 1));
                    i_ = j == std::string_view::npos ? n : j + 1;
                    break;
                }
                case '\\':
                    if (i_ + 1 < n) {
                        // Backslash and newline join two lines and add nothing, so a word made
                        // only of them leaves any false and step pushes no token.
                        if (s_[i_ + 1] != '\n') {
                            out += s_[i_ + 1];
                            w.any = true;
                        }
                        i_ += 2;
                    } else {
                        ++i_;
                    }
                    break;
                case '$':
                    w.any = true;
                    if (peek(1) == '(') copy_balanced(out, '(', ')');
                    else if (peek(1) == '{') copy_balanced(out, '{', '}');
                    else out += s_[i_++];
                    break;
                case '`': {
                    w.any = true;
                    std::size_t j = s_.find('`', i_ + 1);
                    std::size_t end = j == std::string_view::npos ? n : j + 1;
                    out.append(s_.substr(i_, end - i_));
                    i_ = end;
                    break;
                }
                default:
                    w.any = true;
                    out += c;
                    ++i_;
            }
        }
        return w;
    }

    // "$(" or "${" and what follows up to the matching closing character, verbatim.
    void copy_balanced(std::string& out, char open, char close) {
        out += s_[i_];
        out += s_[i_ + 1];
        i_ += 2;
        std::size_t level = 1;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            out += c;
            if (c == close) {
                if (--level == 0) return;
            } else if (c == open) {
                ++level;
            }
        }
    }

    // Returns an empty string when the line ends or another operator comes first, leaving that
    // character for step to handle.
    std::string read_redirect_target() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        if (i_ >= s_.size()) return {};
        switch (s_[i_]) {
            case '\n': case '\r': case '&': case '(': case ')': case ';': case '<': case '>': case '|':
                return {};
            default:
                return read_word().text;
        }
    }

    void read_redirect() {
        struct Op {
            std::string_view text;
            RedirectKind kind;
            bool may_duplicate;
            bool strip_tabs;
        };
        // Longest form first within each leading character.
        static constexpr std::array<Op, 12> kOps = {{
            {">>|", RedirectKind::Append, false, false},  {">>&", RedirectKind::Append, true, false},
            {">>", RedirectKind::Append, false, false},   {">|", RedirectKind::Write, false, false},
            {">&", RedirectKind::Write, true, false},     {">", RedirectKind::Write, false, false},
            {"<<<", RedirectKind::Input, false, false},   {"<<-", RedirectKind::HereDoc, false, true},
            {"<<", RedirectKind::HereDoc, false, false},  {"<>", RedirectKind::Input, false, false},
            {"<&", RedirectKind::Duplicate, false, false}, {"<", RedirectKind::Input, false, false},
        }};
        // The callers stand on "<" or ">", so the table always has a match; the initial value only
        // keeps the pointer non-null.
        const Op* op = &kOps.back();
        for (const Op& o : kOps) {
            if (s_.substr(i_, o.text.size()) == o.text) {
                op = &o;
                break;
            }
        }
        i_ += op->text.size();
        Redirect r{read_redirect_target(), std::nullopt, op->kind};
        // ">&2" and ">&-" act on descriptors and name no file, while ">&log" writes one. Marking
        // the first sort Duplicate keeps lex_clean from reporting a file called "2".
        if (op->may_duplicate && (r.target.empty() || r.target == "-" || all_digits(r.target)))
            r.kind = RedirectKind::Duplicate;
        // Taken before the push below, so it is the position this redirect will get; the token and
        // the pending here-document both refer to it.
        std::size_t index = tokens_.redirects.size();
        if (r.kind == RedirectKind::HereDoc) pending_.push_back(PendingHereDoc{r.target, index, op->strip_tabs});
        tokens_.redirects.push_back(std::move(r));
        tokens_.list.push_back(Token{TokenKind::Redirect, {}, index});
    }

    void read_heredoc_bodies() {
        // Bodies follow one another in the order of their operators: after "cat <<A <<B", the
        // lines up to A come first, then those up to B. Without its delimiter a body takes the
        // rest of the input, and later ones come out empty.
        for (const PendingHereDoc& p : pending_) {
            std::string body;
            while (i_ < s_.size()) {
                std::size_t j = s_.find('\n', i_);
                std::size_t end = j == std::string_view::npos ? s_.size() : j;
                std::string_view line = s_.substr(i_, end - i_);
                i_ = j == std::string_view::npos ? s_.size() : j + 1;
                // Tabs and carriage returns are trimmed only for the comparison with the
                // delimiter; the stored body keeps its lines as written, each ended by a newline.
                std::string_view key = line;
                if (p.strip_tabs)
                    while (!key.empty() && key.front() == '\t') key.remove_prefix(1);
                while (!key.empty() && key.back() == '\r') key.remove_suffix(1);
                if (key == p.delimiter) break;
                body.append(line);
                body += '\n';
            }
            tokens_.redirects[p.index].body = std::move(body);
        }
        pending_.clear();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Tokens tokens_;
    std::vector<PendingHereDoc> pending_;
};

// Consumes the tokens: words and redirects are moved out, which works because each redirect has
// exactly one token pointing at it. The order of commands is kept.
std::vector<Pipeline> build_pipelines(Tokens& tokens) {
    std::vector<Pipeline> pipelines;
    Pipeline pipeline;
    SimpleCommand command;
    auto end_command = [&] {
        // Doubled separators leave nothing behind, but a command with redirects and no words is
        // kept, since "> out.txt" still writes a file.
        if (!command.words.empty() || !command.redirects.empty()) pipeline.push_back(std::move(command));
        // Moving from an object leaves its contents unspecified, so it is replaced before the next
        // command is collected.
        command = SimpleCommand{};
    };
    auto finish_pipeline = [&] {
        if (!pipeline.empty()) pipelines.push_back(std::move(pipeline));
        pipeline = Pipeline{};
    };
    for (Token& t : tokens.list) {
        switch (t.kind) {
            case TokenKind::Word:
                command.words.push_back(std::move(t.text));
                break;
            case TokenKind::Redirect:
                command.redirects.push_back(std::move(tokens.redirects[t.redirect]));
                break;
            case TokenKind::Pipe:
                end_command();
                break;
            case TokenKind::Separator:
                end_command();
                finish_pipeline();
                break;
        }
    }
    // Input seldom ends with a separator, so the last command and its pipeline are flushed here.
    end_command();
    finish_pipeline();
    return pipelines;
}

bool is_prefix_keyword(std::string_view w) {
    static constexpr std::string_view kWords[] = {"!", "{", "if", "do", "then", "else", "elif", "while", "until"};
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// True for a name, "=" and whatever follows. "CC=gcc" passes; "=x", "2a=b" and "--out=x" do not,
// so options with values are never mistaken for assignments.
bool is_assignment(std::string_view w) {
    std::size_t eq = w.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    if (w[0] >= '0' && w[0] <= '9') return false;
    return std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

enum class WrapperKind : std::uint8_t { Plain, Command, Timeout };

// A program that runs the command given in its arguments. value_options lists the options whose
// value is the next word; forms such as "--signal=KILL" or "-n5" are one word and need no entry.
struct Wrapper {
    std::string_view name;
    WrapperKind kind;
    std::span<const std::string_view> value_options;
};

constexpr std::string_view kEnvOpts[] = {"-u", "-C", "-S", "--unset", "--chdir"};
constexpr std::string_view kSudoOpts[] = {"-u", "-g", "-h", "-p", "-C", "-U", "-D", "-r", "-t"};
constexpr std::string_view kTimeOpts[] = {"-f", "-o"};
constexpr std::string_view kNiceOpts[] = {"-n"};
constexpr std::string_view kXargsOpts[] = {"-n", "-I", "-P", "-L", "-d", "-E", "-s", "-a",
                                           "--replace", "--max-args", "--max-procs", "--delimiter"};
constexpr std::string_view kTimeoutOpts[] = {"-s", "-k", "--kill-after", "--signal"};

constexpr Wrapper kWrappers[] = {
    {"env", WrapperKind::Plain, kEnvOpts},         {"sudo", WrapperKind::Plain, kSudoOpts},
    {"doas", WrapperKind::Plain, kSudoOpts},       {"time", WrapperKind::Plain, kTimeOpts},
    {"nice", WrapperKind::Plain, kNiceOpts},       {"xargs", WrapperKind::Plain, kXargsOpts},
    {"exec", WrapperKind::Plain, {}},              {"nohup", WrapperKind::Plain, {}},
    {"noglob", WrapperKind::Plain, {}},            {"stdbuf", WrapperKind::Plain, {}},
    {"builtin", WrapperKind::Plain, {}},           {"caffeinate", WrapperKind::Plain, {}},
    {"command", WrapperKind::Command, {}},         {"timeout", WrapperKind::Timeout, kTimeoutOpts},
    {"gtimeout", WrapperKind::Timeout, kTimeoutOpts},
};

const Wrapper* find_wrapper(std::string_view name) {
    for (const Wrapper& w : kWrappers)
        if (w.name == name) return &w;
    return nullptr;
}

// Index of the first word left after keywords, assignments and wrappers with their options.
std::size_t strip_prefixes(const std::vector<std::string>& words) {
    std::size_t w = 0;
    const std::size_t n = words.size();
    // Goes round again after each prefix, so they can be stacked. For "sudo -u bob env A=1 timeout
    // -k 5 10 make" it skips sudo with "-u bob", env, the assignment, then timeout with "-k 5" and
    // the duration 10, and returns the index of make. The result equals the word count when
    // nothing is left.
    while (w < n) {
        const std::string& word = words[w];
        if (is_prefix_keyword(word) || is_assignment(word)) {
            ++w;
            continue;
        }
        const Wrapper* wrapper = find_wrapper(program_name(word));
        if (!wrapper) break;
        if (wrapper->kind == WrapperKind::Command) {
            // "command -v x" asks about x and stays whole.
            if (w + 1 < n && !words[w + 1].starts_with('-')) {
                ++w;
                continue;
            }
            break;
        }
        ++w;
        while (w < n) {
            const std::string& o = words[w];
            // A lone "-" is not an option and ends the list, as does the first word without a
            // dash.
            if (o.size() <= 1 || o[0] != '-') break;
            ++w;
            if (o == "--") break;
            auto& values = wrapper->value_options;
            if (std::find(values.begin(), values.end(), o) != values.end() && w < n) ++w;
        }
        if (wrapper->kind == WrapperKind::Timeout && w < n) ++w;  // the duration
    }
    return w;
}

bool is_shell(std::string_view name) {
    return name == "sh" || name == "bash" || name == "zsh" || name == "ksh" || name == "dash" || name == "fish";
}

// The index of the "-c" script word of a shell command, if it has one.
std::optional<std::size_t> script_index(Words words) {
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string& a = words[k];
        if (a.empty() || (a[0] != '-' && a[0] != '+')) return std::nullopt;
        if (a == "-o" || a == "+o") {
            ++k;
            continue;
        }
        // Tested before the search for "c", because long options such as "--norc" contain that
        // letter.
        if (a.starts_with("--")) continue;
        // Short options may be bundled, so "bash -lc cmd" gives index 2. With "bash -o pipefail -c
        // cmd", the value of "-o" is skipped above and the result is 4. A script file ends the
        // search earlier, as a "-c" after it is the script's own argument.
        if (a.find('c') != std::string::npos) {
            if (k + 1 < words.size()) return k + 1;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void change_dir(SummaryState& state, Words args) {
    auto operands = operand_words(args, {});
    if (!operands.empty()) {
        // "cd -" goes back to a folder we never tracked; keep the one we know.
        if (operands.front() == "-") return;
        state.cwd = resolve_word_path(state, operands.front());
        return;
    }
    state.cwd = home_folder(state);
}

// Expects valid UTF-8. Recursive calls pass a word owned by the caller's pipelines, which outlive
// the call, and share state, so items of a nested script land in the place of the shell command
// that runs it.
void lex_clean(SummaryState& state, std::string_view line, unsigned depth) {
    Tokens tokens = Tokenizer(line).run();
    std::vector<Pipeline> pipelines = build_pipelines(tokens);
    // Frees the emptied tokens before the loop, which may recurse, so that nested levels do not
    // hold them.
    tokens = Tokens{};
    for (const Pipeline& pipeline : pipelines) {
        for (std::size_t index = 0; index < pipeline.size(); ++index) {
            // Checked before each command, nested scripts included, to stop long inputs early.
            if (state.items.size() >= kMaxItems) return;
            const SimpleCommand& command = pipeline[index];
            // May leave no words, as for "A=1 > out"; the redirects below are reported all the
            // same.
            std::size_t first = strip_prefixes(command.words);
            Words words(command.words.data() + first, command.words.size() - first);
            if (!words.empty()) {
                const Redirect* heredoc = nullptr;
                for (const Redirect& r : command.redirects) {
                    if (r.kind == RedirectKind::HereDoc) {
                        heredoc = &r;
                        break;
                    }
                }
                std::optional<std::size_t> script;
                // A bare "sh", or a shell given a script file, has no script word and goes to
                // classify_command like other programs.
                if (is_shell(program_name(words[0])) && words.size() > 1) script = script_index(words);
                if (script) {
                    // Past the depth limit the script is dropped without an item, which bounds the
                    // recursion.
                    if (depth <= kMaxScriptDepth) lex_clean(state, words[*script], depth + 1);
                } else if (words[0] == "cd" || words[0] == "pushd") {
                    // Only a cd that runs in this shell moves it; one inside a pipeline runs in a subshell.
                    if (pipeline.size() == 1) change_dir(state, words.subspan(1));
                } else {
                    classify_command(state, words, heredoc, index > 0);
                }
            }
            // Output files come after the command's own items. Truncating counts as "Write" and
            // appending as "Edit", so "make >> log" adds an "Edit" of log, while "2>/dev/null"
            // adds nothing.
            for (const Redirect& r : command.redirects) {
                if (r.kind != RedirectKind::Write && r.kind != RedirectKind::Append) continue;
                if (r.target.empty() || r.target.starts_with("/dev/")) continue;
                push_path_item(state, r.kind == RedirectKind::Write ? "Write" : "Edit", r.target);
            }
        }
    }
}

}  // namespace

void lex_command(SummaryState& state, std::string_view line, unsigned depth) {
    // Cleaning happens once here, since nested scripts are cut from text already cleaned. The
    // temporary string lives until the call returns, which keeps the views into it valid.
    lex_clean(state, clean_utf8(line), depth);
}

}  // namespace hive::shell
