/*
 * Draws a day number onto a calendar leaf and turns the picture into a window icon.
 * MakeCalendarBitmap loads the leaf and the digit strip, copies the leaf into a new 32-bit bitmap
 * and lets DrawDay stamp the digits over it; SetCalendarIcon then takes such a bitmap through an
 * image list. The functions share no state, and a failed step gives an empty handle.
 */
#include "subsystems/quote/CalendarIcon.h"

#include <commctrl.h>

namespace brimlore {

namespace {

// Copies one cell at its own size: digit 3 comes from strip columns 15 to 19 and lands on leaf
// rows 6 to 13.
void DrawDigit(HDC leaf, HDC digits, int digit, int x) {
    ::TransparentBlt(leaf, x, kDigitTopRow, kDigitCellWidth, kDigitCellHeight, digits,
                     kDigitCellWidth * digit, 0, kDigitCellWidth, kDigitCellHeight, kDigitKeyColor);
}

UniqueBitmap LoadBitmapResource(HMODULE module, const char* name) {
    // The DIB section keeps the resource's own colours instead of converting them to the screen's
    // format, so DrawDigit's key colour can match exactly.
    return UniqueBitmap(
        static_cast<HBITMAP>(::LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

} // namespace

void DrawDay(HDC leaf, HDC digits, int day) {
    if (day >= 1 && day <= 9) {
        DrawDigit(leaf, digits, day, 5);
    } else if (day >= 10 && day <= 31) {
        // Day 31 puts 3 in columns 2 to 6 and 1 in columns 7 to 11, so the cells touch without
        // overlapping.
        DrawDigit(leaf, digits, day / 10, 2);
        DrawDigit(leaf, digits, day % 10, 7);
    }
}

int TodayDay() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return now.wDay;
}

UniqueBitmap MakeCalendarBitmap(HMODULE module, int day) {
    UniqueBitmap leaf = LoadBitmapResource(module, "CAL");
    UniqueBitmap digits = LoadBitmapResource(module, "NUM");
    BITMAP size{};
    if (!leaf || !digits || !::GetObjectA(leaf.get(), sizeof size, &size)) return {};

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.bmWidth;
    info.bmiHeader.biHeight = -size.bmHeight; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap picture(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDc target(::CreateCompatibleDC(nullptr)), source(::CreateCompatibleDC(nullptr));
    if (!picture || !target || !source) return {};
    {
        SelectedObject onTarget(target.get(), picture.get());
        {
            // This selection has its own block so that it ends before the digit strip is selected
            // into the same source DC.
            SelectedObject onSource(source.get(), leaf.get());
            if (!::BitBlt(target.get(), 0, 0, size.bmWidth, size.bmHeight, source.get(), 0, 0,
                          SRCCOPY))
                return {};
        }
        SelectedObject onSource(source.get(), digits.get());
        DrawDay(target.get(), source.get(), day);
    }
    ::GdiFlush();
    return picture;
}

UniqueIcon SetCalendarIcon(HWND window, HBITMAP picture) {
    if (!window || !picture) return {};
    BITMAP bm{};
    if (!::GetObjectA(picture, sizeof bm, &bm)) return {};
    // A masked list whose mask comes from no colour: every pixel of the picture stays opaque.
    UniqueImageList list(::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1));
    if (!list) return {};
    UniqueIcon icon;
    // Index 0 is the first 16-pixel-wide image cut from the picture. The icon made from it is
    // independent of the list, which is freed on return.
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
