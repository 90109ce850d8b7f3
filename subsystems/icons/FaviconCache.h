// Menu icons of the Help-menu entries, cached as ICO files in the settings folder.
#pragma once

#include <string>
#include <windows.h>

namespace brimlore {

// What the icons come from, as construction read it once.
struct IconSource {
    int mode = 1;           // LoadFavicon as ReadFaviconMode answers it: 0 none, 1 cached, 2 fresh
    std::string folder;     // the settings folder (with "\" at the end): cache and settings file
    HMODULE resources = {}; // the module with the built-in MSDN icon
};

// The icon of entry `index` (0 old help, 1 Google, 2 DelphiPraxis, 3 Delphi-Forum, 4 MSDN),
// owned by the caller; nullptr when there is none. A cache file that cannot be written fails
// with an AddinError.
HICON FetchMenuIcon(int index, const IconSource& source);

// The ICO file of an icon, as "help.ico" is saved: one image of 32 bits per pixel with its
// mask (1 bit for a monochrome icon); "" when the icon's bitmaps cannot be read.
std::string IcoFileOf(HICON icon);

} // namespace brimlore
