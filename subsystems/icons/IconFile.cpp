/*
 * Reads what an icon file and its images declare, and writes a one-image icon file, without
 * decoding any pixels. ParseIcoDirectory gives each image's place in the file; the bytes there can
 * go to ReadDeclaredImage, which reads only the PNG or DIB header and works out the memory a
 * decoder would need, and MayDecode holds that against the limits before anything is decoded.
 * BuildIcoFile goes the other way, from raw bitmaps to bytes. Unusable input gives nullopt when
 * reading and an exception when writing, and no state is kept between calls.
 */
#include "IconFile.h"
#include "base/Helpers.h"

#include <algorithm>
#include <stdexcept>

namespace brimlore {

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kInfoHeaderSize = 40; // BITMAPINFOHEADER

uint32_t Word(const std::string& s, size_t at) {
    return ReadLittleEndian(s, at, 2);
}

uint32_t DoubleWord(const std::string& s, size_t at) {
    return ReadLittleEndian(s, at, 4);
}

void PutWord(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void PutDoubleWord(std::string& s, uint32_t v) {
    PutWord(s, v & 0xFFFF);
    PutWord(s, v >> 16);
}

uint32_t BigEndian(std::string_view s, size_t at) {
    return ReadBigEndian(s, at, 4);
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1A\n";

// Expects the signature to have been matched already. The 29 bytes asked for are the signature
// (8), the chunk's length and type (8) and its data (13), which puts the width at 16 and the
// height at 20.
std::optional<DeclaredImage> ReadPngHeader(std::string_view png) {
    // The signature, then IHDR: length 13, type, width, height, depth, colour type,
    // compression, filter, interlace (big-endian).
    if (png.size() < 8 + 8 + 13 || BigEndian(png, 8) != 13 || png.substr(12, 4) != "IHDR")
        return std::nullopt;
    const uint32_t width = BigEndian(png, 16), height = BigEndian(png, 20);
    const int depth = static_cast<uint8_t>(png[24]), type = static_cast<uint8_t>(png[25]);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    // Samples per pixel. Together with the depth they give a row's size, so a depth that does not
    // belong to the colour type is refused, such as 16 bits with a palette.
    int channels = 0;
    bool depthFits = false;
    switch (type) {
    case 0: // grey
        channels = 1,
        depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3: // palette
        channels = 1, depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        channels = type == 2 ? 3 : type == 4 ? 2 : 4, depthFits = depth == 8 || depth == 16;
        break;
    default:
        return std::nullopt;
    }
    if (!depthFits) return std::nullopt;
    DeclaredImage image;
    image.png = true;
    image.width = width;
    image.height = height;
    // Each row decodes with its filter byte; the icon then takes 4 bytes a pixel.
    const uint64_t row = 1 + (uint64_t{width} * channels * depth + 7) / 8;
    // The larger of the two needs counts. A 16x16 RGBA image at depth 8 has rows of 1 + 64 bytes,
    // so 1040 against 1024; at one bit grey it is 48 against 1024.
    image.decodedBytes = std::max(row * height, uint64_t{width} * height * 4);
    return image;
}

std::optional<DeclaredImage> ReadDibHeader(std::string_view dib) {
    if (dib.size() < 4) return std::nullopt;
    const uint32_t headerSize = ReadLittleEndian(dib, 0, 4);
    // 64 bits wide, so that the negation below also works for the lowest 32-bit height.
    int64_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
    if (headerSize == 12) { // BITMAPCOREHEADER
        if (dib.size() < 12) return std::nullopt;
        width = ReadLittleEndian(dib, 4, 2);
        height = ReadLittleEndian(dib, 6, 2);
        bitCount = static_cast<int>(ReadLittleEndian(dib, 10, 2));
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        if (dib.size() < 40) return std::nullopt;
        width = static_cast<int32_t>(ReadLittleEndian(dib, 4, 4));
        height = static_cast<int32_t>(ReadLittleEndian(dib, 8, 4));
        bitCount = static_cast<int>(ReadLittleEndian(dib, 14, 2));
        compression = ReadLittleEndian(dib, 16, 4);
    } else {
        return std::nullopt;
    }
    if (height < 0) height = -height; // top-down
    // A 16x16 icon declares a height of 32. A declared height of 1 becomes 0 here and is refused.
    height /= 2;                      // the colour bitmap above the mask
    if (width <= 0 || height <= 0) return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return std::nullopt;
    if (compression != 0 && compression != 3) return std::nullopt; // BI_RGB, BI_BITFIELDS
    DeclaredImage image;
    image.width = width;
    image.height = height;
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t color = (w * bitCount + 31) / 32 * 4 * h, mask = (w + 31) / 32 * 4 * h;
    // A 32x32 image with 4 bits has 512 bytes of colour and 128 of mask, but 4096 once it is
    // expanded to 4 bytes a pixel, so 4096 + 128 = 4224 is reported.
    image.decodedBytes = std::max(color, w * h * 4) + mask;
    return image;
}

} // namespace

std::optional<DeclaredImage> ReadDeclaredImage(std::string_view image) {
    // The length is given because the signature is compared as 8 bytes without the terminator.
    // Data shorter than that cannot match and is tried as a DIB.
    if (image.substr(0, 8) == std::string_view(kPngSignature, 8)) return ReadPngHeader(image);
    return ReadDibHeader(image);
}

bool MayDecode(const DeclaredImage& image) {
    // The sides have limits of their own because the byte count alone would let a very long image
    // one pixel wide through.
    return image.width >= 1 && image.height >= 1 && image.width <= kMaxImageSide &&
           image.height <= kMaxImageSide && image.decodedBytes <= kMaxDecodedBytes;
}

std::optional<std::vector<IcoEntry>> ParseIcoDirectory(const std::string& file) {
    if (file.size() < kDirectorySize || Word(file, 0) != 0 || Word(file, 2) != 1)
        return std::nullopt;
    size_t count = Word(file, 4);
    size_t imagesStart = kDirectorySize + count * kEntrySize;
    // This makes sure that the whole directory is present, so the loop below reads within the
    // file. One bad entry later rejects the file as a whole.
    if (count == 0 || count > kMaxIcoEntries || file.size() < imagesStart) return std::nullopt;
    std::vector<IcoEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        size_t at = kDirectorySize + i * kEntrySize;
        IcoEntry e;
        // A single byte cannot hold 256, so the format writes it as 0.
        e.width = static_cast<uint8_t>(file[at]) ? static_cast<uint8_t>(file[at]) : 256;
        e.height = static_cast<uint8_t>(file[at + 1]) ? static_cast<uint8_t>(file[at + 1]) : 256;
        e.bitCount = static_cast<int>(Word(file, at + 6));
        e.size = DoubleWord(file, at + 8);
        e.offset = DoubleWord(file, at + 12);
        // An image must lie behind the directory and end within the file. The offset is tested
        // first so that the subtraction cannot wrap; offset + size could overflow 32 bits.
        if (e.size == 0 || e.size > kMaxIcoImageBytes || e.offset < imagesStart ||
            e.offset > file.size() || e.size > file.size() - e.offset)
            return std::nullopt;
        entries.push_back(e);
    }
    return entries;
}

std::vector<IcoEntry> DistinctEntries(const std::vector<IcoEntry>& entries) {
    // The first entry of each size and depth stays, and the order of the file is kept.
    std::vector<IcoEntry> out;
    for (const IcoEntry& e : entries)
        if (std::none_of(out.begin(), out.end(), [&e](const IcoEntry& o) {
                return o.width == e.width && o.height == e.height && o.bitCount == e.bitCount;
            }))
            out.push_back(e);
    return out;
}

size_t DibStride(int width, int bitCount) {
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which take 12 bytes.
    return (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
}

std::string BuildIcoFile(const IcoImage& image) {
    const int w = image.width, h = image.height, bits = image.bitCount;
    if (w < 1 || w > 256 || h < 1 || h > 256 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        throw std::invalid_argument("unsupported icon image");
    // The bitmaps must already have padded rows, as they are copied unchanged. A palette is
    // allowed up to 8 bits and may be shorter than the depth permits.
    if (image.colorBits.size() != DibStride(w, bits) * h ||
        image.maskBits.size() != DibStride(w, 1) * h ||
        image.palette.size() > (bits <= 8 ? size_t{1} << bits : 0))
        throw std::invalid_argument("icon bitmaps do not match the image's size");

    const uint32_t bitsSize = static_cast<uint32_t>(image.colorBits.size() + image.maskBits.size());
    // For 32x32 at 32 bits: 40 + 4096 + 128 = 4264 bytes.
    const uint32_t imageSize =
        static_cast<uint32_t>(kInfoHeaderSize + image.palette.size() * 4) + bitsSize;
    std::string out;
    PutWord(out, 0); // reserved
    PutWord(out, 1); // icon
    PutWord(out, 1); // one image
    out += static_cast<char>(w == 256 ? 0 : w);
    out += static_cast<char>(h == 256 ? 0 : h);
    // 4 bits give 16 colours; 8 bits would give 256, which does not fit the byte.
    out += static_cast<char>(bits < 8 ? 1 << bits : 0); // colour count, 0 for 256 and more
    out += '\0';
    PutWord(out, 1); // planes
    PutWord(out, static_cast<uint32_t>(bits));
    PutDoubleWord(out, imageSize);
    // The image starts right behind the header and the single entry, at 22.
    PutDoubleWord(out, static_cast<uint32_t>(kDirectorySize + kEntrySize));

    // The image: a DIB whose height counts the colour bitmap and the mask together.
    PutDoubleWord(out, kInfoHeaderSize);
    PutDoubleWord(out, static_cast<uint32_t>(w));
    // Readers halve this height, as ReadDibHeader does. Being positive, it also means that the
    // rows run from the bottom up.
    PutDoubleWord(out, static_cast<uint32_t>(2 * h));
    PutWord(out, 1);
    PutWord(out, static_cast<uint32_t>(bits));
    PutDoubleWord(out, 0); // BI_RGB
    PutDoubleWord(out, bitsSize);
    PutDoubleWord(out, 0);
    PutDoubleWord(out, 0);
    // The number of palette entries tells a reader where the colour bitmap begins.
    PutDoubleWord(out, static_cast<uint32_t>(image.palette.size()));
    PutDoubleWord(out, 0);
    for (uint32_t color : image.palette)
        PutDoubleWord(out, color);
    out += image.colorBits;
    out += image.maskBits;
    return out;
}

bool ContentTypeNamesIcon(const std::string& contentType) {
    // A loose match that takes "image/x-icon" and "image/ico" alike; an empty type gives false.
    return AsciiLowered(contentType).find("ico") != std::string::npos;
}

bool IsStale(uint64_t now, uint64_t lastWrite) {
    // The first test keeps the unsigned difference from wrapping: a write time in the future
    // counts as fresh, and so does an age of exactly seven days.
    return now > lastWrite && now - lastWrite > 7 * kTicksPerDay;
}

} // namespace brimlore
