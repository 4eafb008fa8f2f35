// attribute_forms: how a script's attribute values are read and compared, one
// reader for each value form of the vocabulary (engine/vocabulary.h): a text
// is compared byte for byte, an integer is read with automatic base. The
// doubles' checks (check/), the vocabulary's review of a step and the data
// language read every value through these.
#pragma once

#include <cstdint>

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
