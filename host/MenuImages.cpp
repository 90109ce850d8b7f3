// The IDE's main-menu image list and the stock pictures drawn into it.
#include "Menus.h"

namespace host {

namespace {

constexpr int kSize = 16;

// Draws one 16 x 16 picture with `paint` onto a white-keyed canvas and makes an icon of it.
template <typename Paint> HICON DrawIcon(Paint paint) {
    UniqueBitmap color, mask(::CreateBitmap(kSize, kSize, 1, 1, nullptr));
    {
        // A fresh memory DC holds a monochrome bitmap, so a canvas made compatible with one would
        // have no colours; the screen's DC gives it the display's colour format.
        WindowDc screen(nullptr);
        color.reset(::CreateCompatibleBitmap(screen.get(), kSize, kSize));
    }
    {
        // This block closes before the icon is made, so that both bitmaps are out of their device
        // contexts by then.
        UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
        SelectedObject canvas(dc.get(), color.get());
        RECT all{0, 0, kSize, kSize};
        ::FillRect(dc.get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        paint(dc.get());
        // Mask: white stays transparent.
        UniqueMemoryDc maskDc(::CreateCompatibleDC(dc.get()));
        // A blit from colour to monochrome sets pixels of the source's background colour to 1 and
        // the others to 0, hence the white background colour. A white pixel gets mask 1 and ends
        // up black; a green one gets mask 0 and keeps its colour. Pure white drawn by a painter is
        // therefore transparent too.
        SelectedObject maskCanvas(maskDc.get(), mask.get());
        ::SetBkColor(dc.get(), RGB(255, 255, 255));
        ::BitBlt(maskDc.get(), 0, 0, kSize, kSize, dc.get(), 0, 0, SRCCOPY);
        // DSna: masked pixels black
        ::BitBlt(dc.get(), 0, 0, kSize, kSize, maskDc.get(), 0, 0, 0x00220326);
    }

    // CreateIconIndirect copies both bitmaps, so they can be freed on return; the icon itself is
    // the caller's to destroy.
    ICONINFO info{TRUE, 0, 0, mask.get(), color.get()};
    return ::CreateIconIndirect(&info);
}

// A solid pen, selected for the length of the scope.
struct Pen {
    Pen(HDC dc, COLORREF c, int width)
        : pen(::CreatePen(PS_SOLID, width, c)), selected(dc, pen.get()) {}
    // Declared before selected, so it is created first and destroyed last: a pen has to leave the
    // device context before it is deleted.
    UniquePen pen;
    SelectedObject selected;
};

void PaintTick(HDC dc) {
    Pen pen(dc, RGB(0, 128, 0), 2);
    POINT tick[] = {{3, 8}, {6, 11}, {12, 4}};
    ::Polyline(dc, tick, 3);
}

void PaintOpenFolder(HDC dc) {
    Pen pen(dc, RGB(128, 96, 0), 1);
    UniqueBrush fill(::CreateSolidBrush(RGB(240, 200, 60)));
    SelectedObject brush(dc, fill.get());
    POINT back[] = {{1, 3}, {6, 3}, {7, 5}, {13, 5}, {13, 13}, {1, 13}};
    ::Polygon(dc, back, 6);
    POINT front[] = {{3, 8}, {15, 8}, {13, 13}, {1, 13}};
    ::Polygon(dc, front, 4);
}

void PaintGlobe(HDC dc) {
    Pen pen(dc, RGB(0, 64, 160), 1);
    UniqueBrush fill(::CreateSolidBrush(RGB(120, 170, 240)));
    {
        SelectedObject brush(dc, fill.get());
        ::Ellipse(dc, 1, 1, 15, 15);
    }
    SelectedObject hollow(dc, ::GetStockObject(NULL_BRUSH));
    ::Ellipse(dc, 5, 1, 11, 15);
    ::MoveToEx(dc, 1, 8, nullptr);
    ::LineTo(dc, 15, 8);
}

// Any other stock picture: a framed tile whose colour tells it apart.
void PaintTile(HDC dc, int index) {
    Pen pen(dc, RGB(64, 64, 64), 1);
    // Each channel is 60 plus a remainder below 180, so it stays within 60 to 239 and never
    // becomes the white that the mask drops. Index 3 gives 171, 93, 99.
    UniqueBrush fill(::CreateSolidBrush(
        RGB(60 + index * 37 % 180, 60 + index * 71 % 180, 60 + index * 13 % 180)));
    SelectedObject brush(dc, fill.get());
    ::Rectangle(dc, 2, 2, 14, 14);
}

} // namespace

MenuImagesImpl::MenuImagesImpl()
    : list_(::ImageList_Create(kSize, kSize, ILC_COLOR32 | ILC_MASK, kStockCount, 8)) {
    // The list copies each icon, so the original can go at the end of its turn.
    for (int i = 0; i < kStockCount; ++i) {
        UniqueIcon icon(DrawIcon([i](HDC dc) {
            switch (i) {
            case kOkPicture:
                return PaintTick(dc);
            case kOpenPicture:
                return PaintOpenFolder(dc);
            case kGlobePicture:
                return PaintGlobe(dc);
            default:
                return PaintTile(dc, i);
            }
        }));
        ::ImageList_AddIcon(list_.get(), icon.get());
    }
}

MenuImagesImpl::~MenuImagesImpl() = default;

int STDMETHODCALLTYPE MenuImagesImpl::AddIcon(HICON icon) {
    if (!icon || refuseIcons_) return -1;
    return ::ImageList_AddIcon(list_.get(), icon);
}

int STDMETHODCALLTYPE MenuImagesImpl::GetCount() {
    return ::ImageList_GetImageCount(list_.get());
}

// The icon returned is a new one that the caller must destroy; an index outside the list gives
// null.
HICON STDMETHODCALLTYPE MenuImagesImpl::GetIcon(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    return ::ImageList_GetIcon(list_.get(), index, ILD_NORMAL);
}

} // namespace host
