#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the
// end of the test, and small executable shell scripts placed inside it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestran::test {

class TempFolder {
  public:
    explicit TempFolder(std::string_view name_part = "kestran test") {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                (std::string(name_part) + " " + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A /bin/sh script with the execute bit set.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body));
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
}

// A firewall tool stand-in: each run appends one line, its arguments each followed by "|".
inline void write_recording_tool(const std::filesystem::path& path,
                                 const std::filesystem::path& record) {
    write_script(path, "for a in \"$@\"; do printf '%s|' \"$a\" >> '" + record.generic_string() +
                           "'; done\necho >> '" + record.generic_string() + "'\n");
}

// Joins an argument list the way write_recording_tool records it.
inline std::string recorded_line(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += a + "|";
    return line;
}

}  // namespace kestran::test
