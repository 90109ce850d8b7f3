#include "FaviconCache.h"
#include "HttpClient.h"
#include "IconDecoding.h"
#include "IconFile.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"

#include <optional>

namespace brimlore {

namespace {

constexpr int kViewerIcon = 1; // counted from 0

// The built-in MSDN icon file from the add-in's resources; "" when there is none.
std::string BuiltInMsdnIcon(HMODULE resources) {
    return std::string(ResourceBytes(resources, "MSDN"));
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
    UniqueIcon icon(IconOfFile(viewer, kViewerIcon));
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
    switch (TryReplaceCacheFile(path, file)) {
    case CacheWrite::kWritten:
        return true;
    case CacheWrite::kHeld:
        return false;
    case CacheWrite::kFailed:
        break;
    }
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
    uint64_t reference = FileTimeNow();
    if (plan.mode == 1 && FileExists(path)) {
        reference = read ? read->writeTime : LastWriteFileTime(path).value_or(FileTimeNow());
        // None: held, judged later. A file over the size limit loads as no icon.
        if (read) plan.loads = read->bytes && LoadsAsIcon(*read->bytes);
        if (read && !*plan.loads) {
            reference = FileTimeNow();
            DeleteDamagedCacheFile(path, *read, gate);
        }
    }
    plan.download = !FileExists(path) || IsStale(FileTimeNow(), reference);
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
