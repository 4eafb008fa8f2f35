// Debug output and assertions: everything diagnostic goes into the result log
// as <dbg> records. The test system writes through test_debug (records of up
// to 7999 bytes), the modules under test through module_debug (up to 1999),
// declared with the rest of what modules see in diagnostics/module_diagnostics.h.
// Assertions end the run through test_assert, which a script may expect with
// <chk obj="test_watch"><ASSERT/></chk>.
#pragma once

#include <cstdint>

#include "diagnostics/module_diagnostics.h"

void test_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes `length` bytes as lines of 16 hexadecimal bytes, one record a line.
void test_hexdump(const void* data, uint32_t length);
