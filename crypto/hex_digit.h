// hex_digit: the value of one hexadecimal digit, for every reader of
// hexadecimal text in the system (hex_decode, numeric attributes, character
// references in XML, the report's colours and hex-dump lines), and the
// digits for writing one.
//
// One table built at compile time; the lookup is inline because the readers
// call it once per byte of their input.
#pragma once

#include <cstdint>

// What hex_digit_value gives for a byte that is no hexadecimal digit. It is
// larger than every digit, so `hex_digit_value(c) < base` also tests whether
// c is a digit of an octal, decimal or hexadecimal number.
constexpr uint8_t not_hex_digit = 0xFF;

namespace hex_digit_detail {

struct table {
    uint8_t value[256];
    constexpr table() : value() {
        for (int c = 0; c < 256; ++c) value[c] = not_hex_digit;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<uint8_t>(c - 'A' + 10);
    }
};
inline constexpr table digits;

}  // namespace hex_digit_detail

// The digits of 0 to 15 in lower case, for writing bytes as hexadecimal.
constexpr char lower_hex_digits[] = "0123456789abcdef";

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; not_hex_digit for every other byte.
inline uint8_t hex_digit_value(char c) { return hex_digit_detail::digits.value[static_cast<uint8_t>(c)]; }
