#pragma once
// SHA-256 through the system's own implementation (BCrypt on Windows, OpenSSL on Linux).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestran::platform {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given since construction or the last finish; starts over.
    Digest finish();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Lower-case hexadecimal.
std::string digest_hex(const Sha256::Digest& digest);
std::string sha256_hex(std::string_view bytes);

}  // namespace kestran::platform
