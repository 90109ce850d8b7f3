// The calendar icon: the two pictures in brimlore.dll's resources, the digits drawn on the
// leaf for each kind of day, and the icon the window gets from them.
#include "subsystems/quote/CalendarIcon.h"
#include "tests/support/TestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

using namespace brimlore;

namespace {

std::vector<unsigned char> Resource(HMODULE module, const char* name) {
    HRSRC found = ::FindResourceA(module, name, MAKEINTRESOURCEA(10));
    if (!found) return {};
    auto bytes = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
    return std::vector<unsigned char>(bytes, bytes + ::SizeofResource(module, found));
}

bool IsGrey(std::uint32_t c) {
    return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
}

int Brightness(std::uint32_t c) {
    return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3;
}

// A plain leaf and a strip whose cell d has its glyph area (columns 1 to 4, rows 1 to 6) filled
// with colour d + 1, everything else key colour: which pixel lands where is then plain to see.
Picture Uniform(int w, int h, std::uint32_t c) {
    return Picture{w, h, std::vector<std::uint32_t>(static_cast<size_t>(w) * h, c)};
}

Picture MarkedStrip() {
    Picture strip = Uniform(50, 8, kDigitKeyColor);
    for (int d = 0; d < 10; ++d)
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 6; ++y)
                strip.Set(5 * d + x, y, static_cast<std::uint32_t>(d + 1));
    return strip;
}

// The leaf as rows of characters: '.' the page, a digit where that digit's colour landed.
std::vector<std::string> Drawn(int day) {
    constexpr std::uint32_t page = 0xFAFAFA;
    Picture leaf = Uniform(16, 16, page);
    DrawDay(leaf, MarkedStrip(), day);
    std::vector<std::string> rows;
    for (int y = 0; y < 16; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) {
            std::uint32_t c = leaf.At(x, y);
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

} // namespace

TEST(QuoteCalendar, ResourcesAreTheLeafAndTheDigitStrip) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    std::vector<unsigned char> cal = Resource(dll.module, "CAL");
    std::vector<unsigned char> num = Resource(dll.module, "num"); // names ignore case
    ASSERT_EQ(cal.size(), 1334u);
    ASSERT_EQ(num.size(), 342u);
    EXPECT_EQ(cal[28], 8); // bits per pixel
    EXPECT_EQ(num[28], 4);
    // Palette entry 8 of the strip is the key colour (blue, green, red, 0).
    const unsigned char* entry8 = num.data() + 14 + 40 + 8 * 4;
    EXPECT_EQ(std::vector<unsigned char>(entry8, entry8 + 4),
              (std::vector<unsigned char>{0xFF, 0x00, 0xFF, 0x00}));

    std::optional<Picture> leaf = DecodeBitmap(cal.data(), cal.size());
    std::optional<Picture> strip = DecodeBitmap(num.data(), num.size());
    ASSERT_TRUE(leaf && strip);
    ASSERT_EQ(leaf->width, 16);
    ASSERT_EQ(leaf->height, 16);
    ASSERT_EQ(strip->width, 50);
    ASSERT_EQ(strip->height, 8);
    for (std::uint32_t c : leaf->pixels)
        EXPECT_NE(c, kDigitKeyColor);
    // A light page where the digits go.
    for (int y = 6; y <= 13; ++y)
        for (int x = 2; x <= 11; ++x)
            EXPECT_GE(Brightness(leaf->At(x, y)), 200) << x << "," << y;
    // Every cell: key colour in column 0 and rows 0 and 7; a grey glyph darker than the page.
    for (int d = 0; d < 10; ++d) {
        int glyph = 0;
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 8; ++y) {
                std::uint32_t c = strip->At(5 * d + x, y);
                if (x == 0 || y == 0 || y == 7) {
                    EXPECT_EQ(c, kDigitKeyColor) << "digit " << d << " " << x << "," << y;
                } else if (c != kDigitKeyColor) {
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
    std::vector<unsigned char> cal = Resource(dll.module, "CAL"), num = Resource(dll.module, "NUM");
    Picture leaf = *DecodeBitmap(cal.data(), cal.size());
    Picture strip = *DecodeBitmap(num.data(), num.size());
    struct Case {
        int day;
        std::string columns; // '#' where the visible digits may be
    } cases[] = {{1, "......####......"},
                 {9, "......####......"},
                 {10, "...####.####...."},
                 {31, "...####.####...."}};
    for (const Case& c : cases) {
        Picture drawn = leaf;
        DrawDay(drawn, strip, c.day);
        int changed = 0, kept = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                std::uint32_t now = drawn.At(x, y), before = leaf.At(x, y);
                EXPECT_NE(now, kDigitKeyColor);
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

TEST(QuoteCalendar, DecodingRefusesWhatIsNoPlainBitmap) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    std::vector<unsigned char> cal = Resource(dll.module, "CAL");
    ASSERT_FALSE(cal.empty());
    EXPECT_FALSE(DecodeBitmap(nullptr, 0));
    EXPECT_FALSE(DecodeBitmap(cal.data(), 100));            // cut short
    EXPECT_FALSE(DecodeBitmap(cal.data(), cal.size() - 1)); // last row incomplete
    std::vector<unsigned char> wrong = cal;
    wrong[0] = 'X';
    EXPECT_FALSE(DecodeBitmap(wrong.data(), wrong.size()));
    wrong = cal;
    wrong[30] = 1; // run-length compressed
    EXPECT_FALSE(DecodeBitmap(wrong.data(), wrong.size()));
    wrong = cal;
    wrong[46] = 0x10, wrong[47] = 0x01; // more colours than 8 bits can index
    EXPECT_FALSE(DecodeBitmap(wrong.data(), wrong.size()));
}

TEST(QuoteCalendar, TheBitmapAndTheIconShowTheDrawnLeafFullyOpaque) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    std::vector<unsigned char> cal = Resource(dll.module, "CAL"), num = Resource(dll.module, "NUM");
    Picture expected = *DecodeBitmap(cal.data(), cal.size());
    DrawDay(expected, *DecodeBitmap(num.data(), num.size()), 31);

    UniqueBitmap bitmap = MakeCalendarBitmap(dll.module, 31);
    ASSERT_TRUE(bitmap);
    auto pixelsOf = [](HBITMAP b) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 16;
        info.bmiHeader.biHeight = -16;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        std::vector<std::uint32_t> px(256);
        HDC dc = ::GetDC(nullptr);
        int rows = ::GetDIBits(dc, b, 0, 16, px.data(), &info, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, dc);
        for (auto& p : px)
            p &= 0xFFFFFF;
        return rows == 16 ? px : std::vector<std::uint32_t>{};
    };
    EXPECT_EQ(pixelsOf(bitmap.get()), expected.pixels);
    EXPECT_FALSE(MakeCalendarBitmap(::GetModuleHandleA(nullptr), 1)); // no resources there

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
    EXPECT_EQ(pixelsOf(info.hbmColor), expected.pixels);
    // No colour was made transparent: the mask is clear everywhere.
    std::vector<std::uint32_t> mask = pixelsOf(info.hbmMask);
    ASSERT_EQ(mask.size(), 256u);
    for (std::uint32_t m : mask)
        EXPECT_EQ(m, 0u);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    EXPECT_FALSE(SetCalendarIcon(window, nullptr));
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(window, WM_GETICON, ICON_SMALL, 0)),
              icon.get());
    ::DestroyWindow(window);
}
