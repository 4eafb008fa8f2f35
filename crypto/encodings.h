// Text encodings: base64 of a byte string, hexadecimal text read into bytes,
// and the form-urlencoded serialisation of a text.
//
// The test data decoder applies them to the byte strings a script describes,
// and the WebSocket client uses base64 for its handshake key. Each works on
// buffers the caller supplies, allocates nothing, keeps no state, never fails,
// and reports how much it wrote.
#pragma once

#include <cstdint>

// Room of url_encode's destination: at most 2999 characters and a zero byte.
constexpr uint32_t url_encode_area = 3000;

// Writes the base64 text (RFC 4648, section 4, with '=' padding and no line
// breaks) of `length` bytes of `source` into `dest`, followed by a zero byte:
// 4 * ceil(length / 3) characters plus the terminator. A length of 0 or less
// writes only the terminator. Returns the number of characters before it.
uint32_t base64_encode(const uint8_t* source, int32_t length, char* dest);

// Reads pairs of hexadecimal digits (either case, nothing skipped) of the
// zero-terminated `source` into `dest`, at most `capacity` bytes. Reading stops
// at the first character that cannot start a pair, just after a lone digit that
// is followed by a non-digit, or after the pair that fills the capacity; `stop`,
// when given, receives that position. With `zero_fill` the rest of the
// destination up to the capacity is cleared. Returns the number of bytes.
uint32_t hex_decode(const char* source, const char** stop, uint8_t* dest, uint32_t capacity, bool zero_fill);

// Form-urlencodes the zero-terminated `source` into `dest` (url_encode_area
// bytes): letters, digits and "*-._" stay, a space becomes '+', every other
// byte becomes "%XX" in upper case. Output stops quietly at 2999 characters,
// an escape only when it fits whole. An absent source gives an empty text, an
// absent destination writes nothing. Returns the number of characters before
// the terminating zero byte.
uint32_t url_encode(const char* source, char* dest);
