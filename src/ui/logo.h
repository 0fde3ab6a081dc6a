// The program's mark, carried in the binary as two PNG pictures: a cyan
// variant for the window icon and a white one for the blue panel.
#pragma once

#include <wx/bitmap.h>

extern const unsigned char g_logoCyanPng[];
extern const unsigned long g_logoCyanPng_size;
extern const unsigned char g_logoWhitePng[];
extern const unsigned long g_logoWhitePng_size;

// A bitmap from embedded PNG data; an invalid bitmap when the data do not decode.
wxBitmap BitmapFromPng(const unsigned char *data, unsigned long size);
