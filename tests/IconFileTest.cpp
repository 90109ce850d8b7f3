// The icon files: the ICO format as read and built, icons saved as ICO files and decoded from
// them through the system, the renewal rule's age, and every image judged by its own header
// before any is decoded, so that no file, cached or downloaded, costs more than a bounded time
// and memory.
#include "subsystems/icons/IconFile.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/icons/IconDecoding.h"
#include "tests/support/IconCacheFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace brimlore;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Colours in these tests are written 0xRRGGBB, so this is a red of strength 0xDC with no green or
// blue.
constexpr uint32_t kRed = 0xDC0000;

// A day has 1440 minutes. Ticks are units of 100 ns, as the staleness cases below show by
// subtracting 1 for that span.
constexpr uint64_t kMinute = kTicksPerDay / 1440;
constexpr uint64_t kFresh = kTicksPerDay; // a day old

} // namespace

// ---- The ICO format and the renewal rules

TEST(IcoFormat, DirectoryIsCheckedBeforeAnyImageIsRead) {
    // One 16x16 image of 32 bits. The header takes 6 bytes and its single entry 16, so the image
    // starts at offset 22; the patches below count on this layout.
    const std::string good = SolidIcon(kRed);
    // Overwrites as many bytes as it is given in a copy, so the length stays the same and only the
    // chosen field differs from the good file. Bytes that include zeros need std::string with an
    // explicit length, because a plain literal would end at the first zero.
    auto patched = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Offsets 0, 2 and 4 hold the reserved word, the type and the image count. The entry starts at
    // 6, with its image size at 14 and its image offset at 18. Raising the count to 2 makes the
    // directory 6 + 2 * 16 = 38 bytes long, so the image at 22 now lies inside it.
    struct Case {
        const char* name;
        std::string file;
        bool valid;
    } cases[] = {
        {"a real icon", good, true},
        {"empty", "", false},
        {"an HTML page", "<html><body>Not here</body></html>", false},
        {"reserved word set", patched(0, std::string("\1\0", 2)), false},
        {"a cursor", patched(2, std::string("\2\0", 2)), false},
        {"no images", patched(4, std::string("\0\0", 2)), false},
        {"directory cut short", good.substr(0, 15), false},
        {"image runs past the end", good.substr(0, good.size() - 1), false},
        {"image inside the directory", patched(18, std::string("\6\0\0\0", 4)), false},
        {"image of size 0", patched(14, std::string("\0\0\0\0", 4)), false},
        {"two entries, one directory", patched(4, std::string("\2\0", 2)), false},
    };
    for (const Case& c : cases) {
        auto entries = ParseIcoDirectory(c.file);
        EXPECT_EQ(entries.has_value(), c.valid) << c.name;
        // Testing c.valid as well keeps a wrongly accepted file from being measured against the
        // good icon's values, since the line above has already reported it.
        if (entries && c.valid) {
            ASSERT_EQ(entries->size(), 1u);
            EXPECT_EQ((*entries)[0].width, 16);
            EXPECT_EQ((*entries)[0].bitCount, 32);
            EXPECT_EQ((*entries)[0].offset, 22u);
        }
    }
}

TEST(IcoFormat, BuiltFilesLoadAsTheIconsTheyDescribe) {
    // 32 bits: left half opaque blue, right half transparent by the mask.
    IcoImage color;
    color.width = color.height = 16;
    // Pixels are stored as blue, green, red, alpha, so the bytes C8 00 00 FF are an opaque
    // 0x0000C8.
    color.bitCount = 32;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            color.colorBits += x < 8 ? std::string("\xC8\0\0\xFF", 4) : std::string(4, '\0');
    // A mask row has one bit per pixel, 16 bits or 2 bytes here, padded to 4 because DIB rows end
    // on a DWORD boundary. A set bit means transparent: 00 keeps the left eight pixels and FF
    // clears the right eight.
    for (int y = 0; y < 16; ++y)
        color.maskBits += std::string("\x00\xFF\0\0", 4);
    // 1 bit: black everywhere but for a transparent top row (the last DIB row).
    IcoImage mono;
    mono.width = mono.height = 16;
    mono.bitCount = 1;
    mono.palette = {0x000000, 0xFFFFFF};
    // 16 rows of 4 bytes, all zero, so each pixel picks palette entry 0, black.
    mono.colorBits = std::string(64, '\0');
    mono.maskBits = std::string(60, '\0') + std::string("\xFF\xFF\0\0", 4);

    struct Case {
        const char* name;
        const IcoImage& image;
        // Expected 0xRRGGBB values after drawing over white, where a transparent pixel reads as
        // 0xFFFFFF. The top sample lies in the left half, so it is blue for the colour icon and
        // white only for the one with the transparent top row.
        uint32_t left, right, top;
    } cases[] = {
        {"32 bits with mask", color, 0x0000C8, 0xFFFFFF, 0x0000C8},
        {"1 bit", mono, 0x000000, 0x000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        std::string file = BuildIcoFile(c.image);
        auto entries = ParseIcoDirectory(file);
        ASSERT_TRUE(entries) << c.name;
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].bitCount, c.image.bitCount);
        // CreateIconFromResourceEx needs DWORD-aligned bits, and offset 22 is not a multiple of 4,
        // so the image is copied out first. The size is rounded up to whole DWORDs: 5 bytes would
        // take 2.
        std::vector<DWORD> aligned(((*entries)[0].size + 3) / 4);
        memcpy(aligned.data(), file.data() + 22, (*entries)[0].size);
        HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(aligned.data()),
                                                (*entries)[0].size, TRUE, 0x00030000, 16, 16, 0);
        ASSERT_TRUE(icon) << c.name;
        auto pixels = IconPixelsOverWhite(icon);
        ::DestroyIcon(icon);
        // Pixels run row by row from the top, 16 to a row: this is row 8, column 2. Column 13
        // below lies in the right half, and row 0 is the top row.
        EXPECT_EQ(pixels[8 * 16 + 2], c.left) << c.name;
        EXPECT_EQ(pixels[8 * 16 + 13], c.right) << c.name;
        EXPECT_EQ(pixels[0 * 16 + 2], c.top) << c.name;
    }
    // The mask is now 63 bytes instead of the 64 that 16 rows of 4 need.
    IcoImage wrong = color;
    wrong.maskBits.pop_back();
    EXPECT_THROW(BuildIcoFile(wrong), std::invalid_argument);
    // Copying again restores the full mask, so the next throw cannot come from the byte removed
    // above.
    wrong = color;
    wrong.width = 300;
    EXPECT_THROW(BuildIcoFile(wrong), std::invalid_argument);
}

TEST(IcoFormat, IconsAreSavedAsFilesThatShowTheSamePicture) {
    char system[MAX_PATH];
    ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string library = std::string(system) + "\\user32.dll";
    HICON small = nullptr, large = nullptr;
    // The returned count covers both handles, one large and one small, hence 2 for a single index.
    ASSERT_EQ(::ExtractIconExA(library.c_str(), 1, &large, &small, 1), 2u);
    // Monochrome: a black square with a transparent frame, on white.
    BYTE andBits[32 * 4], xorBits[32 * 4] = {};
    for (int y = 0; y < 32; ++y)
        for (int b = 0; b < 4; ++b)
            andBits[y * 4 + b] = y < 4 || y >= 28 || b == 0 || b == 3;
    HICON mono = ::CreateIcon(nullptr, 32, 32, 1, 1, andBits, xorBits);
    ASSERT_TRUE(mono);

    for (HICON icon : {small, large, mono}) {
        std::string file = IcoFileOf(icon);
        auto entries = ParseIcoDirectory(file);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        const IcoEntry& e = (*entries)[0];
        // The monochrome icon must stay at 1 bit and not be widened to 32 when it is saved.
        EXPECT_EQ(e.bitCount, icon == mono ? 1 : 32);
        std::vector<DWORD> aligned((e.size + 3) / 4);
        memcpy(aligned.data(), file.data() + e.offset, e.size);
        // Loading at the entry's own width and height avoids scaling, which would change pixels
        // and defeat the exact comparison below.
        HICON loaded = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(aligned.data()), e.size,
                                                  TRUE, 0x00030000, e.width, e.height, 0);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(IconPixelsOverWhite(loaded), IconPixelsOverWhite(icon));
        ::DestroyIcon(loaded);
        ::DestroyIcon(icon);
    }
}

// Letter case and parameters after the semicolon do not matter. Being an image type is not enough:
// image/png is refused, and so is an empty type.
TEST(IcoFormat, ContentTypeVouchesForAnIconWhenItNamesOne) {
    struct Case {
        const char* type;
        bool icon;
    } cases[] = {{"image/x-icon", true},
                 {"image/vnd.microsoft.icon", true},
                 {"IMAGE/X-ICON; charset=binary", true},
                 {"text/html", false},
                 {"image/png", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ContentTypeNamesIcon(c.type), c.icon) << c.type;
}

TEST(IcoFormat, AFileIsStaleOnlyWhenOlderThanSevenDays) {
    // Only the distance from this moment matters; it is large enough that subtracting a week
    // cannot wrap below zero.
    const uint64_t now = 133000000000000000ULL;
    // The limit itself is still fresh, and one tick past it is stale. A file written after now
    // must count as fresh too, although a plain unsigned now - lastWrite would wrap to an enormous
    // age.
    struct Case {
        const char* name;
        uint64_t lastWrite;
        bool stale;
    } cases[] = {
        {"just written", now, false},
        {"a day old", now - kTicksPerDay, false},
        {"exactly seven days", now - 7 * kTicksPerDay, false},
        {"seven days and 100 ns", now - 7 * kTicksPerDay - 1, true},
        {"seven days and a minute", now - 7 * kTicksPerDay - kMinute, true},
        {"from the future", now + 30 * kTicksPerDay, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStale(now, c.lastWrite), c.stale) << c.name;
}

// ---- Images judged by their headers before any is decoded

TEST(IcoFormat, ImagesDeclareTheirSizeInTheirOwnHeaders) {
    std::string png = ZeroPng(16, 16, 8, 6, 16);
    // A PNG has an 8-byte signature, then the first chunk's length at 8 and its type at 12. In
    // IHDR the width is at 16, the height at 20, the bit depth at 24 and the colour type at 25, so
    // cutting at 24 loses the depth.
    auto patched = [](std::string s, size_t at, const std::string& bytes) {
        return s.replace(at, bytes.size(), bytes);
    };
    // No width can be negative, so -1 can mark the rows where no declared size is expected.
    constexpr int64_t kNo = -1;
    // Reading a header and allowing a decode are separate verdicts: 257x1 is read correctly and
    // then refused. A DIB in an icon counts colour and mask rows together, so height 32 means 16,
    // -32 means 16 stored top-down, and 0x7FFFFFFF halves to 0x3FFFFFFF. The size in bytes counts
    // as well: 256 * 256 pixels of 8 bytes make 524288 and are refused, while 4 bytes each make
    // 262144 and pass.
    struct Case {
        const char* name;
        std::string image;
        int64_t width, height; // kNo: no header that is read
        bool decodes;
    } cases[] = {
        {"PNG 16x16 RGBA", png, 16, 16, true},
        {"PNG 256x256 RGBA", ZeroPng(256, 256, 8, 6, 1), 256, 256, true},
        {"PNG 256x256 grey, 1 bit", ZeroPng(256, 256, 1, 0, 1), 256, 256, true},
        {"PNG 257x1", ZeroPng(257, 1, 8, 6, 1), 257, 1, false},
        {"PNG 1x257", ZeroPng(1, 257, 8, 6, 1), 1, 257, false},
        {"PNG 10000x10000, 1 bit", ZeroPng(10000, 10000, 1, 0, 1), 10000, 10000, false},
        {"PNG 256x256 RGBA of 16 bits: 512 KB", ZeroPng(256, 256, 16, 6, 1), 256, 256, false},
        {"PNG 4294967295 wide", patched(png, 16, "\xFF\xFF\xFF\xFF"), kNo, 0, false},
        {"PNG 0 high", patched(png, 20, std::string(4, '\0')), kNo, 0, false},
        {"PNG colour type 5", patched(png, 25, "\x05"), kNo, 0, false},
        {"PNG RGBA of 4 bits", patched(png, 24, "\x04"), kNo, 0, false},
        {"PNG whose first chunk is not IHDR", patched(png, 12, "IDAT"), kNo, 0, false},
        {"PNG cut inside IHDR", png.substr(0, 24), kNo, 0, false},
        {"DIB 16x16, 32 bits", DibHeader(16, 32, 32), 16, 16, true},
        {"DIB 256x256, 32 bits", DibHeader(256, 512, 32), 256, 256, true},
        {"DIB 16x16 top-down", DibHeader(16, -32, 8), 16, 16, true},
        {"DIB 16x16 core header", std::string("\x0C\0\0\0\x10\0\x20\0\x01\0\x04\0", 12), 16, 16,
         true},
        {"DIB 257x257", DibHeader(257, 514, 32), 257, 257, false},
        {"DIB declaring 30000x30000", DibHeader(30000, 60000, 32), 30000, 30000, false},
        {"DIB of 2^31 - 1 rows", DibHeader(16, 0x7FFFFFFF, 1), 16, 0x3FFFFFFF, false},
        {"DIB height 0", DibHeader(16, 0, 32), kNo, 0, false},
        {"DIB width -16", DibHeader(-16, 32, 32), kNo, 0, false},
        {"DIB of 64 bits", DibHeader(16, 32, 64), kNo, 0, false},
        {"DIB RLE8", DibHeader(16, 32, 8, 1), kNo, 0, false},
        {"DIB holding a JPEG", DibHeader(16, 32, 0, 4), kNo, 0, false},
        {"DIB of an unknown header size", DibHeader(16, 32, 32, 0, 41), kNo, 0, false},
        {"DIB cut short", DibHeader(16, 32, 32).substr(0, 20), kNo, 0, false},
        {"nothing", "", kNo, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto declared = ReadDeclaredImage(c.image);
        // This has to be an ASSERT, since the sizes below mean nothing when a header was read
        // where none was expected, or the reverse.
        ASSERT_EQ(declared.has_value(), c.width != kNo);
        if (declared) {
            EXPECT_EQ(declared->width, c.width);
            EXPECT_EQ(declared->height, c.height);
            EXPECT_EQ(declared->png, c.image.substr(0, 4) == "\x89PNG");
        }
        // An image without a readable header counts as one that may not be decoded; the && also
        // keeps an empty optional from being dereferenced.
        EXPECT_EQ(declared && MayDecode(*declared), c.decodes);
    }
}

// ---- Any icon file judged in bounded time, from the cache or the network

// FetchMenuIcon on files built to cost: the settings folder's cache and a loopback server.
using IconJudging = IconCacheFixture;

namespace {

// A file to judge, and whether its entry shows an icon then.
struct JudgedFile {
    const char* name;
    std::string file;
    bool shown;
};

// An ICO file whose directory has `count` entries, every one naming the same 256 x 256 image of
// 32 bits; entry i claims the width `width(i)` (0 stands for 256) and, when `oversize`, one
// byte more than any image of at most 256 x 256 pixels can need.
std::string ManyEntryIco(size_t count, int (*width)(size_t), bool oversize = false) {
    // A valid one-image file is built first, and its image is then reused behind a directory
    // written by hand, which can repeat it or claim false sizes.
    IcoImage image;
    image.width = image.height = 256;
    // 1024 bytes per row times 256 rows gives 262144 bytes of colour; the mask adds 32 * 256 =
    // 8192.
    image.colorBits.assign(DibStride(256, 32) * 256, '\x40');
    image.maskBits.assign(DibStride(256, 1) * 256, '\0');
    std::string one = BuildIcoFile(image);
    std::string bits = one.substr(22);
    // The padding is really present in the file, so the entry stays within its bounds and only the
    // size limit, exceeded by one byte, can refuse it.
    if (oversize) bits.resize(kMaxIcoImageBytes + 1, '\0');
    uint32_t size = static_cast<uint32_t>(bits.size());
    // The shared image follows the whole directory, at 6 + 16 * 64 = 1030 for 64 entries. Each
    // further entry therefore costs the file just 16 bytes.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * count);
    std::string out;
    // Writes the low byte first, as ICO fields are little-endian: put(32, 2) appends 20 00.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> 8 * i & 0xFF);
    };
    put(0, 2), put(1, 2), put(static_cast<uint32_t>(count), 2);
    for (size_t i = 0; i < count; ++i) {
        // Width, height, colour count and reserved byte. The height byte 0 means 256. With widths
        // of i * 4, entry 0 claims 256 and entry 63 claims 252, so all 64 differ and fit in a
        // byte.
        put(static_cast<uint32_t>(width(i)) & 0xFF, 1), put(0, 1), put(0, 1), put(0, 1);
        // Planes, bits per pixel, image size and image offset, the last two the same in each
        // entry.
        put(1, 2), put(32, 2), put(size, 4), put(offset, 4);
    }
    return out + bits;
}

} // namespace

TEST_F(IconJudging, AnyIconFileIsJudgedInBoundedTime) {
    const JudgedFile cases[] = {
        {"45000 entries repeating one 256x256 image", ManyEntryIco(45000, [](size_t) { return 0; }),
         false},
        {"65 entries, one too many", ManyEntryIco(65, [](size_t) { return 0; }), false},
        {"64 entries repeating one image", ManyEntryIco(64, [](size_t) { return 0; }), true},
        {"64 entries claiming 64 sizes", ManyEntryIco(64, [](size_t i) { return int(i) * 4; }),
         true},
        {"an image larger than 256x256 needs",
         ManyEntryIco(
             1, [](size_t) { return 0; }, true),
         false},
    };
    // The server has no icon to give, so one that shows can only come from the planted file.
    Serve("Google", "/gone.ico", Reply(404, "text/html", "gone"));
    for (const JudgedFile& c : cases) {
        SCOPED_TRACE(c.name);
        // 45000 entries take 720006 bytes of directory, and with the shared image of about 270 KB
        // the file still fits below 1 MiB.
        ASSERT_LT(c.file.size(), 1024u * 1024u);
        // A day is well inside the seven-day limit, so the file is judged as a current cache entry
        // and not as one due for renewal.
        Plant("google.ico", c.file, kFresh);
        ULONGLONG start = ::GetTickCount64();
        // The owner releases the handle at the end of each pass, whatever the expectations find.
        UniqueIcon icon(FetchMenuIcon(1, source_));
        ULONGLONG took = ::GetTickCount64() - start;
        EXPECT_EQ(icon.get() != nullptr, c.shown);
        EXPECT_LT(took, 2000u);
        std::printf("%-45s %7zu bytes  %4llu ms\n", c.name, c.file.size(), took);
    }
}

// Files small on disk that would decode to gigabytes: judged by their headers in milliseconds
// and a few MB, whether cached or freshly downloaded; an acceptable PNG image still shows.
TEST_F(IconJudging, IconBombsAreJudgedWithoutDecoding) {
    // The first file is the control that must show. Decoded to 32 bits, 10000x10000 pixels need
    // 400 MB and 30000x30000 need 3.6 GB, while the BMP carries only 4096 bytes after its header.
    const JudgedFile cases[] = {
        {"PNG 16x16 grey (shown)", IcoOf(ZeroPng(16, 16, 8, 0, 16)), true},
        {"PNG 10000x10000, 1 bit", IcoOf(ZeroPng(10000, 10000, 1, 0, 10000)), false},
        {"PNG 10000x10000 RGBA", IcoOf(ZeroPng(10000, 10000, 8, 6, 64)), false},
        {"BMP declaring 30000x30000", IcoOf(DibHeader(30000, 60000, 32) + std::string(4096, '\0')),
         false},
    };
    for (const JudgedFile& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 128u * 1024u);
        ASSERT_TRUE(ParseIcoDirectory(c.file)); // nothing but the image's own header refuses it
        for (bool downloaded : {false, true}) {
            SCOPED_TRACE(downloaded ? "downloaded" : "cached");
            // The mode letter and the index in the array give each fetch its own address, such as
            // /bombc1.ico or /bombd1.ico, so no answer can be mistaken for another pass's.
            const std::string path = std::string("/bomb") + (downloaded ? "d" : "c") +
                                     std::to_string(&c - cases) + ".ico";
            // Cached: a fresh file. Downloaded: no file, the server vouching for an icon.
            Serve("Google", path,
                  downloaded ? Reply(200, "image/x-icon", c.file) : Reply(404, "text/html", ""));
            ::DeleteFileA(Cache("google.ico").c_str());
            // Planting must follow the deletion above, which clears what the previous pass left; a
            // refused download stays on disk and would otherwise be found here as a cached file.
            if (!downloaded) Plant("google.ico", c.file, kFresh);
            // The peak working set never falls while the process lives, so only its growth across
            // the call says anything. The private figure is printed but not checked.
            const double peakBefore = PeakWorkingSetMiB(),
                         privateBefore = PrivateCommittedBytes() / 1048576.0;
            const double start = brimlore::CounterMs();
            HICON icon = FetchMenuIcon(1, source_);
            const double took = brimlore::CounterMs() - start;
            const double peakGrowth = PeakWorkingSetMiB() - peakBefore,
                         privateGrowth = PrivateCommittedBytes() / 1048576.0 - privateBefore;
            EXPECT_EQ(icon != nullptr, c.shown);
            if (icon) {
                // The control's grey samples are all zero, which is black.
                EXPECT_EQ(TakeIconCentreColor(icon), 0x000000u);
            }
            // A cached file that is no icon goes; a download the server vouches for stays.
            EXPECT_EQ(PathExists(Cache("google.ico")), c.shown || downloaded);
            // A download includes the round trip to the loopback server, so it gets a wider limit
            // than reading a local file.
            EXPECT_LT(took, downloaded ? 1000 : 250);
            // In MiB. Decoding even one of the 10000x10000 images to 32 bits would add about 381
            // and break this limit at once.
            EXPECT_LT(peakGrowth, 16);
            std::printf("%-32s %-10s %6zu bytes  %6.1f ms  peak +%.1f MiB, private %+.1f MiB\n",
                        c.name, downloaded ? "downloaded" : "cached", c.file.size(), took,
                        peakGrowth, privateGrowth);
        }
    }
}
