/*
 * Checks the Windows side of the platform layer against the real system: folders, long paths,
 * error texts, hashing, threads, character sets, icons, and the resources of the running program
 * itself. The tests share no state. Most call one function and compare the result with a value
 * fixed in advance or read from the system by another route, such as an environment variable. The
 * resource tests read the executable they run in, so they depend on what was linked into it.
 * Helpers here build a test icon and look up version strings.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/encoding.h"
#include "harness/harness.h"
#include "platform/default_install_dir.h"
#include "platform/io_error.h"
#include "platform/known_folders.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "platform/thread.h"
#include "platform/window_icon.h"
#include "platform/windows/icon_pixels.h"
#include "platform/windows/win_util.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;

// 32768 characters is the most a variable can take, terminator included. On success the call
// returns the length without the terminator, on failure 0, and for a buffer that is too small the
// size it needs, so an unset variable gives an empty string.
std::wstring environment(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    return std::wstring(buffer, length < 32768 ? length : 0);
}

TEST(WindowsFolders, KnownFoldersAndTheConfigurationFolder) {
    const auto roaming = platform::roaming_app_data_dir();
    const auto local = platform::local_data_dir();
    ASSERT_TRUE(roaming && local);
    EXPECT_EQ(*roaming, fs::path(environment(L"APPDATA")));
    EXPECT_EQ(*local, fs::path(environment(L"LOCALAPPDATA")));
    EXPECT_EQ(default_install_dir_text(), "C:\\Program Files\\KESTRANLauncher\\Client");

    test::Harness harness;
    auto dir = harness.call("get_default_config_dir");
    ASSERT_TRUE(dir.ok()) << dir.error();
    // The folder has to exist after the call, not merely be named in its answer; the last check in
    // this test looks on disk.
    const fs::path expected = *roaming / L"Ostrandel" / L"KESTRAN";
    EXPECT_EQ(dir.value().get<std::string>(), path_to_utf8_lossy(expected));
    EXPECT_TRUE(fs::is_directory(expected));
}

// Wine opens long paths without the extended form; Windows does not, so the form itself is
// checked here.
TEST(WindowsLongPaths, ExtendedFormOnceMaxPathMatters) {
    // With 120 characters per folder, deep is 9 + 120 + 1 + 120 + 9 = 259 characters. With its
    // terminator it fills MAX_PATH (260) exactly, and the prefix is already expected at that
    // length.
    const std::wstring name(120, L'n');
    const std::wstring deep = L"C:\\games\\" + name + L"\\" + name + L"\\file.bin";
    // A short path comes back untouched, forward slashes included. A long one must be normalised
    // before it gets the prefix, because Windows does not resolve slashes, "." or ".." behind it.
    // A network path swaps its two leading backslashes for the UNC form, and a path that has the
    // prefix does not get a second one.
    const struct {
        std::wstring given;
        std::wstring expected;
    } cases[] = {
        {L"C:\\games\\short.bin", L"C:\\games\\short.bin"},
        {L"C:/games/short.bin", L"C:/games/short.bin"},
        {deep, L"\\\\?\\" + deep},
        {L"C:/games/" + name + L"/./x/../" + name + L"/file.bin", L"\\\\?\\" + deep},
        {L"\\\\server\\share\\" + name + L"\\" + name + L"\\f",
         L"\\\\?\\UNC\\server\\share\\" + name + L"\\" + name + L"\\f"},
        {L"\\\\?\\" + deep, L"\\\\?\\" + deep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::win::long_path(c.given), c.expected) << path_to_utf8_lossy(c.given);
    }
    // A relative one is made absolute first.
    const std::wstring relative = name + L"\\" + name + L"\\" + name;
    // The result depends on the current directory, so only its two ends can be checked.
    const std::wstring made = platform::win::long_path(relative);
    EXPECT_TRUE(made.starts_with(L"\\\\?\\")) << path_to_utf8_lossy(made);
    EXPECT_TRUE(made.ends_with(L"\\" + relative)) << path_to_utf8_lossy(made);
}

TEST(WindowsErrors, SystemTextsWithTheWindowsCode) {
    // ERROR_ACCESS_DENIED is 5. System messages normally end in a line break, which must be gone
    // before the code is appended.
    const std::string denied = io_error_text(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(denied.ends_with(" (os error 5)")) << denied;
    EXPECT_EQ(denied.find('\n'), std::string::npos);
    // errno values from the C library name the Windows code they stand for.
    EXPECT_EQ(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
              io_error_text(ERROR_FILE_NOT_FOUND));
    // A code in the system category is already a Windows code and must not be translated as an
    // errno value: 3 is "path not found" here but ESRCH in the C library.
    EXPECT_EQ(io_error_text(std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())),
              io_error_text(ERROR_PATH_NOT_FOUND));
    // A code that has no system message still yields a text ending in its decimal number:
    // 0x7FFFFFF0 is 2147483632.
    EXPECT_TRUE(io_error_text(0x7FFFFFF0).ends_with(" (os error 2147483632)"));
}

TEST(WindowsSha256, KnownDigestsThroughBCrypt) {
    EXPECT_EQ(platform::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(platform::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Many pieces, and the hasher starts over after each digest.
    platform::Sha256 sha;
    // 1000 updates of 1000 bytes make the well-known test message of one million "a" characters.
    const std::string piece(1000, 'a');
    for (int i = 0; i < 1000; ++i) sha.update(piece.data(), piece.size());
    EXPECT_EQ(platform::digest_hex(sha.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    sha.update("abc", 3);
    EXPECT_EQ(platform::digest_hex(sha.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WindowsThreads, NamedThreadWithItsOwnStack) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older Windows 10 releases do not export it. The step through
    // void* avoids compiler warnings about casting between unrelated function types.
    const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    ASSERT_NE(get_description, nullptr);
    // Written on the new thread and read on this one without a lock, which is sound only because
    // the call waits for the thread to finish.
    std::wstring seen;
    auto ran = platform::run_on_thread_and_wait("context creation", 8 * 1024 * 1024, [&] {
        PWSTR description = nullptr;
        if (SUCCEEDED(get_description(::GetCurrentThread(), &description))) {
            // The text belongs to the system's allocation, so it is copied before LocalFree
            // releases it.
            seen = description;
            ::LocalFree(description);
        }
        // Deeper than the default 1 MiB stack would allow.
        volatile char big[4 * 1024 * 1024];
        // Writing to both ends of a volatile array keeps the compiler from dropping it. The 4 MiB
        // fit the requested 8 MiB stack; if the size were ignored, the thread would overflow and
        // crash the test program.
        big[0] = 1;
        big[sizeof big - 1] = 2;
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(seen, L"context creation");
}

TEST(WindowsEncodings, LegacyBodiesThroughTheCodePages) {
    // In the first row 0x80 is the euro sign, while 0x81 has no character in windows-1252 and
    // comes out as U+0081, which is C2 81 in UTF-8. The iso-8859-2 bytes are split into two
    // literals because the "d" would otherwise be read as a further hex digit of \xF3.
    const struct {
        const char* charset;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"windows-1252", "caf\xE9 \x80 \x81", "café € \xC2\x81"},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"iso-8859-2",
         "\xB3\xF3"
         "d\xBC",
         "łódź"},
        {"shift_jis", "\x93\xFA\x96\x7B", "日本"},
        {"gbk", "\xD6\xD0\xCE\xC4", "中文"},
        {"euc-kr", "\xC7\xD1\xB1\xB9", "한국"},
        {"ibm866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        // No code page on Windows: the body is read as UTF-8.
        {"iso-8859-16", "caf\xC3\xA9", "café"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_body_text(c.bytes, std::string("text/html; charset=") + c.charset), c.text)
            << c.charset;
    }
}

TEST(WindowsIcon, ProgramIconFromResource32512) {
    const auto icon = platform::load_program_icon();
    ASSERT_TRUE(icon);
    // The expected size is the system's icon width, with 32 standing in if the metric is 0.
    const unsigned size = static_cast<unsigned>(::GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(icon->width, size > 0 ? size : 32u);
    EXPECT_EQ(icon->height, icon->width);
    ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
    // The artwork is round: clear corners, an opaque middle.
    EXPECT_EQ(icon->rgba[3], 0);
    // Byte offset of the centre pixel: for a 32 x 32 icon (16 * 32 + 16) * 4 = 2112, with its
    // alpha three bytes further on.
    const std::size_t middle = (std::size_t{icon->height} / 2 * icon->width + icon->width / 2) * 4;
    EXPECT_EQ(icon->rgba[middle + 3], 255);
}

// A 4 x 4 icon with colour B=10 G=20 R=30 and alpha 0 everywhere; the mask is black (opaque) in
// the top two rows.
HICON zero_alpha_icon() {
    std::uint32_t pixels[16];
    // Stored little-endian, the value lies in memory as 0A 14 1E 00, that is B, G, R, alpha.
    for (auto& p : pixels) p = 0x001E140A;
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so the first four pixels are the top row, as
    // in the mask.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = ::GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memcpy(bits, pixels, sizeof pixels);
    ::ReleaseDC(nullptr, dc);
    // Monochrome rows are WORD aligned: two bytes each, the top pixel row first.
    const BYTE mask_bits[8] = {0x00, 0, 0x00, 0, 0xF0, 0, 0xF0, 0};
    // A set mask bit means transparent. 0xF0 sets the four leftmost bits, one for each pixel of a
    // row, so the lower two rows are clear.
    HBITMAP mask = ::CreateBitmap(4, 4, 1, 1, mask_bits);
    ICONINFO parts{TRUE, 0, 0, mask, color};
    // The system copies both bitmaps into the icon, so they are deleted here. The icon itself
    // passes to the caller, who must call DestroyIcon.
    HICON icon = ::CreateIconIndirect(&parts);
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return icon;
}

TEST(WindowsIcon, AlphaComesFromTheMaskWhenEveryAlphaIsZero) {
    HICON icon = zero_alpha_icon();
    ASSERT_NE(icon, nullptr);
    auto pixels = platform::win::icon_pixels(icon, 4, 4);
    ::DestroyIcon(icon);
    ASSERT_TRUE(pixels) << pixels.error();
    ASSERT_EQ(pixels->rgba.size(), 64u);
    // The order is now R, G, B, so red and blue have changed places. Pixels 0 to 7 are the top two
    // rows, opaque by the mask.
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixels->rgba[i * 4 + 0], 30);
        EXPECT_EQ(pixels->rgba[i * 4 + 1], 20);
        EXPECT_EQ(pixels->rgba[i * 4 + 2], 10);
        EXPECT_EQ(pixels->rgba[i * 4 + 3], i < 8 ? 255 : 0);
    }
}

TEST(WindowsIcon, MonochromeIconsAndMissingResourcesFail) {
    const BYTE and_bits[8] = {};
    const BYTE xor_bits[8] = {};
    // An icon with one bit per pixel has no colour bitmap; Windows keeps both of its masks in a
    // single mask bitmap.
    HICON mono = ::CreateIcon(nullptr, 4, 4, 1, 1, and_bits, xor_bits);
    ASSERT_NE(mono, nullptr);
    auto pixels = platform::win::icon_pixels(mono, 4, 4);
    ::DestroyIcon(mono);
    ASSERT_FALSE(pixels);
    // The HRESULT form of ERROR_NOT_SUPPORTED: 0x80070000 plus 50 (0x32).
    EXPECT_EQ(pixels.error(), 0x80070032u);

    auto missing = platform::win::load_icon_resource(::GetModuleHandleW(nullptr), 32000);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error(), 0u);
}

TEST(WindowsResources, IconGroupHoldsSixEightBitRgbaPngs) {
    // Type 14 is RT_GROUP_ICON, the directory that lists the images of one icon. A null module
    // means the running program.
    HRSRC group = ::FindResourceW(nullptr, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, group)));
    ASSERT_GE(::SizeofResource(nullptr, group), 6u);
    // The header is three little-endian WORDs: reserved, type and image count, so the count sits
    // at bytes 4 and 5.
    const WORD count = static_cast<WORD>(dir[4] | dir[5] << 8);
    ASSERT_EQ(count, 6);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = dir + 6 + 14 * i;  // packed 14-byte entries
        // The width is a single byte, so 256 does not fit and is stored as 0.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        // The last two bytes of an entry are the ID of the RT_ICON resource (type 3) that holds
        // the image.
        const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
        HRSRC image = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr);
        const auto* png = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, image)));
        // The signature takes 8 bytes, then come the IHDR length, type, width and height at 4
        // bytes each, which puts the bit depth at offset 24 and the colour type at 25.
        ASSERT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0) << "entry " << i;
        // IHDR: bit depth 8, colour type 6 (RGBA).
        EXPECT_EQ(png[24], 8) << "entry " << i;
        EXPECT_EQ(png[25], 6) << "entry " << i;
    }
    // Compares the order as well as the sizes: the directory must list them from small to large.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The key joins language 0000 and code page 04b0, which is 1200 in decimal. It has to match
    // the translation pair checked in the test below, or no string is found.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    // For strings the length counts characters with the terminator. Ruling out 0 first keeps
    // length - 1 from wrapping round.
    if (!::VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(WindowsResources, VersionBlockAndManifestOfTheProgramFile) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, block.data()));

    // Points into block, as the other queried values do, so block must outlive them.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts: 0x00000001 is 0 and 1, 0x00040000 is 4 and 0, together
    // 0.1.4.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00040000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00040000u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    // Here the length is in bytes: one language and code page pair of two WORDs.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0000);
    EXPECT_EQ(translation[1], 1200);
    EXPECT_EQ(version_string(block, L"CompanyName"), L"Ostrandel");
    EXPECT_EQ(version_string(block, L"FileDescription"), L"KESTRAN Launcher");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"0.1.4");
    EXPECT_EQ(version_string(block, L"ProductName"), L"KESTRAN Launcher");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"0.1.4");
    EXPECT_NE(version_string(block, L"LegalCopyright").find(L"Ostrandel"), std::wstring::npos);

    // Type 24 is RT_MANIFEST, and ID 1 is the one Windows applies to an executable when it starts
    // a process.
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(nullptr, found)));
    // Resource data carries no terminator, so the size has to be passed along.
    const std::string manifest(data, ::SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
    EXPECT_NE(manifest.find("language=\"*\""), std::string::npos);
}

}  // namespace
}  // namespace kestran
