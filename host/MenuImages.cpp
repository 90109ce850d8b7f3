// The IDE's main-menu image list and the stock pictures drawn into it.
#include "Menus.h"

namespace host {

namespace {

constexpr int kSize = 16;

// Draws one 16 x 16 picture with `paint` onto a white-keyed canvas and makes an icon of it.
template <typename Paint> HICON DrawIcon(Paint paint) {
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    UniqueGdiObject color(::CreateCompatibleBitmap(screen, kSize, kSize));
    UniqueGdiObject mask(::CreateBitmap(kSize, kSize, 1, 1, nullptr));
    ::ReleaseDC(nullptr, screen);

    HGDIOBJ old = ::SelectObject(dc, color.get());
    RECT all{0, 0, kSize, kSize};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    paint(dc);
    // Mask: white stays transparent.
    HDC maskDc = ::CreateCompatibleDC(dc);
    HGDIOBJ oldMask = ::SelectObject(maskDc, mask.get());
    ::SetBkColor(dc, RGB(255, 255, 255));
    ::BitBlt(maskDc, 0, 0, kSize, kSize, dc, 0, 0, SRCCOPY);
    ::BitBlt(dc, 0, 0, kSize, kSize, maskDc, 0, 0, 0x00220326); // DSna: masked pixels black
    ::SelectObject(maskDc, oldMask);
    ::DeleteDC(maskDc);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);

    ICONINFO info{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
    return ::CreateIconIndirect(&info);
}

struct Pen {
    Pen(HDC dc, COLORREF c, int width) : dc_(dc), pen_(::CreatePen(PS_SOLID, width, c)) {
        old_ = ::SelectObject(dc_, pen_.get());
    }
    ~Pen() { ::SelectObject(dc_, old_); }
    HDC dc_;
    UniqueGdiObject pen_;
    HGDIOBJ old_;
};

void PaintTick(HDC dc) {
    Pen pen(dc, RGB(0, 128, 0), 2);
    POINT tick[] = {{3, 8}, {6, 11}, {12, 4}};
    ::Polyline(dc, tick, 3);
}

void PaintOpenFolder(HDC dc) {
    Pen pen(dc, RGB(128, 96, 0), 1);
    UniqueGdiObject fill(::CreateSolidBrush(RGB(240, 200, 60)));
    HGDIOBJ old = ::SelectObject(dc, fill.get());
    POINT back[] = {{1, 3}, {6, 3}, {7, 5}, {13, 5}, {13, 13}, {1, 13}};
    ::Polygon(dc, back, 6);
    POINT front[] = {{3, 8}, {15, 8}, {13, 13}, {1, 13}};
    ::Polygon(dc, front, 4);
    ::SelectObject(dc, old);
}

void PaintGlobe(HDC dc) {
    Pen pen(dc, RGB(0, 64, 160), 1);
    UniqueGdiObject fill(::CreateSolidBrush(RGB(120, 170, 240)));
    HGDIOBJ old = ::SelectObject(dc, fill.get());
    ::Ellipse(dc, 1, 1, 15, 15);
    ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Ellipse(dc, 5, 1, 11, 15);
    ::MoveToEx(dc, 1, 8, nullptr);
    ::LineTo(dc, 15, 8);
    ::SelectObject(dc, old);
}

// Any other stock picture: a framed tile whose colour tells it apart.
void PaintTile(HDC dc, int index) {
    Pen pen(dc, RGB(64, 64, 64), 1);
    UniqueGdiObject fill(
        ::CreateSolidBrush(RGB(60 + index * 37 % 180, 60 + index * 71 % 180, 60 + index * 13 % 180)));
    HGDIOBJ old = ::SelectObject(dc, fill.get());
    ::Rectangle(dc, 2, 2, 14, 14);
    ::SelectObject(dc, old);
}

} // namespace

MenuImagesImpl::MenuImagesImpl()
    : list_(::ImageList_Create(kSize, kSize, ILC_COLOR32 | ILC_MASK, kStockCount, 8)) {
    for (int i = 0; i < kStockCount; ++i) {
        UniqueIcon icon(DrawIcon([i](HDC dc) {
            switch (i) {
            case kOkPicture: return PaintTick(dc);
            case kOpenPicture: return PaintOpenFolder(dc);
            case kGlobePicture: return PaintGlobe(dc);
            default: return PaintTile(dc, i);
            }
        }));
        ::ImageList_AddIcon(list_, icon.get());
    }
}

MenuImagesImpl::~MenuImagesImpl() { ::ImageList_Destroy(list_); }

int STDMETHODCALLTYPE MenuImagesImpl::AddIcon(HICON icon) {
    if (!icon) return -1;
    return ::ImageList_AddIcon(list_, icon);
}

int STDMETHODCALLTYPE MenuImagesImpl::GetCount() { return ::ImageList_GetImageCount(list_); }

HICON STDMETHODCALLTYPE MenuImagesImpl::GetIcon(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    return ::ImageList_GetIcon(list_, index, ILD_NORMAL);
}

} // namespace host
