// Images for the tests, each written out byte by byte here, apart from the add-in's own image
// code, so that a fault there cannot hide in the test's expectation: a solid icon, PNG and DIB
// headers and the ICO file around them; and what an icon draws, read back through GDI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A 16 x 16 ICO file of one 32-bit image of one colour (0x00RRGGBB), fully opaque.
std::string SolidIcon(uint32_t rgb);

// A PNG of `width` x `height` black (all-zero) pixels of colour type `type` at `depth` bits; its
// image data holds the first `rows` rows only when that is fewer (a decoder sizes its buffers by
// the header before it reads any row). Megabytes of pixels stay a few bytes of file.
std::string ZeroPng(uint32_t width, uint32_t height, int depth, int type, uint32_t rows);

// A BITMAPINFOHEADER-shaped DIB header of `size` bytes' declared size as an ICO file's image
// starts: `height` counts colour bitmap and mask.
std::string DibHeader(int32_t width, int32_t height, int bitCount, uint32_t compression = 0,
                      uint32_t size = 40);

// An ICO file of one image whose directory entry claims 16 x 16 at 32 bits, whatever the image.
std::string IcoOf(const std::string& image);

// The value an icon's centre pixel gets for no icon at all.
constexpr uint32_t kNoIcon = 0xFFFFFFFF;

// The 16 x 16 picture an icon draws over a white background, row by row from the top, as
// 0x00RRGGBB values.
std::vector<uint32_t> IconPixelsOverWhite(HICON icon);

// The colour (0x00RRGGBB) an icon draws at its centre, pixel (8, 8), over white; kNoIcon for a
// null handle. Destroys the icon.
uint32_t TakeIconCentreColor(HICON icon);
