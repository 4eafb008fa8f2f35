// Debug records and hex dumps: test_debug, module_debug and test_hexdump.
#include "engine/debug.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "engine/bounded.h"
#include "engine/test.h"

namespace {

// Uses global_engine without testing it, so each caller tests it first. area_size must not exceed
// the 8000 bytes of area.
void debug_record(size_t area_size, const char* format, va_list args) {
    char area[8000];
    size_t length = format_into_v(area, area_size, format, args);
    global_engine->debug_text(area, static_cast<uint32_t>(length));
}

}  // namespace

void test_debug(const char* format, ...) {
    if (!global_engine) return;
    va_list args;
    va_start(args, format);
    debug_record(8000, format, args);
    va_end(args);
}

void module_debug(const char* format, ...) {
    if (!global_engine) return;
    va_list args;
    va_start(args, format);
    debug_record(2000, format, args);
    va_end(args);
}

void test_hexdump(const void* data, uint32_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t offset = 0; offset < length; offset += 16) {
        // With 64-bit addresses a full line takes 16 digits, a colon and a space, then 47
        // characters of bytes: 65 and the closing zero.
        char line[80];
        size_t n = format_into(line, sizeof line, "%8.8" PRIxPTR ": ", reinterpret_cast<uintptr_t>(bytes + offset));
        // The last line may be short: with length 20 the second pass has offset 16 and 4 bytes
        // left, so end is 20. The sum is taken only when it stays within length.
        uint32_t end = length - offset < 16 ? length : offset + 16;
        for (uint32_t i = offset; i < end; ++i) {
            n += format_into(line + n, sizeof line - n, i + 1 < end ? "%2.2x " : "%2.2x", bytes[i]);
        }
        test_debug("%s", line);
    }
}
