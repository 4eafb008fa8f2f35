// RC4: see rc4.h. The key schedule and the output stream of the published
// algorithm over a permutation kept one entry per word; the stream is
// combined with the data eight bytes at a time.
#include "crypto/rc4.h"

#include <cstring>

void Rc4SetKey(Rc4Key* key, uint16_t length, const uint8_t* bytes) {
    uint32_t* s = key->data;
    for (uint32_t i = 0; i < 256; ++i) s[i] = i;
    key->x = 0;
    key->y = 0;
    // A key of no bytes is not provided for; it schedules like a single zero
    // byte instead of reading outside the caller's key.
    uint32_t j = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t t = s[i];
        j = (j + t + (length != 0 ? bytes[k] : 0)) & 0xFF;
        if (++k >= length) k = 0;
        s[i] = s[j];
        s[j] = t;
    }
}

namespace {

// One step of the output stream: moves the indices, swaps the two entries
// and gives the next byte of the stream. The entry the next step reads, at
// x + 1, is loaded before the swap is stored, so the loads of one step do not
// wait for the stores of the one before; it is only stale when x + 1 is the
// current y, which the swap has just given the value tx.
struct rc4_stream {
    uint32_t* s;
    uint32_t x;   // the index of this step
    uint32_t y;
    uint32_t tx;  // s[x]

    uint32_t next() {
        y = (y + tx) & 0xFF;
        uint32_t ty = s[y];
        uint32_t next_x = (x + 1) & 0xFF;
        uint32_t next_tx = s[next_x];
        s[y] = tx;
        s[x] = ty;
        if (next_x == y) next_tx = tx;
        uint32_t byte = s[(tx + ty) & 0xFF];
        x = next_x;
        tx = next_tx;
        return byte;
    }
};

// Eight bytes of the stream in the order of the data's bytes in memory.
inline uint64_t stream_word(rc4_stream& r) {
    uint64_t word = 0;
    for (int k = 0; k < 8; ++k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word |= uint64_t(r.next()) << (56 - 8 * k);
#else
        word |= uint64_t(r.next()) << (8 * k);
#endif
    }
    return word;
}

}  // namespace

// The stream is built eight bytes at a time and combined with the data a
// word at a time; the bytes after the last whole word one at a time.
void Rc4Crypt(Rc4Key* key, uint32_t length, const void* input, void* output) {
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    rc4_stream r{key->data, (key->x + 1) & 0xFF, key->y, 0};
    r.tx = r.s[r.x];
    uint32_t n = 0;
    for (; length - n >= 8; n += 8) {
        uint64_t word;
        std::memcpy(&word, in + n, 8);
        word ^= stream_word(r);
        std::memcpy(out + n, &word, 8);
    }
    for (; n < length; ++n) out[n] = static_cast<uint8_t>(in[n] ^ r.next());
    key->x = (r.x - 1) & 0xFF;
    key->y = r.y;
}
