// The pieces of the check protocol that the engine itself holds: the watch
// check for expected side events, text comparison, and the readers of the
// integer attribute forms of the scripts. A double's calls go through
// checked_call (check/checked_call.h), which uses them.
#pragma once

#include <cstdint>

// Consumes the next step, which must be a `chk` step for "test_watch" holding
// an element `name`; otherwise fails "chk failed" through fail_check, with the
// event as its call (engine/actual_call.h).
void watch_check(const char* name);

// True when both texts are absent or both are equal byte for byte.
bool same_text(const char* a, const char* b);

// An integer attribute read as a signed 32-bit number: decimal, hexadecimal
// after "0x", octal after a leading 0; reading stops at the first character
// that does not fit; out-of-range values saturate; 0 when absent.
int32_t int_attribute(const char* value);
// The same read as an unsigned 32-bit number: a value beyond 32 bits gives
// 0xFFFFFFFF, a leading minus sign the two's complement.
uint32_t unsigned_attribute(const char* value);
// Where reading an integer attribute stops: the first character that is not
// part of the number; `digits` says whether a digit was read at all.
const char* integer_rest(const char* value, bool& digits);
