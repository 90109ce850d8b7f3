// Menu icons of the Help-menu entries, cached as ICO files in the settings folder.
#pragma once

#include <string>
#include <windows.h>

namespace brimlore {

// The icon of entry `index` (0 old help, 1 Google, 2 DelphiPraxis, 3 Delphi-Forum, 4 MSDN),
// owned by the caller; nullptr when there is none. A cache file that cannot be written fails
// with an AddinError.
HICON FetchMenuIcon(int index);

// The ICO file of an icon, as "help.ico" is saved: one image of 32 bits per pixel with its
// mask (1 bit for a monochrome icon); "" when the icon's bitmaps cannot be read.
std::string IcoFileOf(HICON icon);

} // namespace brimlore
