// Build tool: turns the front end's build output into the compiled-in asset table, the
// capability description into the permission table, and a file into a byte array.
//
//   embed assets DIST_DIR OUT.cpp FUNCTION
//   embed capabilities CAPABILITY.json OUT.cpp
//   embed bytes FILE OUT.cpp SYMBOL

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/siphash.h"

namespace fs = std::filesystem;
using kestran::PathHashes;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        if (read_file(path) == text) return;
    }
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

std::string c_literal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 4 + bytes.size() / 16 * 4 + 2);
    out += '"';
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        if (i % 64 == 63 && i + 1 < bytes.size()) out += "\"\n\"";
    }
    out += '"';
    return out;
}

std::string brotli_compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    // A 22-bit window keeps decoding memory at 4 MiB.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_base64(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

struct Layout {
    std::uint64_t key;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::size_t> slot_of;  // input index -> entry index
};

// Searches a key and per-bucket displacements so that every path lands on its own index.
Layout search_layout(const std::vector<std::string>& paths) {
    const auto n = static_cast<std::uint32_t>(paths.size());
    const std::uint32_t buckets = std::max<std::uint32_t>(1, (n + 2) / 3);
    std::mt19937_64 rng(0x4b455354u);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        Layout layout{rng(), std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets, {0, 0}),
                      std::vector<std::size_t>(n)};
        std::vector<PathHashes> hashes;
        std::vector<std::vector<std::size_t>> bucket_members(buckets);
        for (std::size_t i = 0; i < n; ++i) {
            hashes.push_back(kestran::path_hashes(layout.key, paths[i]));
            bucket_members[hashes.back().g % buckets].push_back(i);
        }
        std::vector<std::uint32_t> order(buckets);
        for (std::uint32_t b = 0; b < buckets; ++b) order[b] = b;
        std::sort(order.begin(), order.end(), [&](auto a, auto b) {
            return bucket_members[a].size() > bucket_members[b].size();
        });
        std::vector<bool> taken(n, false);
        bool ok = true;
        for (std::uint32_t b : order) {
            const auto& members = bucket_members[b];
            if (members.empty()) continue;
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<std::uint32_t> slots;
                    bool fits = true;
                    for (std::size_t m : members) {
                        const std::uint32_t slot = kestran::displaced_index(hashes[m], d1, d2, n);
                        if (taken[slot] ||
                            std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                            fits = false;
                            break;
                        }
                        slots.push_back(slot);
                    }
                    if (!fits) continue;
                    for (std::size_t k = 0; k < members.size(); ++k) {
                        taken[slots[k]] = true;
                        layout.slot_of[members[k]] = slots[k];
                    }
                    layout.displacements[b] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) return layout;
    }
    throw std::runtime_error("no perfect-hash layout found");
}

std::string namespace_open(const std::string& qualified, std::string& name) {
    std::string ns;
    const auto pos = qualified.rfind("::");
    name = pos == std::string::npos ? qualified : qualified.substr(pos + 2);
    return pos == std::string::npos ? std::string() : qualified.substr(0, pos);
}

int embed_assets(const fs::path& dist, const fs::path& out, const std::string& function) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paths, stored, scripts;
    for (const auto& file : files) {
        std::string rel = "/" + fs::relative(file, dist).generic_string();
        const std::string data = read_file(file);
        paths.push_back(rel);
        stored.push_back(brotli_compress(data));
        if (file.extension() == ".js" || file.extension() == ".mjs") {
            scripts.push_back("'sha256-" + sha256_base64(data) + "'");
        }
    }
    std::sort(scripts.begin(), scripts.end());

    std::string name;
    const std::string ns = namespace_open(function, name);
    std::ostringstream src;
    src << "// Generated by tools/embed from the front end's build output. Do not edit.\n"
        << "#include \"config/asset_table.h\"\n\n";
    if (!ns.empty()) src << "namespace " << ns << " {\n\n";
    src << "namespace {\n\nusing kestran::AssetEntry;\nusing kestran::Displacement;\nusing "
           "kestran::HashRecord;\n\n";
    Layout layout{0, {}, {}};
    if (!paths.empty()) layout = search_layout(paths);
    std::vector<std::size_t> by_slot(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) by_slot[layout.slot_of[i]] = i;
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
        src << "constexpr char kData" << s << "[] = " << c_literal(stored[by_slot[s]]) << ";\n";
    }
    src << "\nconstexpr Displacement kDisplacements[] = {";
    for (const auto& [d1, d2] : layout.displacements) src << "{" << d1 << "u, " << d2 << "u}, ";
    if (layout.displacements.empty()) src << "{0u, 0u}";
    src << "};\n\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
        src << "    {" << nlohmann::json(paths[by_slot[s]]).dump() << ", {kData" << s
            << ", sizeof kData" << s << " - 1}},\n";
    }
    if (by_slot.empty()) src << "    {\"\", {}},\n";
    src << "};\n\nconstexpr HashRecord kScripts[] = {\n";
    for (const auto& s : scripts)
        src << "    {HashRecord::Kind::Script, " << nlohmann::json(s).dump() << "},\n";
    if (scripts.empty()) src << "    {HashRecord::Kind::Script, \"\"},\n";
    src << "};\n\n}  // namespace\n\n"
        << "const kestran::AssetTable& " << name << "() {\n"
        << "    static const kestran::AssetTable table{\n"
        << "        " << layout.key << "ull,\n"
        << "        std::span<const Displacement>(kDisplacements, " << layout.displacements.size()
        << "),\n"
        << "        std::span<const AssetEntry>(kEntries, " << by_slot.size() << "),\n"
        << "        std::span<const HashRecord>(kScripts, " << scripts.size() << "),\n"
        << "        kestran::PageHashMap{" << layout.key << "ull, {}, {}},\n"
        << "    };\n    return table;\n}\n";
    if (!ns.empty()) src << "\n}  // namespace " << ns << "\n";
    write_if_changed(out, src.str());
    return 0;
}

// The capability description grants permission identifiers ("window:allow-minimize") to
// window labels; each identifier becomes one grant of its command key.
int embed_capabilities(const fs::path& file, const fs::path& out) {
    const auto cap = nlohmann::json::parse(read_file(file));
    std::map<std::string, std::vector<std::string>> grants;  // key -> window patterns per grant
    const auto windows = cap.at("windows").get<std::vector<std::string>>();
    if (!cap.value("local", false))
        throw std::runtime_error("only local capabilities are supported");
    for (const auto& permission : cap.at("permissions")) {
        const std::string id = permission.get<std::string>();
        const auto colon = id.find(':');
        const std::string prefix = "allow-";
        if (colon == std::string::npos || id.compare(colon + 1, prefix.size(), prefix) != 0) {
            throw std::runtime_error("unsupported permission " + id);
        }
        std::string op = id.substr(colon + 1 + prefix.size());
        std::replace(op.begin(), op.end(), '-', '_');
        const std::string key = "plugin:" + id.substr(0, colon) + "|" + op;
        for (const auto& w : windows) grants[key].push_back(w);
    }
    std::ostringstream src;
    src << "// Generated by tools/embed from the capability description. Do not edit.\n"
        << "#include \"config/permission_table.h\"\n\nnamespace kestran {\n\n"
        << "const std::vector<GeneratedGrant>& generated_grants() {\n"
        << "    static const std::vector<GeneratedGrant> grants = {\n";
    for (const auto& [key, patterns] : grants) {
        for (const auto& p : patterns) {
            src << "        {" << nlohmann::json(key).dump() << ", " << nlohmann::json(p).dump()
                << "},\n";
        }
    }
    src << "    };\n    return grants;\n}\n\n}  // namespace kestran\n";
    write_if_changed(out, src.str());
    return 0;
}

int embed_bytes(const fs::path& file, const fs::path& out, const std::string& symbol) {
    std::string name;
    const std::string ns = namespace_open(symbol, name);
    const std::string data = read_file(file);
    std::ostringstream src;
    src << "// Generated by tools/embed. Do not edit.\n#include <string_view>\n\n";
    if (!ns.empty()) src << "namespace " << ns << " {\n\n";
    src << "namespace {\nconstexpr char kBytes[] = " << c_literal(data) << ";\n}  // namespace\n\n"
        << "std::string_view " << name << "() { return {kBytes, sizeof kBytes - 1}; }\n";
    if (!ns.empty()) src << "\n}  // namespace " << ns << "\n";
    write_if_changed(out, src.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 4 && args[0] == "assets") return embed_assets(args[1], args[2], args[3]);
        if (args.size() == 3 && args[0] == "capabilities")
            return embed_capabilities(args[1], args[2]);
        if (args.size() == 4 && args[0] == "bytes") return embed_bytes(args[1], args[2], args[3]);
        std::cerr << "usage: embed assets DIST OUT.cpp FUNCTION | capabilities FILE OUT.cpp | "
                     "bytes FILE OUT.cpp SYMBOL\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "embed: " << e.what() << "\n";
        return 1;
    }
}
