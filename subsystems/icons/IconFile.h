// The ICO file format as the icon cache reads and writes it, and the rules that decide when a
// cached file is renewed. Pure logic: no file or system calls here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlore {

// One image of an ICO file, as its directory describes it.
struct IcoEntry {
    int width = 0;  // 1..256
    int height = 0; // 1..256
    int bitCount = 0;
    uint32_t size = 0;   // bytes of the image
    uint32_t offset = 0; // where the image starts in the file
};

// Limits that keep judging any file cheap: no favicon needs more images, and no image of at
// most 256 x 256 pixels (32 bits, mask, palette, header) needs more bytes. A cache file larger
// than a download may be is not read at all.
inline constexpr size_t kMaxIcoEntries = 64;
inline constexpr uint32_t kMaxIcoImageBytes = 40 + 256 * 4 + 256 * 256 * 4 + 256 * 256 / 8;
inline constexpr size_t kMaxIconFileBytes = 1 << 20;

// The directory of an ICO file: reserved word 0, type 1 (icon), 1 .. kMaxIcoEntries images,
// each of at most kMaxIcoImageBytes and inside the file after the directory. nullopt for
// anything else (cursors included).
std::optional<std::vector<IcoEntry>> ParseIcoDirectory(const std::string& file);

// What an image of an ICO file declares about itself in its own header, read before anything
// decodes it: a PNG's IHDR chunk, or else the DIB's header (whose height counts the colour
// bitmap and the mask together; `height` is the picture's).
struct DeclaredImage {
    bool png = false;
    int64_t width = 0;
    int64_t height = 0;
    // The bytes that decoding it takes at least: its rows as decoded and the 32-bit picture
    // that an icon is made of.
    uint64_t decodedBytes = 0;
};

// The largest image that is decoded: 256 x 256 pixels, and no more decoded bytes than a
// 256 x 256 icon of 32 bits with its mask needs.
inline constexpr int kMaxImageSide = 256;
inline constexpr uint64_t kMaxDecodedBytes = 256 * 256 * 4 + 256 * 256 / 8;

// The header of one image of an ICO file (the bytes its directory entry points at); nullopt
// when it is neither a PNG whose first chunk is a well-formed IHDR nor a DIB with a known header
// size, a positive width and height, a known bit count and no compression but BI_RGB or
// BI_BITFIELDS.
std::optional<DeclaredImage> ReadDeclaredImage(std::string_view image);
// Whether the image may be decoded: at most kMaxImageSide on each side and kMaxDecodedBytes.
bool MayDecode(const DeclaredImage& image);

// The entries without repeats: an entry of the same width, height and bit count as an earlier
// one is left out (the earlier one is the one shown).
std::vector<IcoEntry> DistinctEntries(const std::vector<IcoEntry>& entries);

// One icon image as the Windows DIB format holds it: the colour bitmap (`bitCount` bits per
// pixel, rows bottom-up, each padded to 32 bits, with `palette` as RGBQUAD entries for 8 bits
// or fewer) and the 1-bit mask of transparent pixels (same row order and padding).
struct IcoImage {
    int width = 0;
    int height = 0;
    int bitCount = 32;
    std::vector<uint32_t> palette;
    std::string colorBits;
    std::string maskBits;
};

// Bytes of one DIB row of `width` pixels at `bitCount` bits, padded to 32 bits.
size_t DibStride(int width, int bitCount);
// A complete ICO file holding `image` alone. The sizes of the bitmaps must match the image's
// dimensions (checked: std::invalid_argument otherwise).
std::string BuildIcoFile(const IcoImage& image);

// Whether a server's content type vouches for an icon: it contains "ico" in any case.
bool ContentTypeNamesIcon(const std::string& contentType);

// Times are FILETIME values: 100-ns ticks since 1601, UTC.
inline constexpr uint64_t kTicksPerDay = 864000000000ULL;
// A cached file is renewed when it is older than 7 days; exactly 7 days old is still fresh.
// A last-write time after `now` counts as fresh.
bool IsStale(uint64_t now, uint64_t lastWrite);

} // namespace brimlore
