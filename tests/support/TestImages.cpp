/*
 * Builds image files in memory from their raw fields and reads back what an icon draws. The two
 * Put helpers append integers in the byte order of the format at hand: big-endian for PNG,
 * little-endian for ICO and DIB. PNG files are put together from checksummed chunks around a
 * hand-made deflate stream, ICO files from a directory with one entry and an image behind it. The
 * reading side draws an icon into a 16 x 16 bitmap over white and copies its pixels.
 */
#include "tests/support/TestImages.h"

#include "base/UniqueHandle.h"

#include <algorithm>

namespace {

void PutBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift & 0xFF);
}

// Writes the low `bytes` bytes of `v`, lowest first: 32 in 2 bytes is 20 00.
void PutLittleEndian(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> 8 * i & 0xFF);
}

// The CRC that PNG asks for, bit by bit with the reflected polynomial: starts from all ones and is
// inverted at the end.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// A zlib stream of `count` zero bytes: one fixed-Huffman deflate block of a literal 0 and
// matches of 258 bytes at distance 1 (13 bits each), so that even megabytes stay small.
std::string DeflatedZeros(uint64_t count) {
    std::string out = "\x78\x01";
    uint32_t bits = 0;
    int used = 0;
    auto put = [&](uint32_t value, int n) { // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) {
            // Deflate fills each byte from its lowest bit up, while `put` hands over a code's
            // highest bit first.
            bits |= (value >> i & 1) << used;
            if (++used == 8) out += static_cast<char>(bits), bits = 0, used = 0;
        }
    };
    put(1, 1), put(1, 1), put(0, 1); // last block; type 01 (fixed codes), low bit first
    uint64_t left = count;
    auto literalZero = [&] { put(0x30, 8), --left; };
    // A match copies earlier output, so one literal zero must come first. For a count of 1000:
    // this literal, three matches (774 bytes), then 225 more literals.
    if (left) literalZero();
    for (; left >= 258; left -= 258)
        put(0xC5, 8), put(0, 5); // length 258 (symbol 285), distance 1 (code 0)
    while (left)
        literalZero();
    put(0, 7); // end of block
    // Pads the last, partly filled byte with zero bits; the checksum starts on a byte boundary.
    if (used) out += static_cast<char>(bits);
    // For zeros the low sum stays 1 and the high sum grows by 1 with each byte, so 1000 zeros give
    // 0x03E80001.
    PutBigEndian(out, static_cast<uint32_t>(count % 65521) << 16 | 1); // Adler-32 of zeros
    return out;
}

std::string PngChunk(const char* type, const std::string& data) {
    std::string out;
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The length counts the data alone, but the CRC covers type and data, hence the joined string.
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian(out, Crc32(body));
    return out;
}

} // namespace

// Written out field by field: directory, entry, BITMAPINFOHEADER, pixels, mask.
std::string SolidIcon(uint32_t rgb) {
    std::string out;
    // 1024 bytes of pixels and 64 of mask: each mask row has 16 bits, padded to 4 bytes.
    const uint32_t pixels = 16 * 16 * 4, mask = 16 * 4;
    PutLittleEndian(out, 0, 2), PutLittleEndian(out, 1, 2), PutLittleEndian(out, 1, 2);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    out += std::string("\x10\x10\0\0", 4);
    PutLittleEndian(out, 1, 2), PutLittleEndian(out, 32, 2);
    // The image takes 40 + 1024 + 64 = 1128 bytes and starts at 22, after the 6-byte directory and
    // the 16-byte entry.
    PutLittleEndian(out, 40 + pixels + mask, 4), PutLittleEndian(out, 22, 4);
    // Height 32 for a picture of 16 rows, since an icon's header counts colour rows and mask rows
    // together.
    PutLittleEndian(out, 40, 4), PutLittleEndian(out, 16, 4), PutLittleEndian(out, 32, 4);
    PutLittleEndian(out, 1, 2), PutLittleEndian(out, 32, 2), PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, pixels + mask, 4);
    out += std::string(16, '\0');
    for (int i = 0; i < 256; ++i) // blue, green, red, alpha
        PutLittleEndian(out, rgb | 0xFF000000, 4);
    return out + std::string(mask, '\0');
}

std::string ZeroPng(uint32_t width, uint32_t height, int depth, int type, uint32_t rows) {
    // Samples per pixel: RGB 3, grey with alpha 2, RGBA 4; grey and palette have 1.
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += static_cast<char>(depth);
    header += static_cast<char>(type);
    header += std::string(3, '\0'); // deflate, adaptive filtering, no interlace
    // One filter byte, then the pixels rounded up to whole bytes: 10 pixels of 1-bit grey take 1 +
    // 2 = 3 bytes. Worked out in 64 bits, so that huge widths don't overflow.
    const uint64_t row = 1 + (uint64_t{width} * channels * depth + 7) / 8;
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", DeflatedZeros(row * std::min(rows, height))) + PngChunk("IEND", "");
}

std::string DibHeader(int32_t width, int32_t height, int bitCount, uint32_t compression,
                      uint32_t size) {
    std::string out;
    // `size` is only declared; 40 bytes are written whatever it says.
    PutLittleEndian(out, size, 4);
    PutLittleEndian(out, static_cast<uint32_t>(width), 4);
    PutLittleEndian(out, static_cast<uint32_t>(height), 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, static_cast<uint32_t>(bitCount), 2);
    PutLittleEndian(out, compression, 4);
    out += std::string(20, '\0');
    return out;
}

std::string IcoOf(const std::string& image) {
    std::string out;
    PutLittleEndian(out, 0, 2), PutLittleEndian(out, 1, 2), PutLittleEndian(out, 1, 2);
    out += std::string("\x10\x10\0\0", 4);
    PutLittleEndian(out, 1, 2), PutLittleEndian(out, 32, 2);
    PutLittleEndian(out, static_cast<uint32_t>(image.size()), 4), PutLittleEndian(out, 22, 4);
    return out + image;
}

std::vector<uint32_t> IconPixelsOverWhite(HICON icon) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    // A negative height stores the top row first, so pixel (x, y) is at y * 16 + x.
    info.bmiHeader.biHeight = -16; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    UniqueBitmap bitmap(::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return {};
    std::vector<uint32_t> out;
    {
        SelectedObject selected(dc.get(), bitmap.get());
        RECT all{0, 0, 16, 16};
        ::FillRect(dc.get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::DrawIconEx(dc.get(), 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
        ::GdiFlush();
        // GDI may batch its drawing, so the bits are copied only after the flush, and before the
        // bitmap goes.
        out.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 256);
    }
    for (uint32_t& p : out)
        p &= 0xFFFFFF;
    return out;
}

uint32_t TakeIconCentreColor(HICON icon) {
    if (!icon) return kNoIcon;
    UniqueIcon owned(icon);
    std::vector<uint32_t> pixels = IconPixelsOverWhite(icon);
    // Row 8, column 8 is index 136. A bitmap that couldn't be made also ends as `kNoIcon`.
    return pixels.empty() ? kNoIcon : pixels[8 * 16 + 8];
}
