// Base64, hexadecimal and URL encoding: see encodings.h. Each is one pass over
// its source with table lookups; the tables are built at compile time.
#include "crypto/encodings.h"

#include "crypto/hex_digit.h"

namespace {

const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char upper_hex[] = "0123456789ABCDEF";

// The bytes that url_encode copies unchanged.
struct url_plain_table {
    // Indexed by unsigned byte value. The constructor's plain() clears all 256 entries first, so
    // anything not set below, including bytes from 0x80 up, gets escaped or, for a space, turned
    // into '+'.
    bool plain[256];
    constexpr url_plain_table() : plain() {
        for (int c = 'A'; c <= 'Z'; ++c) plain[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) plain[c] = true;
        for (int c = '0'; c <= '9'; ++c) plain[c] = true;
        plain[static_cast<uint8_t>('*')] = true;
        plain[static_cast<uint8_t>('-')] = true;
        plain[static_cast<uint8_t>('.')] = true;
        plain[static_cast<uint8_t>('_')] = true;
    }
};
constexpr url_plain_table url_plain;

}  // namespace

// The caller must size dest, as no capacity is passed: four characters per started group of three
// bytes, plus the terminator. Length 5 needs 9. A zero or negative length writes just the
// terminator and returns 0.
uint32_t base64_encode(const uint8_t* source, int32_t length, char* dest) {
    char* out = dest;
    if (length > 0) {
        const uint8_t* in = source;
        const uint8_t* whole_end = source + (length / 3) * 3;
        for (; in != whole_end; in += 3, out += 4) {
            // Bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu". The
            // top index needs no mask because group has only 24 bits.
            uint32_t group = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
            out[0] = base64_alphabet[group >> 18];
            out[1] = base64_alphabet[(group >> 12) & 0x3F];
            out[2] = base64_alphabet[(group >> 6) & 0x3F];
            out[3] = base64_alphabet[group & 0x3F];
        }
        int32_t rest = length % 3;
        if (rest != 0) {
            // Missing bytes count as zero bits: a lone 4D gives indexes 19 and 16, so "TQ==".
            uint32_t group = uint32_t(in[0]) << 16;
            if (rest == 2) group |= uint32_t(in[1]) << 8;
            out[0] = base64_alphabet[group >> 18];
            out[1] = base64_alphabet[(group >> 12) & 0x3F];
            out[2] = rest == 2 ? base64_alphabet[(group >> 6) & 0x3F] : '=';
            out[3] = '=';
            out += 4;
        }
    }
    *out = '\0';
    return static_cast<uint32_t>(out - dest);
}

// Source "4a7" with capacity 4 stores 0x4A, sets *stop just past the '7' and returns 1.
uint32_t hex_decode(const char* source, const char** stop, uint8_t* dest, uint32_t capacity, bool zero_fill) {
    const char* p = source;
    uint32_t written = 0;
    while (written < capacity) {
        uint8_t high = hex_digit_value(p[0]);
        if (high == not_hex_digit) break;  // also the terminator
        uint8_t low = hex_digit_value(p[1]);
        if (low == not_hex_digit) {
            ++p;  // the lone digit gives no byte; reading stopped after it
            break;
        }
        dest[written++] = static_cast<uint8_t>((high << 4) | low);
        p += 2;
    }
    // The padding is not counted in the return value.
    if (zero_fill)
        for (uint32_t i = written; i < capacity; ++i) dest[i] = 0;
    if (stop) *stop = p;
    return written;
}

// The caller must provide url_encode_area bytes at dest; longer output is cut short without any
// signal.
uint32_t url_encode(const char* source, char* dest) {
    if (!dest) return 0;
    uint32_t written = 0;
    if (source) {
        const uint32_t room = url_encode_area - 1;
        for (const char* p = source; *p != '\0' && written < room; ++p) {
            // Plain char may be signed, and a negative value would index outside the table.
            uint8_t c = static_cast<uint8_t>(*p);
            if (url_plain.plain[c]) {
                dest[written++] = static_cast<char>(c);
            } else if (c == ' ') {
                dest[written++] = '+';
            } else {
                // An escape is written whole or not at all, so truncation never leaves a partial
                // "%4".
                if (room - written < 3) break;
                dest[written++] = '%';
                dest[written++] = upper_hex[c >> 4];
                dest[written++] = upper_hex[c & 0x0F];
            }
        }
    }
    dest[written] = '\0';
    return written;
}
