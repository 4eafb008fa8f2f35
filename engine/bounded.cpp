// Bounded formatting and copying into fixed areas.
#include "engine/bounded.h"

#include <cstdio>
#include <cstring>

// Cuts text to the size of its area, terminator included; format_into only wraps its arguments for
// format_into_v. With size 0 nothing is written.
size_t format_into_v(char* area, size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    int n = std::vsnprintf(area, size, format, args);
    if (n < 0) {
        area[0] = 0;
        return 0;
    }
    // vsnprintf returns the uncut length: 12 characters into 8 bytes give n = 12, and 7 is
    // returned.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t format_into(char* area, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = format_into_v(area, size, format, args);
    va_end(args);
    return n;
}

size_t copy_into(char* area, size_t size, const char* text) {
    if (size == 0) return 0;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    std::memcpy(area, text, n);
    area[n] = 0;
    return n;
}
