// Icons to and from the bytes of ICO files, through the system's own decoding. No image is
// decoded whose header declares more than 256 x 256 pixels or kMaxDecodedBytes (IconFile.h).
#pragma once

#include <windows.h>
#include <string>

namespace brimlore {

// The icon of an ICO file's bytes, decoded from the one acceptable image that the system picks
// for a small icon at that size; nullptr when none is acceptable or it does not decode.
HICON IconOfIcoFile(const std::string& bytes);
// Whether `bytes` hold an ICO file of which one acceptable image makes an icon.
bool LoadsAsIcon(const std::string& bytes);

// The ICO file of an icon, as "help.ico" is saved: one image of 32 bits per pixel with its
// mask (1 bit for a monochrome icon); "" when the icon's bitmaps cannot be read.
std::string IcoFileOf(HICON icon);

// Icon number `n` (counted from 0) of a program or icon file at `path`: its small icon, or else
// its large one; nullptr when it has none. Owned by the caller.
HICON IconOfFile(const std::string& path, int n);

} // namespace brimlore
