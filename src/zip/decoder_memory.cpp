// How much memory a decoder takes, told from the head of an entry's data before it decodes,
// so that entries decoded side by side can share one budget.

#include <lzma.h>

#include <algorithm>
#include <cstdlib>

#include "zip/decoder.h"

namespace kestran::zip {

namespace {

// The fixed state of the small decoders: windows of 32 or 64 KiB and their tables.
constexpr std::uint64_t kSmallDecoder = 256 * 1024;
// Beside the window or the dictionary: tables, block buffers and the library's own state.
constexpr std::uint64_t kOverhead = 1 << 20;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t bzip2_memory(std::span<const std::uint8_t> head) {
    // "BZh" and the block size in hundreds of kB; the decoder keeps four bytes per block byte.
    if (head.size() < 4 || head[0] != 'B' || head[1] != 'Z' || head[2] != 'h' || head[3] < '1' ||
        head[3] > '9')
        return kSmallDecoder;
    return static_cast<std::uint64_t>(head[3] - '0') * 400'000 + kSmallDecoder;
}

// Method 14 as its decoder sets it up: the dictionary no larger than the entry's own output.
std::uint64_t zip_lzma_memory(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (head.size() < 9) return LZMA_MEMORY_LIMIT;
    std::uint64_t dict = le32(head.data() + 5);
    dict = std::max<std::uint64_t>(std::min<std::uint64_t>(dict, size), LZMA_DICT_SIZE_MIN);
    return dict + kOverhead;
}

std::uint64_t xz_memory(std::span<const std::uint8_t> head) {
    // The stream header, then the first block's header with its filters; later blocks of one
    // stream use the same filters as the first in what xz writes.
    if (head.size() < LZMA_STREAM_HEADER_SIZE + 1) return LZMA_MEMORY_LIMIT;
    lzma_stream_flags flags;
    if (lzma_stream_header_decode(&flags, head.data()) != LZMA_OK) return kSmallDecoder;
    const std::uint8_t* block_head = head.data() + LZMA_STREAM_HEADER_SIZE;
    if (block_head[0] == 0) return kSmallDecoder;  // no block at all: the index follows
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = flags.check;
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(block_head[0]);
    if (head.size() < LZMA_STREAM_HEADER_SIZE + block.header_size) return LZMA_MEMORY_LIMIT;
    if (lzma_block_header_decode(&block, nullptr, block_head) != LZMA_OK) return kSmallDecoder;
    const std::uint64_t need = lzma_raw_decoder_memusage(filters);
    for (std::size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(filters[i].options);
    return need == UINT64_MAX ? kSmallDecoder : need + kOverhead;
}

std::uint64_t zstd_memory(std::span<const std::uint8_t> head) {
    // The frame header: the window, or for a single-segment frame its content size.
    constexpr std::uint32_t kMagic = 0xFD2FB528;
    if (head.size() < 5 || le32(head.data()) != kMagic) return kSmallDecoder;
    const std::uint8_t descriptor = head[4];
    const bool single_segment = (descriptor & 0x20) != 0;
    const unsigned content_size_flag = descriptor >> 6;
    static constexpr unsigned kDictIdBytes[] = {0, 1, 2, 4};
    static constexpr unsigned kContentSizeBytes[] = {0, 2, 4, 8};
    const unsigned content_size_bytes =
        content_size_flag == 0 && single_segment ? 1 : kContentSizeBytes[content_size_flag];
    std::size_t pos = 5;
    std::uint64_t window = 0;
    if (!single_segment) {
        if (head.size() < pos + 1) return LZMA_MEMORY_LIMIT;
        const unsigned exponent = head[pos] >> 3;
        const std::uint64_t base = 1ull << (10 + exponent);
        window = base + (base / 8) * (head[pos] & 7);
        ++pos;
    }
    pos += kDictIdBytes[descriptor & 3];
    if (content_size_bytes > 0) {
        if (head.size() < pos + content_size_bytes) return LZMA_MEMORY_LIMIT;
        std::uint64_t content = 0;
        for (unsigned i = content_size_bytes; i-- > 0;) content = (content << 8) | head[pos + i];
        if (content_size_bytes == 2) content += 256;
        window = single_segment ? content : std::min(window, content);
    }
    return window + kOverhead;
}

}  // namespace

std::uint64_t decoder_memory(std::uint16_t method, std::span<const std::uint8_t> head,
                             std::uint64_t uncompressed_size) {
    std::uint64_t need = kSmallDecoder;
    switch (method) {
        case METHOD_STORED:
            need = 0;
            break;
        case METHOD_BZIP2:
            need = bzip2_memory(head);
            break;
        case METHOD_LZMA:
            need = zip_lzma_memory(head, uncompressed_size);
            break;
        case METHOD_XZ:
            need = xz_memory(head);
            break;
        case METHOD_ZSTD:
            need = zstd_memory(head);
            break;
        default:
            break;
    }
    return std::min(need, LZMA_MEMORY_LIMIT);
}

}  // namespace kestran::zip
