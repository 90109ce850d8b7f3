// Menu icons of the Help-menu entries, cached as ICO files in the settings folder.
#pragma once

#include <windows.h>
#include <optional>
#include <string>

namespace brimlore {

// What the icons come from, as construction read it once.
struct IconSource {
    int mode = 1;           // LoadFavicon as ReadFaviconMode answers it: 0 none, 1 cached, 2 fresh
    std::string folder;     // the settings folder (with "\" at the end): cache and settings file
    HMODULE resources = {}; // the module with the built-in MSDN icon
};

// The icon of entry `index` (0 old help, 1 Google, 2 DelphiPraxis, 3 Delphi-Forum, 4 MSDN),
// owned by the caller; nullptr when there is none. A cache file that cannot be written fails
// with an AddinError. Runs the three steps below in turn on the calling thread; the download
// lasts at most 10 s.
HICON FetchMenuIcon(int index, const IconSource& source);

// FetchMenuIcon in its three steps, so that the download can run on a worker thread while the
// IDE starts (addin/MenuIcons): the same cache rules hold wherever it finishes.
struct MenuIconPlan {
    int index = -1;
    std::string path;             // the cache file; "" when the entry has no icon at all
    std::string url;              // the favicon's address (web entries)
    bool download = false;        // the download is due
    bool builtInFallback = false; // a failed download gives the built-in icon (MSDN)
    HMODULE resources = {};       // the module with the built-in MSDN icon
    // Whether the file at `path` loads as an icon, once judged; reset when the file changes, so
    // that each file is judged once.
    std::optional<bool> loads;
};
// On the main thread: the cache file's path, the old-help entry's "help.ico", the entry's
// "Favicon" key (read and completed in the settings file), the mode's test of the cache file
// (a damaged one deleted) and whether a download is due. A file that cannot be written fails
// with an AddinError.
MenuIconPlan PlanMenuIcon(int index, const IconSource& source);
// On any thread: the due download into the cache file, with the cache's rules for what is
// written, kept, replaced by the built-in icon or deleted. Setting `cancel` (an event; nullptr
// for none) ends it at once and leaves the file as it was. Answers whether the file was written
// or deleted. A cache file that cannot be written fails with an AddinError.
bool DownloadMenuIcon(const MenuIconPlan& plan, HANDLE cancel = nullptr);
// The icon that the cache file gives now, owned by the caller; nullptr when there is none. The
// file is judged unless `plan` holds its judgement already.
HICON LoadMenuIcon(MenuIconPlan& plan);

// The ICO file of an icon, as "help.ico" is saved: one image of 32 bits per pixel with its
// mask (1 bit for a monochrome icon); "" when the icon's bitmaps cannot be read.
std::string IcoFileOf(HICON icon);

} // namespace brimlore
