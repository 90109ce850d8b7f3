// Menu icons of the Help-menu entries, cached as ICO files in the settings folder.
#pragma once

#include "CacheFiles.h"
#include "HttpClient.h"

#include <windows.h>
#include <optional>
#include <string>

namespace brimlore {

class SettingsFile;

// What the icons come from, as construction read it once.
struct IconSource {
    int mode = 1;           // LoadFavicon as ReadFaviconMode answers it: 0 none, 1 cached, 2 fresh
    std::string folder;     // the settings folder (with "\" at the end): cache and settings file
    HMODULE resources = {}; // the module with the built-in MSDN icon
};

// The icon of entry `index` (0 old help, 1 Google, 2 DelphiPraxis, 3 Delphi-Forum, 4 MSDN),
// owned by the caller; nullptr when there is none. Runs the four steps below in turn on the
// calling thread; the download lasts at most 10 s.
HICON FetchMenuIcon(int index, const IconSource& source);

// FetchMenuIcon in its steps, so that the download can run on a worker thread while the IDE
// starts (addin/MenuIcons): the same cache rules hold wherever it finishes.
//
// Cache files are read and written as CacheFiles says, their icons decoded as IconDecoding
// says; a file that still cannot be written costs the entry its new picture, never more: the
// failure goes to the diagnostics trace and the next start tries again.
struct MenuIconPlan {
    int index = -1;
    int mode = 1;                 // LoadFavicon, as IconSource holds it
    std::string path;             // the cache file; "" when the entry has no icon at all
    std::string url;              // the favicon's address (web entries)
    bool download = false;        // the download is due (decided by CheckMenuIcon)
    bool builtInFallback = false; // a failed download gives the built-in icon (MSDN)
    HMODULE resources = {};       // the module with the built-in MSDN icon
    // Whether the file at `path` loads as an icon, once judged; reset when the file changes, so
    // that each file is judged once.
    std::optional<bool> loads;
};
// Under the settings lock, on the main thread: the cache file's path, the old-help entry's
// "help.ico", the entry's "Favicon" key (read and completed in `settings`, the settings phase's
// when construction runs it). Reads no
// cache file. A settings file that cannot be written fails with an AddinError.
MenuIconPlan PlanMenuIcon(int index, const IconSource& source, SettingsFile& settings);
// Outside the settings lock, on the calling thread (with the retries of a held file): the
// old-help entry's "help.ico" saved from the viewer when it is missing; for a web entry the
// mode's test of its cache file (a damaged one deleted) and whether a download is due.
void CheckMenuIcon(MenuIconPlan& plan);
// CheckMenuIcon in its parts, for a caller that reads the cache file itself (MenuIconWork, on
// the network worker). "help.ico" from the viewer, its write passing `gate` (none: it runs);
// a file that cannot be written is traced and tried again at the next start.
void SaveViewerIcon(const std::string& path, const CacheChangeGate& gate = {});
// SaveViewerIcon as a single attempt that never waits, for the IDE's main thread: answers false
// only when the write found the file held by another program (the caller hands the save to a
// worker, SaveViewerIcon); a viewer without the icon or another failure (traced) answers true.
bool TrySaveViewerIcon(const std::string& path);
// A web entry's judgement of its cache file as `read` (nullptr: missing, or held beyond the
// reader's patience, when only its age decides): `plan.loads` and `plan.download`, a damaged
// file deleted by DeleteDamagedCacheFile through `gate`.
void JudgeMenuIcon(MenuIconPlan& plan, const JudgedCacheFile* read,
                   const CacheChangeGate& gate = {});
// On any thread: the due download into the cache file, with the cache's rules for what is
// written, kept, replaced by the built-in icon or deleted. Setting `cancel` (an event; nullptr
// for none) ends the request at once and leaves the file as it was; `gate` (none: the change
// runs unless `cancel` is set) has the last word before the file changes. Answers whether the
// file was written or deleted.
bool DownloadMenuIcon(const MenuIconPlan& plan, HANDLE cancel = nullptr,
                      const CacheChangeGate& gate = {});
// On the worker that ran the download's exchange (HttpExchange): what its outcome does to the
// cache file, by the same rules as DownloadMenuIcon; `gate` (none: the change runs) has the
// last word before the file changes. Answers whether the file was written or deleted.
bool StoreMenuIconDownload(const MenuIconPlan& plan, HttpOutcome& outcome,
                           const CacheChangeGate& gate = {});
// The icon that the cache file gives now, at the size of a small icon, owned by the caller;
// nullptr when there is none. The file is judged unless `plan` holds its judgement already.
HICON LoadMenuIcon(MenuIconPlan& plan);

} // namespace brimlore
