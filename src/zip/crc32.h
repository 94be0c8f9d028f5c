#pragma once
// CRC-32 of the ZIP format (the reflected IEEE polynomial), by the fastest code at hand.

#include <cstddef>
#include <cstdint>

namespace kestran::zip {

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace kestran::zip
