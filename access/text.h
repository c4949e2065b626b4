// Text and number services of the library: bounded formatting into the fixed text buffers
// of its records, and rounding.
#pragma once

// Formats once into a 256-character text, then copies it into destination (capacity size
// characters, terminator included). The formatted text is never used as a format again.
// Returns 1 when the whole text fits, 0 when it was cut short (the destination then
// holds what fits, terminated) or the arguments are unusable.
[[gnu::format(printf, 3, 4)]] int FormatText(char* destination, int size, const char* format, ...);

// As FormatText, but appends to the text already in destination.
[[gnu::format(printf, 3, 4)]] int AppendText(char* destination, int size, const char* format, ...);

// x < 0 is truncated toward zero, else x + 0.5 is truncated. NaN gives -1, values beyond
// the int range give the nearest end of it.
int RoundToInt(float x);
