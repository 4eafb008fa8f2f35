// The readers of the attribute forms: text comparison and the integer forms.
#include "engine/attribute_forms.h"

#include <cstring>

#include "crypto/hex_digit.h"

bool same_text(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}

namespace {

// Reads a number the way the C library's strtol/strtoul do with base 0 on a
// platform with 32-bit longs: optional whitespace and sign, then "0x" for
// hexadecimal, a leading 0 for octal, decimal otherwise, up to the first
// character that does not fit. `overflow` is set when the magnitude exceeds
// 32 bits.
uint64_t read_magnitude(const char* p, bool& negative, bool& overflow, const char** end = nullptr) {
    negative = false;
    overflow = false;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) != not_hex_digit) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    for (;; ++p) {
        // A letter past 'f' is no digit of any of the three bases either.
        unsigned digit = hex_digit_value(*p);
        if (digit >= base) break;
        if (!overflow) {
            value = value * base + digit;
            if (value > 0xFFFFFFFFull) overflow = true;
        }
    }
    if (end) *end = p;
    return value;
}

}  // namespace

int32_t int_attribute(const char* value) {
    if (!value) return 0;
    bool negative, overflow;
    uint64_t magnitude = read_magnitude(value, negative, overflow);
    if (negative) return overflow || magnitude > 0x80000000ull ? INT32_MIN : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return overflow || magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(magnitude);
}

const char* integer_rest(const char* value, bool& digits) {
    bool negative, overflow;
    const char* end = value;
    read_magnitude(value, negative, overflow, &end);
    const char* first = value;
    while (*first == ' ' || (*first >= '\t' && *first <= '\r') || *first == '+' || *first == '-') ++first;
    digits = end > first;
    return end;
}

uint32_t unsigned_attribute(const char* value) {
    if (!value) return 0;
    bool negative, overflow;
    uint64_t magnitude = read_magnitude(value, negative, overflow);
    if (overflow) return 0xFFFFFFFFu;
    uint32_t v = static_cast<uint32_t>(magnitude);
    return negative ? 0u - v : v;
}
