/*
 * Builds the text of an XDG desktop entry that starts a program with its arguments at log-on. Each
 * part of the command is first quoted for Exec, then the joined line gets the escapes of a string
 * value, because a reader undoes the two in the opposite order. The text is only returned, not
 * written anywhere.
 */
#include "shell/autostart_entry.h"

namespace kestran::shell {

namespace {

// Values of a desktop entry are strings with their own escapes on top of the Exec quoting.
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string quoted(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        // Inside the quotes these four characters need a backslash, while % is doubled because a
        // single one starts a field code: 50%$ becomes "50%%\$".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs the quotes too, or it would vanish between the spaces of Exec.
    if (argument.empty() || argument.find_first_of(reserved) != std::string_view::npos)
        return quoted(argument);
    std::string out;
    for (char c : argument) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

std::string autostart_desktop_entry(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& arguments) {
    std::string exec = quoted(program);
    for (const auto& argument : arguments) exec += " " + desktop_exec_argument(argument);
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=" + escape_string_value(name) + "\n";
    // The argument a\b is "a\\b" after quoting and "a\\\\b" here.
    entry += "Exec=" + escape_string_value(exec) + "\n";
    entry += "Terminal=false\n";
    entry += "StartupNotify=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

}  // namespace kestran::shell
