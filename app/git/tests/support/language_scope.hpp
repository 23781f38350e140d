#pragma once
// The program's language for one test: English again when it ends, however the test ends.
#include <cstdint>

#include "app/shell/texts.hpp"

namespace git_ui::testing {

struct LanguageScope {
    explicit LanguageScope(std::uint8_t l) { shell::set_language(l); }
    ~LanguageScope() { shell::set_language(0); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

}  // namespace git_ui::testing
