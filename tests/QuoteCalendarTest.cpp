// The calendar icon: the two pictures in brimlore.dll's resources, the digits drawn on the
// leaf for each kind of day, and the icon the window gets from them.
#include "base/UniqueHandle.h"
#include "subsystems/quote/CalendarIcon.h"
#include "tests/support/TestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace brimlore;

namespace {

bool IsGrey(std::uint32_t c) {
    return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
}

int Brightness(std::uint32_t c) {
    return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3;
}

// A picture as rows from the top, each pixel 0x00RRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint32_t c) { rgb[static_cast<size_t>(y) * width + x] = c; }
};

Pixels Uniform(int w, int h, std::uint32_t c) {
    return Pixels{w, h, std::vector<std::uint32_t>(static_cast<size_t>(w) * h, c)};
}

// A 32-bit DIB of `width` x `height`, rows from the top.
BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

// The pixels of any bitmap, read back through GDI as 32 bits; empty when it cannot be read.
Pixels PixelsOf(HBITMAP bitmap) {
    BITMAP size{};
    if (!::GetObjectA(bitmap, sizeof size, &size)) return {};
    BITMAPINFO info = TopDown32(size.bmWidth, size.bmHeight);
    Pixels out = Uniform(size.bmWidth, size.bmHeight, 0);
    WindowDc screen(nullptr);
    if (::GetDIBits(screen.get(), bitmap, 0, size.bmHeight, out.rgb.data(), &info,
                    DIB_RGB_COLORS) != size.bmHeight)
        return {};
    for (auto& p : out.rgb)
        p &= 0xFFFFFF;
    return out;
}

// A 32-bit bitmap of `pixels`.
UniqueBitmap BitmapOf(const Pixels& pixels) {
    const BITMAPINFO info = TopDown32(pixels.width, pixels.height);
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap) std::copy(pixels.rgb.begin(), pixels.rgb.end(), static_cast<std::uint32_t*>(bits));
    return bitmap;
}

UniqueBitmap LoadResourceBitmap(HMODULE module, const char* name) {
    return UniqueBitmap(
        static_cast<HBITMAP>(::LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

constexpr std::uint32_t kKey = 0xFF00FF; // the key colour as 0x00RRGGBB

// A strip whose cell d has its glyph area (columns 1 to 4, rows 1 to 6) filled with colour
// d + 1, everything else key colour: which pixel lands where is then plain to see.
Pixels MarkedStrip() {
    Pixels strip = Uniform(50, 8, kKey);
    for (int d = 0; d < 10; ++d)
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 6; ++y)
                strip.Set(5 * d + x, y, static_cast<std::uint32_t>(d + 1));
    return strip;
}

// A plain leaf with `day` drawn from the marked strip, as rows of characters: '.' the page, a
// digit where that digit's colour landed.
std::vector<std::string> Drawn(int day) {
    constexpr std::uint32_t page = 0xFAFAFA;
    UniqueBitmap leaf = BitmapOf(Uniform(16, 16, page)), strip = BitmapOf(MarkedStrip());
    UniqueMemoryDc leafDc(::CreateCompatibleDC(nullptr)), stripDc(::CreateCompatibleDC(nullptr));
    {
        SelectedObject onLeaf(leafDc.get(), leaf.get()), onStrip(stripDc.get(), strip.get());
        DrawDay(leafDc.get(), stripDc.get(), day);
        ::GdiFlush();
    }
    Pixels drawn = PixelsOf(leaf.get());
    std::vector<std::string> rows;
    for (int y = 0; y < drawn.height; ++y) {
        std::string row;
        for (int x = 0; x < drawn.width; ++x) {
            std::uint32_t c = drawn.At(x, y);
            row += c == page ? '.' : c >= 1 && c <= 10 ? static_cast<char>('0' + c - 1) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Expected(const std::string& glyphRow) {
    std::vector<std::string> rows(16, std::string(16, '.'));
    for (int y = 7; y <= 12; ++y)
        rows[y] = glyphRow;
    return rows;
}

// FNV-1a of the pixels, to tell one picture from another in one number.
std::uint32_t Fingerprint(const std::vector<std::uint32_t>& pixels) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t p : pixels)
        for (int i = 0; i < 4; ++i)
            h = (h ^ (p >> 8 * i & 0xFF)) * 16777619u;
    return h;
}

} // namespace

TEST(QuoteCalendar, ResourcesAreTheLeafAndTheDigitStrip) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    UniqueBitmap cal = LoadResourceBitmap(dll.module, "CAL");
    UniqueBitmap num = LoadResourceBitmap(dll.module, "num"); // names ignore case
    ASSERT_TRUE(cal && num);
    DIBSECTION section{};
    ASSERT_EQ(::GetObjectA(cal.get(), sizeof section, &section), int{sizeof section});
    EXPECT_EQ(section.dsBmih.biBitCount, 8);
    ASSERT_EQ(::GetObjectA(num.get(), sizeof section, &section), int{sizeof section});
    EXPECT_EQ(section.dsBmih.biBitCount, 4);

    Pixels leaf = PixelsOf(cal.get()), strip = PixelsOf(num.get());
    ASSERT_EQ(leaf.width, 16);
    ASSERT_EQ(leaf.height, 16);
    ASSERT_EQ(strip.width, 50);
    ASSERT_EQ(strip.height, 8);
    for (std::uint32_t c : leaf.rgb)
        EXPECT_NE(c, kKey);
    // A light page where the digits go.
    for (int y = 6; y <= 13; ++y)
        for (int x = 2; x <= 11; ++x)
            EXPECT_GE(Brightness(leaf.At(x, y)), 200) << x << "," << y;
    // Every cell: key colour in column 0 and rows 0 and 7; a grey glyph darker than the page.
    for (int d = 0; d < 10; ++d) {
        int glyph = 0;
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 8; ++y) {
                std::uint32_t c = strip.At(5 * d + x, y);
                if (x == 0 || y == 0 || y == 7) {
                    EXPECT_EQ(c, kKey) << "digit " << d << " " << x << "," << y;
                } else if (c != kKey) {
                    ++glyph;
                    EXPECT_TRUE(IsGrey(c)) << std::hex << c;
                    EXPECT_LT(Brightness(c), 160) << std::hex << c;
                }
            }
        }
        EXPECT_GE(glyph, 6) << "digit " << d;
    }
}

TEST(QuoteCalendar, DigitsLandInTheirCellsWithoutTheKeyColour) {
    struct Case {
        int day;
        std::vector<std::string> leaf;
    } cases[] = {
        {1, Expected("......1111......")},   {9, Expected("......9999......")},
        {10, Expected("...1111.0000....")},  {31, Expected("...3333.1111....")},
        {29, Expected("...2222.9999....")},  {0, Expected("................")},
        {32, Expected("................")},  {-5, Expected("................")},
        {100, Expected("................")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Drawn(c.day), c.leaf) << "day " << c.day;
}

TEST(QuoteCalendar, RealPicturesKeepTheLeafBetweenTheStrokes) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    UniqueBitmap empty = MakeCalendarBitmap(dll.module, 0); // draws no digit
    ASSERT_TRUE(empty);
    const Pixels leaf = PixelsOf(empty.get());
    ASSERT_EQ(leaf.rgb, PixelsOf(LoadResourceBitmap(dll.module, "CAL").get()).rgb);
    struct Case {
        int day;
        std::string columns; // '#' where the visible digits may be
    } cases[] = {{1, "......####......"},
                 {9, "......####......"},
                 {10, "...####.####...."},
                 {31, "...####.####...."}};
    for (const Case& c : cases) {
        UniqueBitmap bitmap = MakeCalendarBitmap(dll.module, c.day);
        const Pixels drawn = PixelsOf(bitmap.get());
        ASSERT_EQ(drawn.rgb.size(), 256u);
        int changed = 0, kept = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                std::uint32_t now = drawn.At(x, y), before = leaf.At(x, y);
                EXPECT_NE(now, kKey);
                if (y < 7 || y > 12 || c.columns[x] != '#')
                    EXPECT_EQ(now, before) << "day " << c.day << " at " << x << "," << y;
                else
                    ++(now == before ? kept : changed);
            }
        }
        EXPECT_GT(changed, 8) << "day " << c.day;
        EXPECT_GT(kept, 8) << "day " << c.day; // the page shows between the strokes
    }
}

// The pictures of every day as the add-in has always drawn them: fingerprints of the pixels
// (0x00RRGGBB, rows from the top) of days 0 (no digit), 1, 9, 10, 29 and 31.
TEST(QuoteCalendar, EveryDayShowsTheSamePictureAsBefore) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    struct Case {
        int day;
        std::uint32_t fingerprint;
    } cases[] = {{0, 0x558A4211},  {1, 0xC2AAC209},  {9, 0x2E049F95},
                 {10, 0xC0E6EDED}, {29, 0x3A9E7370}, {31, 0x026EFD2D}};
    for (const Case& c : cases) {
        UniqueBitmap bitmap = MakeCalendarBitmap(dll.module, c.day);
        EXPECT_EQ(Fingerprint(PixelsOf(bitmap.get()).rgb), c.fingerprint) << "day " << c.day;
    }
    EXPECT_FALSE(MakeCalendarBitmap(::GetModuleHandleA(nullptr), 1)); // no resources there
}

TEST(QuoteCalendar, TheIconShowsTheBitmapFullyOpaque) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    UniqueBitmap bitmap = MakeCalendarBitmap(dll.module, 31);
    ASSERT_TRUE(bitmap);
    const Pixels expected = PixelsOf(bitmap.get());

    HWND window = ::CreateWindowExA(0, "STATIC", "icon", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(window);
    UniqueIcon icon = SetCalendarIcon(window, bitmap.get());
    ASSERT_TRUE(icon);
    for (WPARAM which : {ICON_SMALL, ICON_BIG})
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(window, WM_GETICON, which, 0)),
                  icon.get());
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    UniqueBitmap color(info.hbmColor), mask(info.hbmMask);
    EXPECT_EQ(PixelsOf(color.get()).rgb, expected.rgb);
    // No colour was made transparent: the mask is clear everywhere.
    const Pixels maskPixels = PixelsOf(mask.get());
    ASSERT_EQ(maskPixels.rgb.size(), 256u);
    for (std::uint32_t m : maskPixels.rgb)
        EXPECT_EQ(m, 0u);
    EXPECT_FALSE(SetCalendarIcon(window, nullptr));
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(window, WM_GETICON, ICON_SMALL, 0)),
              icon.get());
    ::DestroyWindow(window);
}
