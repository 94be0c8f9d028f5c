#include "platform/command_line.h"

namespace kestran {

void append_windows_argument(std::string& line, std::string_view arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    if (quote) line.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // A run of backslashes is literal unless a quote follows it.
            if (c == '"') line.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        line.push_back(c);
    }
    if (quote) {
        line.append(backslashes, '\\');
        line.push_back('"');
    }
}

std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args) {
    // The program name is read up to the next quote with no escapes at all.
    if (program.find('"') != std::string_view::npos) return std::nullopt;
    std::string line;
    line.reserve(program.size() + 2 + args.size() * 16);
    line.push_back('"');
    line.append(program);
    line.push_back('"');
    for (const auto& arg : args) {
        line.push_back(' ');
        append_windows_argument(line, arg);
    }
    return line;
}

}  // namespace kestran
