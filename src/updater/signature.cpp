// minisign signatures: a signature line of algorithm (2 bytes), key id (8) and Ed25519
// signature (64), then a trusted comment whose own signature covers the first signature and
// the comment text, so neither can be swapped.

#include <sodium.h>

#include <cstring>

#include "updater/updater.h"

namespace kestran::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: verify_signature cuts off exactly this length, and
// what remains must be the signed comment byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::string> base64_decode(std::string_view text) {
    // As large as the input, which is always enough since four base64 characters give at most
    // three bytes; the resize below cuts it to the real length.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored, so a space or line break inside the text stops the decoder.
    // Because an end pointer is passed, sodium reports where it stopped instead of failing, and
    // the comparison with the end of the text rejects such leftovers.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return std::string(line);
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto at = text.find('\n', start);
        if (at == text.npos) at = text.size();
        std::string line(text.substr(start, at - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines in the middle are kept because callers pick lines by index; only the empty
        // rest after a final newline is dropped. "a\r\nb\n" gives "a" and "b".
        if (!line.empty() || at < text.size()) lines.push_back(std::move(line));
        start = at + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The .minisig text itself, or decoded from the base64 that feeds carry.
std::optional<std::string> signature_text(std::string_view signature) {
    std::string trimmed = trim_line(signature);
    // The prefix tells the two forms apart: it contains a colon, which is no base64 character, so
    // the plain text could not pass as encoded.
    if (trimmed.starts_with(kUntrusted)) return trimmed;
    auto decoded = base64_decode(trimmed);
    if (decoded && decoded->starts_with(kUntrusted)) return decoded;
    return std::nullopt;
}

std::string hex_id(const std::uint8_t* id) {
    // minisign shows the id as a little-endian number.
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // Walks from the last byte to the first, so the bytes 01 02 03 04 05 06 07 08 print as
    // 0807060504030201. The caller must supply at least eight bytes.
    for (int i = 7; i >= 0; --i) {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 15];
    }
    return text;
}

bool sodium_ready() {
    // sodium_init returns 1 when the library is already running, so only a negative value is a
    // failure. The static keeps the first result for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    if (!sodium_ready()) return fail("update signature: the crypto library failed to start");
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return fail(
            "update signature: this launcher was built without an update key "
            "(KESTRAN_UPDATER_PUBKEY) and installs no update");
    const std::string invalid = "update signature: the updater public key is invalid";
    std::string key_line = trim_line(text);
    // A bare key line is valid base64 as well, so the decoded content decides: only a whole key
    // file starts with the comment prefix, and then its second line holds the key.
    if (auto file = base64_decode(key_line); file && file->starts_with(kUntrusted)) {
        auto lines = lines_of(*file);
        if (lines.size() < 2) return fail(invalid);
        key_line = trim_line(lines[1]);
    }
    auto record = base64_decode(key_line);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the fixed offsets of the copies
    // below rely on this size.
    if (!record || record->size() != 42 || record->compare(0, 2, "Ed") != 0) return fail(invalid);
    PublicKey key;
    std::memcpy(key.key_id.data(), record->data() + 2, 8);
    std::memcpy(key.key.data(), record->data() + 10, 32);
    return key;
}

Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::string_view data) {
    if (!sodium_ready()) return fail("update signature: the crypto library failed to start");
    auto text = signature_text(signature);
    if (!text) return fail("update signature: not a minisign signature");
    auto lines = lines_of(*text);
    // The lines by index: untrusted comment, signature record, trusted comment, and the signature
    // over that comment. Neither signature covers the first line.
    if (lines.size() < 4 || !lines[2].starts_with(kTrusted))
        return fail("update signature: not a minisign signature");
    auto record = base64_decode(trim_line(lines[1]));
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, so the reads at offsets 2 and
    // 10 stay inside the record.
    if (!record || record->size() != 74) return fail("update signature: not a minisign signature");
    const auto* bytes = reinterpret_cast<const unsigned char*>(record->data());
    const bool prehashed = record->compare(0, 2, "ED") == 0;
    if (!prehashed && record->compare(0, 2, "Ed") != 0)
        return fail("update signature: unsupported signature algorithm");
    // Comparing ids gives a clear message for a package signed with another key; the proof is the
    // signature check that follows.
    if (std::memcmp(bytes + 2, key.key_id.data(), 8) != 0)
        return fail("update signature: signed with key " + hex_id(bytes + 2) +
                    ", but the trusted key is " + hex_id(key.key_id.data()));
    const unsigned char* sig = bytes + 10;

    int verified = -1;
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // Unkeyed, at the full 64 bytes. BLAKE2b mixes the output length into the hash, so a
        // shorter digest would not be a prefix of this one and would not verify.
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        verified = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(
            sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data());
    }
    if (verified != 0) return fail("update signature: the package does not match its signature");

    auto global = base64_decode(trim_line(lines[3]));
    if (!global || global->size() != crypto_sign_BYTES)
        return fail("update signature: not a minisign signature");
    // The prefix was checked above, so the cut stays in range. The comment is not trimmed, since a
    // changed space would break its signature.
    const std::string_view comment = std::string_view(lines[2]).substr(kTrusted.size());
    // Built with an explicit length because signature bytes may include zeros. The signed message
    // is these 64 bytes followed directly by the comment text.
    std::string signed_part(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
    signed_part += comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), key.key.data()) != 0)
        return fail("update signature: the trusted comment does not match its signature");
    return {};
}

}  // namespace kestran::updater
