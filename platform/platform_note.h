// How the real services say what they do and why something failed. The
// services know nothing of the test system: they hand each line to a sink
// that their owner installs (a live run writes traces into the result log and
// failures also to standard error). Without a sink nothing is written.
#pragma once

enum class platform_note_kind { trace, failure };

using platform_note_sink = void (*)(platform_note_kind kind, const char* text);

void set_platform_note_sink(platform_note_sink sink);

// Formats one line (at most 999 bytes; longer text is cut) for the sink.
void platform_note(platform_note_kind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
