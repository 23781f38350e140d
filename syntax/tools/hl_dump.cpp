// Prints the highlighted lines of a file: each span as slot:text. For looking at grammars by eye.
#include <fstream>
#include <iostream>
#include <sstream>

#include "syntax/highlight.hpp"
#include "syntax/language.hpp"

// Exits with 2 on wrong usage and with 1 when no language or no highlighting is found.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: hl_dump FILE [LANGUAGE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A language given on the command line wins over detection by name and content.
    std::uint8_t id = argc > 2 ? syntax::resolve_language(argv[2]) : syntax::detect_language(argv[1], text);
    if (id == syntax::kNoLanguage) {
        std::cerr << "no language\n";
        return 1;
    }
    auto lines = syntax::highlight(text, id);
    if (!lines) {
        std::cerr << "no highlight\n";
        return 1;
    }
    std::size_t at = 0;
    for (const auto& spans : *lines) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        std::cout << line << "\n   ";
        // Span offsets count from the start of their line, not of the text. The cast prints the
        // slot as a number.
        for (const auto& s : spans) std::cout << " " << int(s.slot) << ":" << line.substr(s.start, s.end - s.start);
        std::cout << "\n";
        // After a last line without a newline, at rests at the end of the text, where substr still
        // gives an empty view instead of throwing.
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
}
