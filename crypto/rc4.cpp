// RC4: see rc4.h. The key schedule and the output stream of the published
// algorithm over a permutation kept one entry per word.
#include "crypto/rc4.h"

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

// The permutation entry of the next step is read before the current swap is
// stored, so the loads of one step do not wait for the stores of the one
// before; it is only stale when the next x is the current y, which the swap
// has just given the value tx.
void Rc4Crypt(Rc4Key* key, uint32_t length, const void* input, void* output) {
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint32_t* s = key->data;
    uint32_t x = (key->x + 1) & 0xFF;
    uint32_t y = key->y;
    uint32_t tx = s[x];
    for (uint32_t n = 0; n < length; ++n) {
        y = (y + tx) & 0xFF;
        uint32_t ty = s[y];
        uint32_t next_x = (x + 1) & 0xFF;
        uint32_t next_tx = s[next_x];
        s[y] = tx;
        s[x] = ty;
        if (next_x == y) next_tx = tx;
        out[n] = static_cast<uint8_t>(in[n] ^ s[(tx + ty) & 0xFF]);
        x = next_x;
        tx = next_tx;
    }
    key->x = (x - 1) & 0xFF;
    key->y = y;
}
