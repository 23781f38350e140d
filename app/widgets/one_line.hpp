#pragma once
// Names from outside (files, folders, projects, branches, messages) drawn in a row of their own.
#include <string>
#include <string_view>

namespace widgets {

// `text` as one line: ill-formed UTF-8 as U+FFFD, the C0 controls and DEL as their control
// pictures (U+2400 + code, U+2421), the C1 controls and the line and paragraph separators as "?".
// A row then never breaks in two, and a name with a line feed still shows that it has one.
std::string one_line(std::string_view text);

}  // namespace widgets
