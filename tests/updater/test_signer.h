/*
 * Builds minisign public-key and signature texts in memory with libsodium, for a fixed or a newly
 * made Ed25519 key. A SigningKey carries the id and secret; minisign() signs the data or its hash,
 * signs that signature together with the trusted comment, and lays both out as text.
 */
#pragma once
// Signs update packages the way the release tooling does (minisign), with the test key of
// tests/fixtures/updater-test-key.txt or a fresh key.

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace kestran::test {

inline std::string base64(std::string_view bytes) {
    // The macro's length counts the NUL that sodium_bin2base64 writes: one input byte needs 5,
    // four characters and the NUL.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline std::string from_hex(std::string_view hex) {
    std::string out(hex.size() / 2, '\0');
    sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(),
                   nullptr, nullptr, nullptr);
    return out;
}

struct SigningKey {
    std::string key_id;  // 8 bytes
    std::string secret;  // 64 bytes, libsodium's seed + public key
    // Skips the 32-byte seed; a secret shorter than that makes substr throw.
    std::string public_key() const { return secret.substr(32); }

    // The settings' form: base64 of the two-line public-key file.
    std::string settings_text() const {
        // Encoded twice: the inner base64 holds 2 + 8 + 32 = 42 bytes as 56 characters, the outer
        // one wraps the whole file text, line breaks included.
        return base64("untrusted comment: minisign public key\n" +
                      base64("Ed" + key_id + public_key()) + "\n");
    }

    static SigningKey test_key() {
        return {from_hex("11dd834c82942e5e"),
                from_hex("6c362bd689aa1a44083e9658648ed3bd1a01b8e765eec29ca6816c6267eb9736ac43eba9b"
                         "072e9127f12e281b414c75024ba86cd0911d2a46eb83cbd88d24164")};
    }
    // The caller picks the id, so a fresh key can carry the same id as another key. It must be 8
    // bytes to keep the layout.
    static SigningKey fresh(std::string key_id) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        return {std::move(key_id), std::string(reinterpret_cast<char*>(sk), sizeof sk)};
    }
};

// libsodium reads 64 bytes of the secret whatever the string's length, so the key must be
// complete.
inline std::string sign_raw(const SigningKey& key, std::string_view message) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char*>(key.secret.data()));
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

// The .minisig text; "ED" signs the BLAKE2b-512 of the data.
inline std::string minisign(
    const SigningKey& key, std::string_view data, bool prehashed = true,
    std::string trusted_comment = "timestamp:1766000000\tfile:kestran-launcher") {
    std::string message(data);
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        message.assign(reinterpret_cast<char*>(digest), sizeof digest);
    }
    const std::string sig = sign_raw(key, message);
    // Covers the raw signature and the comment's text without its "trusted comment: " label, so
    // changing either one breaks this second signature.
    const std::string global = sign_raw(key, sig + trusted_comment);
    // The tag must agree with what was signed: "ED" for the digest, "Ed" for the data itself. Tag,
    // id and signature make 74 bytes, 100 characters in base64.
    return "untrusted comment: signature from kestran test key\n" +
           base64(std::string(prehashed ? "ED" : "Ed") + key.key_id + sig) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n";
}

}  // namespace kestran::test
