// The sink of the real services' lines: see platform_note.h.
#include "platform/platform_note.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Formats each message into a fixed-size line and passes it to one process-wide sink; messages
// sent before a sink is installed are dropped.
platform_note_sink installed_sink = nullptr;
}

void set_platform_note_sink(platform_note_sink sink) { installed_sink = sink; }

void platform_note(platform_note_kind kind, const char* format, ...) {
    if (!installed_sink) return;
    char line[1000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // After a formatting error the sink still gets a line, an empty one.
    if (n < 0) line[0] = 0;
    installed_sink(kind, line);
}
