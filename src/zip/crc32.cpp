/*
 * Extends a running CRC-32 by a block of bytes, so data can be fed in pieces, each result being
 * passed back in.
 */
#include "zip/crc32.h"

#if KESTRAN_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace kestran::zip {

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#if KESTRAN_HAVE_ISAL
    // Folding with carry-less multiplies: several times zlib's table code.
    return crc32_gzip_refl(crc, data, size);
#else
    while (size > 0) {
        // zlib takes the length as a uInt, hence pieces of 1 GiB at most.
        const auto piece = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
        crc = static_cast<std::uint32_t>(::crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
#endif
}

}  // namespace kestran::zip
