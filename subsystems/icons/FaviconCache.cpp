#include "FaviconCache.h"
#include "HttpClient.h"
#include "IconFile.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"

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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Whether `bytes` hold an ICO file of which one acceptable image makes an icon.
bool LoadsAsIcon(const std::string& bytes) {
    UniqueIcon icon(IconOfIcoFile(bytes));
    return static_cast<bool>(icon);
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

// The web entry's "Favicon" address, written back with its default when the key is missing.
std::string ReadFaviconUrl(const WebSite& site, SettingsFile& settings) {
    std::string url = settings.ReadString(site.section, "Favicon", DefaultFaviconUrl(site).c_str());
    if (settings.ReadString(site.section, "Favicon", "~") == "~" &&
        !settings.ValueExists(site.section, "Favicon"))
        settings.WriteString(site.section, "Favicon", url);
    return url;
}

// What a finished request does to the cache file at `path`. Whatever went wrong with the
// request (an error status or a redirect included) leaves an older file in place, except for
// the MSDN entry, which then takes the built-in icon. A body that neither the server calls an
// icon nor loads as one is not kept, and the older file goes with it. The icon test runs before
// anything changes; the change itself holds the settings lock and passes `gate`.
bool Store(const MenuIconPlan& plan, HttpOutcome& outcome, const CacheChangeGate& gate) {
    HttpResponse& response = outcome.response;
    // An error status counts as a failed request, as with the IDE's own HTTP client.
    bool failed = !outcome.error.empty() || response.status >= 300; // redirects are not followed
    if (!outcome.error.empty()) response = {};

    enum { kKeep, kWrite, kDelete } change = kKeep;
    std::string bytes;
    if (response.status == 200 && !response.body.empty()) {
        if (ContentTypeNamesIcon(response.contentType) || LoadsAsIcon(response.body))
            change = kWrite, bytes = std::move(response.body);
        else
            change = kDelete;
    } else if (failed && plan.builtInFallback) {
        bytes = BuiltInMsdnIcon(plan.resources);
        if (!bytes.empty()) change = kWrite;
    }
    if (change == kKeep) return false;

    const std::string& path = plan.path;
    auto apply = [&]() -> bool {
        if (change == kDelete) return ::DeleteFileA(path.c_str()) != 0;
        ReplaceCacheFile(path, bytes);
        return true;
    };
    try {
        // The file's changes do not meet another IDE's changes of the same file, whose start
        // may run beside this one; the network is not waited for under the lock.
        SettingsLock lock(path);
        return gate ? gate(apply) : apply();
    } catch (...) {
        TraceCaughtException("favicon cache");
        return false; // the entry keeps what it shows; the next start tries again
    }
}

const WebSite* SiteOf(int index) {
    for (const WebSite* site : kWebSites)
        if (site->iconIndex == index) return site;
    return nullptr;
}

} // namespace

HICON IconOfIcoFile(const std::string& bytes) {
    auto entries = ParseIcoDirectory(bytes);
    if (!entries) return nullptr;
    // Only images whose headers promise a cheap decoding take part in the system's choice.
    std::vector<IcoEntry> acceptable;
    for (const IcoEntry& e : DistinctEntries(*entries)) {
        auto declared = ReadDeclaredImage(std::string_view(bytes).substr(e.offset, e.size));
        if (declared && MayDecode(*declared)) acceptable.push_back(e);
    }
    if (acceptable.empty()) return nullptr;
        // The directory as resources hold it, which is what the system's choice reads.
#pragma pack(push, 2)
    struct Entry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    std::vector<BYTE> directory(6 + acceptable.size() * sizeof(Entry));
    WORD header[3] = {0, 1, static_cast<WORD>(acceptable.size())};
    memcpy(directory.data(), header, sizeof header);
    for (size_t i = 0; i < acceptable.size(); ++i) {
        const IcoEntry& e = acceptable[i];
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
    const int cx = ::GetSystemMetrics(SM_CXSMICON), cy = ::GetSystemMetrics(SM_CYSMICON);
    int id = ::LookupIconIdFromDirectoryEx(directory.data(), TRUE, cx, cy, LR_DEFAULTCOLOR);
    if (id < 1 || id > static_cast<int>(acceptable.size())) id = 1;
    const IcoEntry& shown = acceptable[id - 1];
    std::vector<DWORD> image((shown.size + sizeof(DWORD) - 1) / sizeof(DWORD)); // aligned copy
    memcpy(image.data(), bytes.data() + shown.offset, shown.size);
    return ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()), shown.size, TRUE,
                                      0x00030000, cx, cy, LR_DEFAULTCOLOR);
}

void ReplaceCacheFile(const std::string& path, const std::string& bytes) {
    if (!ReplaceSharedFile(path, bytes)) throw AddinError("Unable to write " + path);
}

namespace {

// One attempt to open a cache file for reading, with every sharing.
bool OpenShared(const std::string& path, UniqueFile& file) {
    file.reset(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

std::optional<JudgedCacheFile> ReadJudged(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
    JudgedCacheFile read;
    read.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    read.writeTime = Ticks(info.ftLastWriteTime);
    if (read.size <= kMaxIconFileBytes) {
        read.bytes = ReadOpenFile(file, kMaxIconFileBytes);
        if (!read.bytes) return std::nullopt; // it changed while it was read
    }
    return read;
}

} // namespace

std::optional<JudgedCacheFile> OpenCacheFile(const std::string& path) {
    UniqueFile file;
    if (!RetriedWhileHeld([&] { return OpenShared(path, file); })) return std::nullopt;
    return ReadJudged(file.get());
}

CacheFileState TryCacheFile(const std::string& path, JudgedCacheFile& read) {
    UniqueFile file;
    if (!OpenShared(path, file)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return CacheFileState::kMissing;
        return HeldElsewhere(error) ? CacheFileState::kHeld : CacheFileState::kMissing;
    }
    std::optional<JudgedCacheFile> judged = ReadJudged(file.get());
    if (!judged) return CacheFileState::kHeld; // changing under the read: tried again
    read = std::move(*judged);
    return CacheFileState::kRead;
}

std::optional<std::string> ReadCacheFile(const std::string& path) {
    std::optional<JudgedCacheFile> read = OpenCacheFile(path);
    if (!read) return std::nullopt;
    return read->bytes;
}

bool DeleteDamagedCacheFile(const std::string& path, const JudgedCacheFile& judged,
                            const CacheChangeGate& gate) {
    try {
        // Another IDE's fresh file renamed into place meanwhile is not the file judged.
        SettingsLock lock(path);
        auto remove = [&]() -> bool {
            WIN32_FILE_ATTRIBUTE_DATA now{};
            if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &now)) return false;
            const uint64_t size = static_cast<uint64_t>(now.nFileSizeHigh) << 32 | now.nFileSizeLow;
            if (size != judged.size || Ticks(now.ftLastWriteTime) != judged.writeTime) return false;
            return ::DeleteFileA(path.c_str()) != 0; // when this fails, the file is kept
        };
        return gate ? gate(remove) : remove();
    } catch (...) {
        TraceCaughtException("favicon cache, damaged file");
        return false;
    }
}

std::string IcoFileOf(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return "";
    UniqueBitmap color(info.hbmColor), mask(info.hbmMask);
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

MenuIconPlan PlanMenuIcon(int index, const IconSource& source, SettingsFile& settings) {
    MenuIconPlan plan;
    plan.index = index;
    plan.mode = source.mode;
    const WebSite* site = SiteOf(index); // nullptr for the old-help entry
    if (!site && index != 0) return plan;
    if (site && source.mode <= 0) return plan; // no favicons: nothing is read, written or fetched
    CreateFolderLevels(source.folder);
    plan.path = source.folder + (site ? site->imageFile : kHelpImageFile);
    if (site) {
        plan.url = ReadFaviconUrl(*site, settings);
        plan.builtInFallback = site->builtInIconFallback;
        plan.resources = source.resources;
    }
    return plan;
}

namespace {

// The viewer's icon as "help.ico" holds it; "" when there is none.
std::string ViewerIconFile() {
    std::string viewer = ViewerProgram();
    if (viewer.empty()) return "";
    UniqueIcon icon(ExtractTwoStep(viewer, kViewerIcon));
    if (!icon) return "";
    return IcoFileOf(icon.get());
}

} // namespace

void SaveViewerIcon(const std::string& path, const CacheChangeGate& gate) {
    std::string file = ViewerIconFile();
    if (file.empty()) return;
    try {
        auto save = [&] {
            ReplaceCacheFile(path, file);
            return true;
        };
        gate ? gate(save) : save();
    } catch (...) {
        TraceCaughtException("help.ico");
    }
}

bool TrySaveViewerIcon(const std::string& path) {
    std::string file = ViewerIconFile();
    if (file.empty()) return true;
    ReplaceOptions once;
    once.singleAttempt = true;
    if (ReplaceSharedFile(path, file, once)) return true;
    if (HeldElsewhere(::GetLastError())) return false;
    try {
        throw AddinError("Unable to write " + path);
    } catch (...) {
        TraceCaughtException("help.ico"); // tried again at the next start
    }
    return true;
}

void JudgeMenuIcon(MenuIconPlan& plan, const JudgedCacheFile* read, const CacheChangeGate& gate) {
    if (plan.path.empty() || plan.index == 0) return;
    const std::string& path = plan.path;
    uint64_t reference = Now();
    if (plan.mode == 1 && FileExists(path)) {
        reference = read ? read->writeTime : LastWriteTime(path);
        // None: held, judged later. A file over the size limit loads as no icon.
        if (read) plan.loads = read->bytes && LoadsAsIcon(*read->bytes);
        if (read && !*plan.loads) {
            reference = Now();
            DeleteDamagedCacheFile(path, *read, gate);
        }
    }
    plan.download = !FileExists(path) || IsStale(Now(), reference);
}

void CheckMenuIcon(MenuIconPlan& plan) {
    if (plan.path.empty()) return;
    const std::string& path = plan.path;
    if (plan.index == 0) {
        if (!FileExists(path)) SaveViewerIcon(path); // never tested or renewed once it exists
        return;
    }
    std::optional<JudgedCacheFile> read;
    if (plan.mode == 1 && FileExists(path)) read = OpenCacheFile(path);
    JudgeMenuIcon(plan, read ? &*read : nullptr);
}

bool DownloadMenuIcon(const MenuIconPlan& plan, HANDLE cancel, const CacheChangeGate& gate) {
    if (!plan.download || plan.path.empty()) return false;
    HttpOutcome outcome;
    try {
        outcome.response = HttpGet(plan.url, {}, cancel);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    if (cancel && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return false;
    return Store(plan, outcome, [&](const std::function<bool()>& change) {
        if (cancel && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return false;
        return gate ? gate(change) : change();
    });
}

bool StoreMenuIconDownload(const MenuIconPlan& plan, HttpOutcome& outcome,
                           const CacheChangeGate& gate) {
    if (!plan.download || plan.path.empty()) return false;
    return Store(plan, outcome, gate);
}

HICON LoadMenuIcon(MenuIconPlan& plan) {
    // Only a file that really is an icon file is shown; each file is judged once.
    if (plan.path.empty() || (plan.loads && !*plan.loads)) return nullptr;
    std::optional<JudgedCacheFile> read = OpenCacheFile(plan.path);
    if (!read) return nullptr; // missing, or held: judged again next time
    HICON icon = read->bytes ? IconOfIcoFile(*read->bytes) : nullptr;
    plan.loads = icon != nullptr;
    return icon;
}

HICON FetchMenuIcon(int index, const IconSource& source) {
    SettingsFile settings(SettingsFileIn(source.folder));
    MenuIconPlan plan = PlanMenuIcon(index, source, settings);
    CheckMenuIcon(plan);
    if (DownloadMenuIcon(plan)) plan.loads.reset(); // a new file, or none
    return LoadMenuIcon(plan);
}

} // namespace brimlore
