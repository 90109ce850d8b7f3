#include "CalendarIcon.h"
#include "base/Helpers.h"
#include "base/Module.h"

#include <commctrl.h>
#include <cstring>

namespace brimlore {

namespace {

std::uint32_t Read(const unsigned char* p, int bytes) {
    return ReadLittleEndian(p, bytes);
}

std::optional<Picture> DecodeResource(HMODULE module, const char* name) {
    std::string_view bytes = ResourceBytes(module, name);
    return DecodeBitmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

std::optional<Picture> DecodeBitmap(const unsigned char* data, size_t size) {
    if (!data || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const std::uint32_t pixelOffset = Read(data + 10, 4);
    const std::uint32_t headerSize = Read(data + 14, 4);
    const std::int32_t width = static_cast<std::int32_t>(Read(data + 18, 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Read(data + 22, 4));
    const std::uint32_t bits = Read(data + 28, 2);
    const std::uint32_t compression = Read(data + 30, 4);
    const std::uint32_t colorsUsed = Read(data + 46, 4);
    if (headerSize < 40 || compression != 0 || width <= 0 || width > 4096 || rawHeight == 0 ||
        rawHeight < -4096 || rawHeight > 4096)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;

    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        std::uint32_t count = colorsUsed ? colorsUsed : (1u << bits);
        if (count > (1u << bits)) return std::nullopt;
        size_t at = 14 + static_cast<size_t>(headerSize);
        if (at + count * 4 > size) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* q = data + at + i * 4; // blue, green, red, reserved
            palette.push_back((std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0]);
        }
    }
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (pixelOffset > size || (size - pixelOffset) / stride < static_cast<size_t>(height))
        return std::nullopt;

    Picture picture{width, height, std::vector<std::uint32_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + pixelOffset + stride * (bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t c;
            if (bits <= 8) {
                size_t bit = static_cast<size_t>(x) * bits;
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= palette.size()) return std::nullopt;
                c = palette[index];
            } else {
                const unsigned char* q = row + static_cast<size_t>(x) * (bits / 8);
                c = (std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0];
            }
            picture.Set(x, y, c);
        }
    }
    return picture;
}

void CopyDigit(Picture& leaf, const Picture& digits, int digit, int x) {
    if (digit < 0 || digit > 9) return;
    for (int dx = 0; dx < kDigitCellWidth; ++dx) {
        for (int dy = 0; dy < kDigitCellHeight; ++dy) {
            int sx = kDigitCellWidth * digit + dx, tx = x + dx, ty = kDigitTopRow + dy;
            if (sx >= digits.width || dy >= digits.height || tx < 0 || tx >= leaf.width ||
                ty >= leaf.height)
                continue;
            std::uint32_t c = digits.At(sx, dy);
            if (c != kDigitKeyColor) leaf.Set(tx, ty, c);
        }
    }
}

void DrawDay(Picture& leaf, const Picture& digits, int day) {
    if (day >= 1 && day <= 9) {
        CopyDigit(leaf, digits, day, 5);
    } else if (day >= 10 && day <= 31) {
        CopyDigit(leaf, digits, day / 10, 2);
        CopyDigit(leaf, digits, day % 10, 7);
    }
}

int TodayDay() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return now.wDay;
}

UniqueBitmap MakeCalendarBitmap(HMODULE module, int day) {
    std::optional<Picture> leaf = DecodeResource(module, "cal");
    std::optional<Picture> digits = DecodeResource(module, "num");
    if (!leaf || !digits) return {};
    DrawDay(*leaf, *digits, day);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = leaf->width;
    info.bmiHeader.biHeight = -leaf->height; // rows from the top, as the picture holds them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return {};
    // 0x00RRGGBB is the DIB's own pixel layout; the top byte stays 0 (no alpha channel).
    std::memcpy(bits, leaf->pixels.data(), leaf->pixels.size() * sizeof(std::uint32_t));
    ::GdiFlush();
    return bitmap;
}

UniqueIcon SetCalendarIcon(HWND window, HBITMAP picture) {
    if (!window || !picture) return {};
    BITMAP bm{};
    if (!::GetObjectA(picture, sizeof bm, &bm)) return {};
    // A masked list whose mask comes from no colour: every pixel of the picture stays opaque.
    UniqueImageList list(::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1));
    if (!list) return {};
    UniqueIcon icon;
    if (::ImageList_Add(list.get(), picture, nullptr) >= 0)
        icon.reset(::ImageList_GetIcon(list.get(), 0, ILD_NORMAL));
    if (!icon) return {};
    ::SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    ::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return icon;
}

} // namespace brimlore
