#include "FaviconCache.h"
#include "HttpClient.h"
#include "IconFile.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"

#include <shellapi.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace brimlore {

namespace {

constexpr int kViewerIcon = 1; // counted from 0

uint64_t Ticks(const FILETIME& time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

uint64_t Now() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}

uint64_t LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return Now();
    return Ticks(data.ftLastWriteTime);
}

// The whole file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return "";
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return "";
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size()))
        return "";
    return bytes;
}

// Replaces the file at `path` with `bytes`. A file that cannot be written fails with an
// AddinError, and nothing half-written is left behind.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw AddinError("Unable to create " + path);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        written != bytes.size()) {
        file.reset();
        ::DeleteFileA(path.c_str());
        throw AddinError("Unable to write " + path);
    }
}

// Whether `bytes` hold an ICO file whose directory holds and whose shown image makes an icon:
// the one image that the system picks for a small icon is decoded, no other.
bool LoadsAsIcon(const std::string& bytes) {
    auto entries = ParseIcoDirectory(bytes);
    if (!entries) return false;
    std::vector<IcoEntry> distinct = DistinctEntries(*entries);
    // The directory as resources hold it, which is what the system's choice reads.
#pragma pack(push, 2)
    struct Entry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    std::vector<BYTE> directory(6 + distinct.size() * sizeof(Entry));
    WORD header[3] = {0, 1, static_cast<WORD>(distinct.size())};
    memcpy(directory.data(), header, sizeof header);
    for (size_t i = 0; i < distinct.size(); ++i) {
        const IcoEntry& e = distinct[i];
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
    int id = ::LookupIconIdFromDirectoryEx(directory.data(), TRUE, ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (id < 1 || id > static_cast<int>(distinct.size())) id = 1;
    const IcoEntry& shown = distinct[id - 1];
    std::vector<DWORD> image((shown.size + sizeof(DWORD) - 1) / sizeof(DWORD)); // aligned copy
    memcpy(image.data(), bytes.data() + shown.offset, shown.size);
    UniqueIcon icon(::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()), shown.size,
                                               TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR));
    return static_cast<bool>(icon);
}

bool FileLoadsAsIcon(const std::string& path) {
    return LoadsAsIcon(ReadWholeFile(path));
}

// The built-in MSDN icon file from the add-in's resources; "" when there is none.
std::string BuiltInMsdnIcon(HMODULE resources) {
    return std::string(ResourceBytes(resources, "MSDN"));
}

// Icon number `n` of a file: its small icon, or else its large one; nullptr when it has none.
HICON ExtractTwoStep(const std::string& path, int n) {
    HICON small = nullptr;
    if (::ExtractIconExA(path.c_str(), n, nullptr, &small, 1) > 0 && small) return small;
    HICON large = ::ExtractIconA(AddinModule(), path.c_str(), static_cast<UINT>(n));
    if (large == reinterpret_cast<HICON>(1)) return nullptr; // the file holds no icons
    return large;
}

// "help.ico": icon number 1 of the WinHelp viewer, saved once.
void SaveViewerIcon(const std::string& path) {
    char windows[MAX_PATH] = "";
    UINT n = ::GetWindowsDirectoryA(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::string viewer = WithBackslash(windows) + "winhlp32.exe";
    UniqueIcon icon(ExtractTwoStep(viewer, kViewerIcon));
    if (!icon) return;
    std::string file = IcoFileOf(icon.get());
    if (!file.empty()) WriteWholeFile(path, file);
}

// The web entry's "Favicon" address, written back with its default when the key is missing.
std::string ReadFaviconUrl(const WebSite& site, const std::string& folder) {
    SettingsFile settings(folder + "Brimlore.ini");
    std::string url = settings.ReadString(site.section, "Favicon", DefaultFaviconUrl(site).c_str());
    if (settings.ReadString(site.section, "Favicon", "~") == "~" &&
        !settings.ValueExists(site.section, "Favicon"))
        settings.WriteString(site.section, "Favicon", url);
    return url;
}

// Downloads the favicon into `path`. Whatever goes wrong with the request (an error status or
// a redirect included) leaves an older file in place, except for the MSDN entry, which then
// takes the built-in icon. A file that neither the server calls an icon nor loads as one is
// deleted. A cancelled download changes nothing. Answers whether the file was written or
// deleted. The writes and the deletion hold the settings lock.
bool Download(const std::string& url, const std::string& path, bool builtInFallback,
              HMODULE resources, HANDLE cancel) {
    HttpResponse response;
    bool failed = false;
    try {
        response = HttpGet(url, {}, cancel);
        // An error status counts as a failed request, as with the IDE's own HTTP client.
        failed = response.status >= 300; // redirects are not followed
    } catch (...) {
        response = {};
        failed = true;
    }
    auto cancelled = [cancel] {
        return cancel && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0;
    };
    if (cancelled()) return false;
    // The file's writes do not meet another IDE's writes of the same file, whose start may run
    // beside this one; the network is not waited for under the lock.
    SettingsLock lock(path);
    if (cancelled()) return false;
    bool changed = false;
    if (failed && builtInFallback) {
        std::string builtIn = BuiltInMsdnIcon(resources);
        if (!builtIn.empty()) {
            WriteWholeFile(path, builtIn);
            changed = true;
        }
    }
    if (response.status == 200 && !response.body.empty()) {
        WriteWholeFile(path, response.body);
        changed = true;
    }
    if (FileExists(path) && !ContentTypeNamesIcon(response.contentType) && !FileLoadsAsIcon(path))
        changed = ::DeleteFileA(path.c_str()) || changed;
    return changed;
}

const WebSite* SiteOf(int index) {
    for (const WebSite* site : kWebSites)
        if (site->iconIndex == index) return site;
    return nullptr;
}

} // namespace

std::string IcoFileOf(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return "";
    UniqueGdiObject color(info.hbmColor), mask(info.hbmMask);
    BITMAP bm{};
    if (!::GetObjectA(mask.get(), sizeof bm, &bm)) return "";

    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } dib{};
    dib.header.biSize = sizeof dib.header;
    dib.header.biPlanes = 1;
    dib.header.biCompression = BI_RGB;
    WindowDc screen(nullptr);
    auto bitsOf = [&](HGDIOBJ bitmap, int width, int height, int bitCount) {
        dib.header.biWidth = width;
        dib.header.biHeight = height; // bottom-up
        dib.header.biBitCount = static_cast<WORD>(bitCount);
        std::string bits(DibStride(width, bitCount) * height, '\0');
        if (::GetDIBits(screen.get(), static_cast<HBITMAP>(bitmap), 0, static_cast<UINT>(height),
                        bits.data(), reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS) != height)
            bits.clear();
        return bits;
    };

    IcoImage image;
    image.width = bm.bmWidth;
    if (color) {
        image.height = bm.bmHeight;
        image.bitCount = 32;
        image.colorBits = bitsOf(color.get(), bm.bmWidth, bm.bmHeight, 32);
        image.maskBits = bitsOf(mask.get(), bm.bmWidth, bm.bmHeight, 1);
    } else {
        // A monochrome icon: its mask bitmap holds the AND mask above the XOR bitmap, so read
        // bottom-up it gives the XOR rows first, as the ICO format keeps them.
        image.height = bm.bmHeight / 2;
        image.bitCount = 1;
        image.palette = {0x000000, 0xFFFFFF};
        std::string both = bitsOf(mask.get(), bm.bmWidth, bm.bmHeight, 1);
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

MenuIconPlan PlanMenuIcon(int index, const IconSource& source) {
    MenuIconPlan plan;
    plan.index = index;
    const WebSite* site = SiteOf(index); // nullptr for the old-help entry
    if (!site && index != 0) return plan;
    const int mode = source.mode;
    if (site && mode <= 0) return plan; // no favicons: nothing is read, written or fetched
    CreateFolderLevels(source.folder);
    plan.path = source.folder + (site ? site->imageFile : kHelpImageFile);
    const std::string& path = plan.path;

    if (!site) {
        if (!FileExists(path)) SaveViewerIcon(path); // never tested or renewed once it exists
    } else {
        plan.url = ReadFaviconUrl(*site, source.folder);
        plan.builtInFallback = site == &kMsdn;
        plan.resources = source.resources;
        uint64_t reference = Now();
        if (mode == 1 && FileExists(path)) {
            reference = LastWriteTime(path);
            plan.loads = FileLoadsAsIcon(path);
            if (!*plan.loads) {
                reference = Now();
                ::DeleteFileA(path.c_str()); // when this fails, the file is kept for this start
            }
        }
        plan.download = !FileExists(path) || IsStale(Now(), reference);
    }
    return plan;
}

bool DownloadMenuIcon(const MenuIconPlan& plan, HANDLE cancel) {
    if (!plan.download || plan.path.empty()) return false;
    return Download(plan.url, plan.path, plan.builtInFallback, plan.resources, cancel);
}

HICON LoadMenuIcon(MenuIconPlan& plan) {
    // Only a file that really is an icon file is shown; each file is judged once.
    if (plan.path.empty() || !FileExists(plan.path)) return nullptr;
    if (!plan.loads) plan.loads = FileLoadsAsIcon(plan.path);
    if (!*plan.loads) return nullptr;
    return ExtractTwoStep(plan.path, 0);
}

HICON FetchMenuIcon(int index, const IconSource& source) {
    MenuIconPlan plan = PlanMenuIcon(index, source);
    if (DownloadMenuIcon(plan)) plan.loads.reset(); // a new file, or none
    return LoadMenuIcon(plan);
}

} // namespace brimlore
