/*
 * Tests the ZIP reader on archives that build_zip puts together in memory, including ones with
 * wrong sizes, checksums, signatures and disk numbers. open_bytes writes such an archive to a
 * scratch directory and opens it, and read_entry then streams one entry out through its decoder.
 * Failures are kept apart by stage: a bad directory or end record stops the opening and leaves a
 * text in Opened::error, while damaged or unsupported entries let the archive open and fail in
 * read_entry. The system headers at the top serve system_cp437, an independent conversion to
 * compare names with.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/zip_archive.h"
#include "zip_writer.h"

namespace kestran::zip {
namespace {

using test::build_zip;
using test::ScratchDir;
using test::TestEntry;

// Holds an open archive or the text of why it did not open. `dir` is declared first so that it is
// destroyed last: the archive is gone before its file is deleted.
struct Opened {
    ScratchDir dir;
    std::optional<Archive> archive;
    std::string error;
};

// A failure to open is stored, not asserted, so that tests can expect one; `error` stays empty on
// success. Returning a pointer gives the directory one owner and keeps it as long as the archive.
std::unique_ptr<Opened> open_bytes(const std::string& bytes) {
    auto o = std::make_unique<Opened>();
    test::write_file(o->dir / "a.zip", bytes);
    auto r = open_archive_file(o->dir / "a.zip");
    if (r) {
        o->archive.emplace(std::move(*r));
    } else {
        o->error = r.error();
    }
    return o;
}

// Reads entry i whole in pieces of `piece` bytes; the error text when a step fails.
Result<std::string> read_entry(Archive& archive, std::size_t i, std::size_t piece = 8192) {
    KESTRAN_TRY_ASSIGN(auto reader, archive.open_entry(i));
    std::string out;
    std::vector<std::uint8_t> buf(piece);
    for (;;) {
        // Only a read of zero bytes ends the entry. A wrong checksum or size must therefore come
        // out as an error of read, or a damaged entry would look complete.
        KESTRAN_TRY_ASSIGN(const std::size_t n, reader->read(buf.data(), buf.size()));
        if (n == 0) return out;
        out.append(reinterpret_cast<char*>(buf.data()), n);
    }
}

TEST(ZipReader, EveryMethodDecodesToTheExactBytes) {
    const std::string text = test::word_text(300'000, 1);
    const std::string noise = test::random_bytes(20'000, 2);
    struct Case {
        const char* label;
        std::uint16_t method;
        bool end_marker;
    };
    // Method 14 comes twice: with an end marker the stream says where it ends, without one the
    // decoder has to stop at the entry's size.
    const Case cases[] = {{"stored", 0, true},       {"deflate", 8, true},
                          {"bzip2", 12, true},       {"lzma with end marker", 14, true},
                          {"lzma sized", 14, false}, {"zstd", 93, true},
                          {"xz", 95, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<TestEntry> entries;
        for (const std::string* data : {&text, &noise}) {
            TestEntry e;
            e.name = "f" + std::to_string(entries.size());
            e.data = *data;
            e.method = c.method;
            e.lzma_end_marker = c.end_marker;
            entries.push_back(e);
        }
        TestEntry empty;
        empty.name = "empty";
        empty.method = c.method;
        empty.lzma_end_marker = c.end_marker;
        entries.push_back(empty);
        auto o = open_bytes(build_zip(entries));
        ASSERT_TRUE(o->archive) << o->error;
        ASSERT_EQ(o->archive->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // Each entry is opened twice, so open_entry has to start afresh each time. 777 divides
            // no power of two, so pieces end at odd places in whatever a decoder has ready.
            for (std::size_t piece : {std::size_t{8192}, std::size_t{777}}) {
                auto got = read_entry(*o->archive, i, piece);
                ASSERT_TRUE(got) << got.error();
                EXPECT_TRUE(*got == entries[i].data) << "entry " << i << " piece " << piece;
            }
        }
    }
}

TEST(ZipReader, Deflate64LongLengthsAndFarDistances) {
    test::Deflate64Writer w;
    w.literals(test::random_bytes(61'000, 3));
    w.match(65'538, 40'000);  // length code 285 with all 16 extra bits, distance code 30
    w.match(300, 60'000);     // distance code 31
    // Repeats the last byte 258 times. The writer encodes this length as code 284 with extra value
    // 31, since code 285 has another meaning in deflate64.
    w.match(258, 1);
    w.literals("tail");
    w.end_fixed_block(false);
    // A stored block has to start on a byte boundary. The decoder must then resume reading bits
    // and keep its history, as the last match reaches back across this block.
    w.stored_block(test::random_bytes(5'000, 4), false);
    w.literals("after stored");
    w.match(65'536, 65'536);  // the farthest distance
    w.end_fixed_block(true);

    TestEntry e;
    e.name = "d64.bin";
    e.method = 9;
    e.data = w.decoded();
    e.compressed = w.stream();
    // Dynamic-code blocks: raw deflate without 258-byte matches reads the same as deflate64.
    TestEntry dynamic;
    dynamic.name = "dynamic.txt";
    dynamic.method = 9;
    dynamic.data = test::word_text(200'000, 5);
    dynamic.compressed = test::compress(8, dynamic.data);
    auto o = open_bytes(build_zip({e, dynamic}));
    ASSERT_TRUE(o->archive) << o->error;
    for (std::size_t i = 0; i < 2; ++i) {
        auto got = read_entry(*o->archive, i, 1000);
        ASSERT_TRUE(got) << got.error();
        EXPECT_TRUE(*got == (i == 0 ? e.data : dynamic.data)) << i;
    }
}

TEST(ZipReader, DamagedStreamsFailWithTheDecodersText) {
    const std::string data = test::word_text(50'000, 6);
    struct Case {
        std::uint16_t method;
        std::string packed;
        const char* text;
    };
    std::string bz = test::compress(12, data);
    bz[bz.size() / 2] ^= 0x55;
    std::string d64 = test::compress(8, data);
    d64[0] = static_cast<char>(0x07);  // block type 3
    std::string deflate = test::compress(8, data);
    deflate.resize(deflate.size() / 2);
    const Case cases[] = {{12, bz, "bzip2: invalid data"},
                          {9, d64, "corrupt deflate64 stream"},
                          {8, deflate, "corrupt deflate stream"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestEntry e;
        e.name = "x";
        e.method = c.method;
        e.data = data;
        e.compressed = c.packed;
        auto o = open_bytes(build_zip({e}));
        ASSERT_TRUE(o->archive) << o->error;
        auto got = read_entry(*o->archive, 0);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.text);
    }
}

TEST(ZipReader, Zip64SizesAndEndRecords) {
    TestEntry big;
    big.name = "big.bin";
    big.method = 8;
    big.data = test::word_text(100'000, 7);
    big.zip64 = true;
    TestEntry small;
    small.name = "small.txt";
    small.data = "hello";
    test::ZipOptions options;
    options.zip64_end = true;
    // Offsets in the archive do not count these 19 bytes: the first entry is recorded at 0 but
    // lies at 19, and the reader has to work out the shift.
    options.prefix = "self-extractor stub";
    auto o = open_bytes(build_zip({small, big}, options));
    ASSERT_TRUE(o->archive) << o->error;
    ASSERT_EQ(o->archive->size(), 2u);
    EXPECT_EQ(o->archive->entry(1).uncompressed_size, big.data.size());
    EXPECT_EQ(*read_entry(*o->archive, 0), "hello");
    EXPECT_TRUE(*read_entry(*o->archive, 1) == big.data);
}

TEST(ZipReader, Zip64RecordsDecideTheDiskCount) {
    TestEntry e;
    e.name = "x";
    e.data = "x";
    test::ZipOptions one_disk;
    one_disk.zip64_end = true;
    // In the 16-bit field 0xFFFF only points to the zip64 records, whose own number decides; it
    // must not be taken for a disk number.
    one_disk.disk_number = 0xFFFF;
    auto opened = open_bytes(build_zip({e}, one_disk));
    ASSERT_TRUE(opened->archive) << opened->error;
    EXPECT_EQ(*read_entry(*opened->archive, 0), "x");

    test::ZipOptions split = one_disk;
    split.zip64_disk_number = 1;
    EXPECT_EQ(open_bytes(build_zip({e}, split))->error,
              "unsupported Zip archive: Support for multi-disk files is not implemented");
}

// The xz stream with the dictionary size of its first block's LZMA2 filter set to `code`
// (40: 4 GiB), and the block header's checksum made to match.
std::string with_xz_dictionary(std::string stream, std::uint8_t code) {
    const std::size_t header = 12;
    // The first byte stores the header size in units of four, less one: a value of 2 means (2 + 1)
    // * 4 = 12 bytes, checksum included.
    const std::size_t header_size = (static_cast<std::uint8_t>(stream[header]) + 1) * 4;
    const auto flags = static_cast<std::uint8_t>(stream[header + 1]);
    std::size_t pos = header + 2;
    // Steps over a variable-length number: a set high bit means another byte follows, and `pos`
    // ends up just behind the last one.
    auto skip_number = [&] {
        while (static_cast<std::uint8_t>(stream[pos++]) & 0x80) {
        }
    };
    // Two optional sizes stand before the filter, each there only if its flag is set, so the
    // filter's place has to be found by walking.
    if (flags & 0x40) skip_number();
    if (flags & 0x80) skip_number();
    EXPECT_EQ(stream[pos], 0x21);  // LZMA2, one property byte
    EXPECT_EQ(stream[pos + 1], 1);
    // An even code c stands for 2 << (c / 2 + 11) bytes: 28 gives 2 << 25, which is 64 MiB.
    stream[pos + 2] = static_cast<char>(code);
    // The checksum covers the header without its own last four bytes, which hold it lowest byte
    // first. Left stale, it would make the decoder see a damaged header instead of a large window.
    const std::uint32_t crc =
        test::crc32_of(std::string_view(stream).substr(header, header_size - 4));
    for (int i = 0; i < 4; ++i)
        stream[header + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));
    return stream;
}

TEST(ZipReader, XzAndLzmaEntriesGetAtMost256MiBOfMemory) {
    const std::string zeros(1 << 20, '\0');
    const std::string xz = test::compress(95, zeros);
    TestEntry xz_64m;
    xz_64m.name = "xz 64 MiB window";
    xz_64m.method = 95;
    xz_64m.data = zeros;
    xz_64m.compressed = with_xz_dictionary(xz, 28);
    TestEntry xz_4g = xz_64m;
    xz_4g.name = "xz 4 GiB window";
    xz_4g.compressed = with_xz_dictionary(xz, 40);

    // Method 14 asks for 4 GiB in its header; an entry gets no more window than its size.
    std::string lzma = test::compress(14, zeros);
    // Method 14 data starts with four bytes of version and length, then five of properties: byte 4
    // holds the coding settings, bytes 5 to 8 the dictionary size.
    for (int i = 5; i < 9; ++i) lzma[i] = '\xFF';
    TestEntry lzma_small;
    lzma_small.name = "lzma 4 GiB window, 1 MiB entry";
    lzma_small.method = 14;
    lzma_small.data = zeros;
    lzma_small.compressed = lzma;
    TestEntry lzma_big = lzma_small;
    lzma_big.name = "lzma 4 GiB window, 1 GiB entry";
    // Only the stated size is raised; the data stays 1 MiB. The window is then cut from 4 GiB to 1
    // GiB, which is still above the limit.
    lzma_big.size = 1ull << 30;

    auto o = open_bytes(build_zip({xz_64m, xz_4g, lzma_small, lzma_big}));
    ASSERT_TRUE(o->archive) << o->error;
    EXPECT_TRUE(*read_entry(*o->archive, 0) == zeros);
    EXPECT_EQ(read_entry(*o->archive, 1).error(),
              "xz: the entry needs more than 256 MiB of memory to decode");
    EXPECT_TRUE(*read_entry(*o->archive, 2) == zeros);
    EXPECT_EQ(read_entry(*o->archive, 3).error(),
              "lzma: the entry needs more than 256 MiB of memory to decode");
}

TEST(ZipReader, DecoderMemoryIsToldFromTheHeadOfTheData) {
    constexpr std::uint64_t MiB = 1 << 20;
    const std::string zeros(MiB, '\0');
    const std::string xz = test::compress(95, zeros);
    std::string lzma_4g = test::compress(14, zeros);
    for (int i = 5; i < 9; ++i) lzma_4g[i] = '\xFF';
    struct Case {
        std::string name;
        std::uint16_t method;
        std::optional<std::string> compressed;
        std::uint64_t at_least;
        std::uint64_t at_most;
    };
    // Ranges leave room for the working memory that libraries add. 256 MiB is reported both when
    // the need is greater and when the head is too short to tell. bzip2 takes about four bytes for
    // each byte of its block: 4 * 900,000 = 3,600,000.
    const Case cases[] = {
        {"stored", 0, std::nullopt, 0, 0},
        {"deflate", 8, std::nullopt, 1, MiB},
        {"bzip2, 900 kB blocks", 12, std::nullopt, 3'600'000, 5 * MiB},
        {"xz, 8 MiB dictionary", 95, std::nullopt, 8 * MiB, 10 * MiB},
        {"xz, 64 MiB dictionary", 95, with_xz_dictionary(xz, 28), 64 * MiB, 66 * MiB},
        {"xz, 4 GiB dictionary", 95, with_xz_dictionary(xz, 40), 256 * MiB, 256 * MiB},
        {"xz, cut after its stream header", 95, xz.substr(0, 12), 256 * MiB, 256 * MiB},
        {"lzma, 4 GiB dictionary, 1 MiB entry", 14, lzma_4g, MiB, 3 * MiB},
        {"zstd, 1 MiB frame", 93, std::nullopt, MiB, 3 * MiB},
    };
    std::vector<TestEntry> entries;
    for (const auto& c : cases) {
        TestEntry e;
        e.name = c.name;
        e.method = c.method;
        e.data = zeros;
        e.compressed = c.compressed;
        entries.push_back(e);
    }
    auto o = open_bytes(build_zip(entries));
    ASSERT_TRUE(o->archive) << o->error;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Opening must succeed even for the cut stream and the 4 GiB window. The need can be asked
        // for before the first read, and refusing is left to read.
        auto reader = o->archive->open_entry(i);
        ASSERT_TRUE(reader) << reader.error();
        const std::uint64_t need = (*reader)->decoder_memory();
        EXPECT_GE(need, cases[i].at_least);
        EXPECT_LE(need, cases[i].at_most);
    }
}

TEST(ZipReader, MoreThan65535Entries) {
    // 70,000 does not fit the 16-bit count, so build_zip adds the zip64 end records by itself.
    // Only the last entry gets data, so reading it shows that the directory was followed to its
    // end.
    std::vector<TestEntry> entries(70'000);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = "e" + std::to_string(i);
    entries.back().data = "last";
    auto o = open_bytes(build_zip(entries));
    ASSERT_TRUE(o->archive) << o->error;
    ASSERT_EQ(o->archive->size(), 70'000u);
    EXPECT_EQ(o->archive->entry(69'999).name, "e69999");
    EXPECT_EQ(*read_entry(*o->archive, 69'999), "last");
}

// Code page 437 as the system converts it: its code page on Windows, iconv on Linux.
std::string system_cp437(const std::string& bytes) {
#ifdef _WIN32
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        ::MultiByteToWideChar(437, 0, bytes.data(), size, wide.data(), size)));
    std::string out(wide.size() * 3, '\0');
    out.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
#else
    iconv_t cd = iconv_open("UTF-8", "CP437");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* o = out.data();
    std::size_t out_left = out.size();
    // iconv moves the pointers and lowers the counts as it goes; what remains in out_left gives
    // the length of the result.
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
#endif
}

TEST(ZipReader, NamesByFlagCodePageAndUnicodeField) {
    std::string upper;
    for (int b = 0x80; b <= 0xFF; ++b) upper += static_cast<char>(b);
    TestEntry cp437;
    cp437.name = "cp/" + upper;
    TestEntry utf8;
    utf8.name = "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xFF.txt";  // one invalid byte
    // Bit 11 says that the name is UTF-8. The stray 0xFF must turn into U+FFFD (EF BF BD) and
    // neither fail the archive nor switch the name to code page 437.
    utf8.flags = 1u << 11;
    TestEntry field;
    field.name = "legacy\x81.txt";
    // The field carries a checksum of the raw name. As it matches here, the field's name replaces
    // the one in the header.
    field.central_extra = test::unicode_path_extra(field.name, "\xE2\x82\xAC.txt");
    auto o = open_bytes(build_zip({cp437, utf8, field}));
    ASSERT_TRUE(o->archive) << o->error;
    EXPECT_EQ(o->archive->entry(0).name, "cp/" + system_cp437(upper));
    EXPECT_EQ(o->archive->entry(1).name, "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xEF\xBF\xBD.txt");
    EXPECT_EQ(o->archive->entry(2).name, "\xE2\x82\xAC.txt");

    field.central_extra = test::unicode_path_extra(field.name, "x.txt", 0x12345678);
    auto bad = open_bytes(build_zip({field}));
    EXPECT_EQ(bad->error, "invalid Zip archive: CRC32 checksum failed on Unicode extra field");
}

TEST(ZipReader, DuplicateNamesKeepTheFirstPlaceAndTheLastData) {
    TestEntry a1, b, a2;
    a1.name = a2.name = "a.txt";
    a1.data = "first";
    a2.data = "second";
    b.name = "b.txt";
    b.data = "bee";
    auto o = open_bytes(build_zip({a1, b, a2}));
    ASSERT_TRUE(o->archive) << o->error;
    ASSERT_EQ(o->archive->size(), 2u);
    EXPECT_EQ(o->archive->entry(0).name, "a.txt");
    EXPECT_EQ(*read_entry(*o->archive, 0), "second");
    EXPECT_EQ(*read_entry(*o->archive, 1), "bee");
}

TEST(ZipReader, ArchiveLevelFailures) {
    TestEntry e;
    e.name = "x";
    e.data = "x";
    test::ZipOptions split;
    split.disk_number = 1;
    test::ZipOptions commented;
    // The comment contains the end record's signature, nearer to the end of the file than the real
    // one, so finding the signature is not enough to accept a record.
    commented.comment = std::string(1000, 'c') + "PK\x05\x06 inside the comment";
    struct Case {
        std::string bytes;
        const char* error;
    };
    const std::string good = build_zip({e});
    // The fourth row cuts out 8 bytes just before the 22-byte end record, so the directory is
    // shorter than the record says. The last row must open, hence its empty error.
    const Case cases[] = {
        {"just some text\n", "invalid Zip archive: Could not find EOCD"},
        {"", "invalid Zip archive: Could not find EOCD"},
        {build_zip({e}, split),
         "unsupported Zip archive: Support for multi-disk files is not implemented"},
        {good.substr(0, good.size() - 30) + good.substr(good.size() - 22),
         "invalid Zip archive: Invalid central directory size or offset"},
        {build_zip({e}, commented), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto o = open_bytes(c.bytes);
        EXPECT_EQ(o->error, c.error);
    }
}

TEST(ZipReader, EntryLevelFailures) {
    TestEntry encrypted;
    encrypted.name = "secret/";
    encrypted.flags = 1;
    TestEntry aes;
    aes.name = "aes.bin";
    aes.method = 99;
    aes.central_extra = test::aes_extra(8);
    // It has the same name as `aes`, so in the first archive this record replaces it; `aes` is
    // read from an archive of its own at the end.
    TestEntry aes_unknown = aes;
    aes_unknown.central_extra = test::aes_extra(1);
    TestEntry unknown;
    unknown.name = "implode";
    unknown.method = 6;
    TestEntry broken;
    broken.name = "broken";
    broken.break_local_signature = true;
    TestEntry bad_crc;
    bad_crc.name = "crc";
    bad_crc.data = std::string(20'000, 'z');
    bad_crc.method = 8;
    bad_crc.crc = 1;
    // The bytes match their checksum, but not the size the directory states.
    TestEntry longer = bad_crc;
    longer.name = "longer";
    longer.crc.reset();
    longer.size = longer.data.size() - 1;
    auto o = open_bytes(build_zip({encrypted, aes, aes_unknown, unknown, broken, bad_crc, longer}));
    ASSERT_TRUE(o->archive) << o->error;
    // The later aes record replaced the first one of the same name.
    ASSERT_EQ(o->archive->size(), 6u);
    const char* errors[] = {"unsupported Zip archive: Password required to decrypt file",
                            "unsupported Zip archive: Compression method not supported",
                            "unsupported Zip archive: Compression method not supported",
                            "invalid Zip archive: Invalid local file header",
                            "Invalid checksum",
                            "Invalid size"};
    for (std::size_t i = 0; i < 6; ++i) {
        auto got = read_entry(*o->archive, i);
        ASSERT_FALSE(got) << i;
        EXPECT_EQ(got.error(), errors[i]);
    }
    auto only_aes = open_bytes(build_zip({aes}));
    ASSERT_TRUE(only_aes->archive);
    EXPECT_EQ(read_entry(*only_aes->archive, 0).error(), "provided password is incorrect");
}

}  // namespace
}  // namespace kestran::zip
