#pragma once
// Arguments that the Windows command-line quoting must carry through intact: blanks, quotes,
// backslashes before quotes and at the end, empty, paths and non-ASCII text.

#include <string>
#include <vector>

namespace kestran {

inline const std::vector<std::string> QUOTING_CASES = {
    "plain",
    "with space",
    "with\ttab",
    "",
    " ",
    "say \"hi\"",
    "\"",
    "\"\"",
    "trailing\\",
    "trailing space and backslash \\",
    "two trailing\\\\",
    "backslash before quote\\\"x",
    "\\\\\"",
    "C:\\Program Files\\Kestran\\",
    "\\\\server\\share\\x",
    "a\\b\\c",
    "-launcher_code=abc def",
    "Кестран Игра",
    "日本語\\",
};

}  // namespace kestran
