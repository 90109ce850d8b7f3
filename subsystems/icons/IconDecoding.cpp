#include "IconDecoding.h"
#include "IconFile.h"
#include "base/Module.h"
#include "base/UniqueHandle.h"

#include <shellapi.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace brimlore {

namespace {

// The images of the file whose headers promise a cheap decoding: only they take part in the
// system's choice.
std::vector<IcoEntry> AcceptableImages(const std::string& bytes,
                                       const std::vector<IcoEntry>& entries) {
    std::vector<IcoEntry> acceptable;
    for (const IcoEntry& e : DistinctEntries(entries)) {
        auto declared = ReadDeclaredImage(std::string_view(bytes).substr(e.offset, e.size));
        if (declared && MayDecode(*declared)) acceptable.push_back(e);
    }
    return acceptable;
}

// The directory of `images` as resources hold it (image i + 1 is images[i]), which is what the
// system's choice reads.
std::vector<BYTE> ResourceDirectory(const std::vector<IcoEntry>& images) {
#pragma pack(push, 2)
    struct Entry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    std::vector<BYTE> directory(6 + images.size() * sizeof(Entry));
    WORD header[3] = {0, 1, static_cast<WORD>(images.size())};
    memcpy(directory.data(), header, sizeof header);
    for (size_t i = 0; i < images.size(); ++i) {
        const IcoEntry& e = images[i];
        Entry r{static_cast<BYTE>(e.width & 0xFF),
                static_cast<BYTE>(e.height & 0xFF),
                0,
                0,
                1,
                static_cast<WORD>(e.bitCount),
                e.size,
                static_cast<WORD>(i + 1)};
        memcpy(directory.data() + 6 + i * sizeof(Entry), &r, sizeof r);
    }
    return directory;
}

// The rows of `bitmap` (`width` x `height`, bottom-up) at `bitCount` bits as a DIB holds them;
// "" when they cannot be read.
std::string DibBitsOf(HDC screen, HBITMAP bitmap, int width, int height, int bitCount) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } dib{};
    dib.header.biSize = sizeof dib.header;
    dib.header.biPlanes = 1;
    dib.header.biCompression = BI_RGB;
    dib.header.biWidth = width;
    dib.header.biHeight = height; // bottom-up
    dib.header.biBitCount = static_cast<WORD>(bitCount);
    std::string bits(DibStride(width, bitCount) * height, '\0');
    if (::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bits.data(),
                    reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS) != height)
        bits.clear();
    return bits;
}

} // namespace

HICON IconOfIcoFile(const std::string& bytes) {
    auto entries = ParseIcoDirectory(bytes);
    if (!entries) return nullptr;
    const std::vector<IcoEntry> acceptable = AcceptableImages(bytes, *entries);
    if (acceptable.empty()) return nullptr;
    std::vector<BYTE> directory = ResourceDirectory(acceptable);
    const int cx = ::GetSystemMetrics(SM_CXSMICON), cy = ::GetSystemMetrics(SM_CYSMICON);
    int id = ::LookupIconIdFromDirectoryEx(directory.data(), TRUE, cx, cy, LR_DEFAULTCOLOR);
    if (id < 1 || id > static_cast<int>(acceptable.size())) id = 1;
    const IcoEntry& shown = acceptable[id - 1];
    std::vector<DWORD> image((shown.size + sizeof(DWORD) - 1) / sizeof(DWORD)); // aligned copy
    memcpy(image.data(), bytes.data() + shown.offset, shown.size);
    return ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()), shown.size, TRUE,
                                      0x00030000, cx, cy, LR_DEFAULTCOLOR);
}

bool LoadsAsIcon(const std::string& bytes) {
    UniqueIcon icon(IconOfIcoFile(bytes));
    return static_cast<bool>(icon);
}

std::string IcoFileOf(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return "";
    UniqueBitmap color(info.hbmColor), mask(info.hbmMask);
    BITMAP bm{};
    if (!::GetObjectA(mask.get(), sizeof bm, &bm)) return "";
    WindowDc screen(nullptr);
    auto bitsOf = [&](HBITMAP bitmap, int height, int bitCount) {
        return DibBitsOf(screen.get(), bitmap, bm.bmWidth, height, bitCount);
    };

    IcoImage image;
    image.width = bm.bmWidth;
    if (color) {
        image.height = bm.bmHeight;
        image.bitCount = 32;
        image.colorBits = bitsOf(color.get(), bm.bmHeight, 32);
        image.maskBits = bitsOf(mask.get(), bm.bmHeight, 1);
    } else {
        // A monochrome icon: its mask bitmap holds the AND mask above the XOR bitmap, so read
        // bottom-up it gives the XOR rows first, as the ICO format keeps them.
        image.height = bm.bmHeight / 2;
        image.bitCount = 1;
        image.palette = {0x000000, 0xFFFFFF};
        std::string both = bitsOf(mask.get(), bm.bmHeight, 1);
        image.colorBits = both.substr(0, both.size() / 2);
        image.maskBits = both.substr(both.size() / 2);
    }
    if (image.colorBits.empty() || image.maskBits.empty()) return "";
    try {
        return BuildIcoFile(image);
    } catch (const std::invalid_argument&) {
        return ""; // an icon of a size the format cannot hold
    }
}

HICON IconOfFile(const std::string& path, int n) {
    HICON small = nullptr;
    if (::ExtractIconExA(path.c_str(), n, nullptr, &small, 1) > 0 && small) return small;
    HICON large = ::ExtractIconA(AddinModule(), path.c_str(), static_cast<UINT>(n));
    if (large == reinterpret_cast<HICON>(1)) return nullptr; // the file holds no icons
    return large;
}

} // namespace brimlore
