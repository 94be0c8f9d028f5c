/*
 * Splits a command line into arguments in one pass from left to right. The program name is read
 * first by its own simpler rule; each later argument is then built character by character, with a
 * flag that tells whether white space is inside quotes.
 */
#include "platform/windows_argv.h"

namespace kestran::test {

std::vector<std::string> parse_windows_command_line(std::string_view line) {
    std::vector<std::string> argv;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name: up to the closing quote, or up to white space; no escapes.
    std::string program;
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program.push_back(line[i++]);
        if (i < n) ++i;
    } else {
        while (i < n && line[i] != ' ' && line[i] != '\t') program.push_back(line[i++]);
    }
    argv.push_back(program);

    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        // White space at the end of the line adds no empty argument.
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (c == '\\') {
                std::size_t backslashes = 0;
                while (i < n && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                // Backslashes are special only in front of a quote. Three and a quote give one
                // backslash and a literal quote; two and a quote give one backslash, and the quote
                // is left for the next round to open or close quoting.
                if (i < n && line[i] == '"') {
                    arg.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(backslashes, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // "" inside quotes is one literal quote.
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                arg.push_back(c);
                ++i;
            }
        }
        // Pushed even when empty, so a bare "" counts as an argument.
        argv.push_back(arg);
    }
    return argv;
}

}  // namespace kestran::test
