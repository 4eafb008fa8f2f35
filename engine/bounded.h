// Bounded writes into fixed areas: every formatted text and every copy into a
// fixed-size area goes through these two helpers, so no area is ever overrun
// and the length they return never exceeds what the area holds.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into `area` (of `size` bytes, at least 1), always zero-terminated;
// returns the number of bytes written before the terminator (output that does
// not fit is cut).
size_t format_into(char* area, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t format_into_v(char* area, size_t size, const char* format, va_list args);

// Copies at most size - 1 bytes of `text` into `area`, zero-terminated;
// returns the number of bytes copied.
size_t copy_into(char* area, size_t size, const char* text);
