/*
 * Carries an install outcome as one line of text and puts installer result codes into words.
 * handoff_line writes "end", or "failed" with the code and an optional message;
 * parse_handoff_output takes back that shape and nothing looser, so the two must change together.
 * The other two functions stand apart from the format: one judges a result code, the other
 * explains it. Nothing here keeps state between calls.
 */
#include "platform/installer_handoff.h"

#include <charconv>

#include "common/text.h"

namespace kestran::platform {

namespace {

constexpr std::string_view END_LINE = "end";
constexpr std::string_view FAILED_WORD = "failed ";

// Windows Installer result codes (winerror.h).
constexpr unsigned SUCCESS = 0;
constexpr unsigned CANCELLED = 1223;  // the elevation prompt was declined
constexpr unsigned USER_EXIT = 1602;
constexpr unsigned INSTALL_FAILURE = 1603;
constexpr unsigned ALREADY_RUNNING = 1618;
constexpr unsigned PACKAGE_OPEN_FAILED = 1619;
constexpr unsigned PACKAGE_INVALID = 1620;
constexpr unsigned PACKAGE_REJECTED = 1625;
constexpr unsigned PRODUCT_VERSION = 1638;
constexpr unsigned REBOOT_INITIATED = 1641;
constexpr unsigned REBOOT_REQUIRED = 3010;

}  // namespace

std::string handoff_line(const HandoffReport& report) {
    if (report.kind == HandoffReport::Kind::end_now) return std::string(END_LINE) + "\n";
    std::string line = std::string(FAILED_WORD) + std::to_string(report.code);
    std::string message(trim(report.message));
    // The parser refuses a line feed inside the report, so each break character becomes a blank: a
    // "\r\n" within the message is sent as two blanks.
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    if (!message.empty()) line += " " + message;
    return line + "\n";
}

std::optional<HandoffReport> parse_handoff_output(std::string_view output) {
    // The closing line feed proves that the line arrived whole: "failed 16", cut off from "failed
    // 1603", would otherwise pass as code 16.
    if (output.empty() || output.back() != '\n') return std::nullopt;
    output.remove_suffix(1);
    if (output.find('\n') != std::string_view::npos) return std::nullopt;
    if (output == END_LINE) return HandoffReport{};
    if (!output.starts_with(FAILED_WORD)) return std::nullopt;
    output.remove_prefix(FAILED_WORD.size());
    HandoffReport report{HandoffReport::Kind::failed, 0, {}};
    const auto [end, error] =
        std::from_chars(output.data(), output.data() + output.size(), report.code);
    // No digits, a minus sign or a number too large for unsigned ends here.
    if (error != std::errc() || end == output.data()) return std::nullopt;
    std::string_view rest(end, output.data() + output.size() - end);
    if (!rest.empty()) {
        // For "failed 1603 Disk full" the rest is " Disk full" and the message "Disk full";
        // "failed 1603x" is refused.
        if (rest.front() != ' ') return std::nullopt;
        report.message = std::string(rest.substr(1));
    }
    return report;
}

bool installer_succeeded(unsigned code) {
    return code == SUCCESS || code == REBOOT_REQUIRED || code == REBOOT_INITIATED;
}

std::string installer_failure_text(unsigned code, std::string_view installer_message) {
    std::string reason;
    switch (code) {
        case CANCELLED:
        case USER_EXIT:
            // The installer's own words for a declined prompt say less than this.
            reason = "the installation was cancelled";
            break;
        case ALREADY_RUNNING:
            reason = "another installation is in progress; try again once it has finished";
            break;
        default: {
            // The installer's own message outranks the fixed texts below, which serve only when it
            // is blank.
            const std::string_view message = trim(installer_message);
            if (!message.empty()) {
                reason = message;
                break;
            }
            switch (code) {
                case PACKAGE_OPEN_FAILED:
                case PACKAGE_INVALID:
                    reason = "Windows Installer could not open the update package";
                    break;
                case PACKAGE_REJECTED:
                    reason = "the system's policy forbids this installation";
                    break;
                case PRODUCT_VERSION:
                    reason = "another version of the launcher is already installed";
                    break;
                case INSTALL_FAILURE:
                    reason = "the installation failed";
                    break;
                default:
                    reason = "the installer failed";
            }
        }
    }
    // Code 1602 gives "the installation was cancelled (installer error 1602)".
    return reason + " (installer error " + std::to_string(code) + ")";
}

}  // namespace kestran::platform
