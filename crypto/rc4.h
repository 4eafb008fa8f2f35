// RC4 (the published ARCFOUR algorithm): the stream cipher of the test data
// decoder's `rc4`.
//
// Rc4SetKey runs the key schedule over the key repeated cyclically; Rc4Crypt
// combines data with the next bytes of the stream by exclusive or, in place or
// not. The indices and the permutation carry over between calls, so successive
// calls continue one stream.
#pragma once

#include <cstdint>

struct Rc4Key {
    uint32_t x;
    uint32_t y;
    uint32_t data[256];  // the permutation, one entry per word
};

// `length` must be at least 1.
void Rc4SetKey(Rc4Key* key, uint16_t length, const uint8_t* bytes);
// `input` and `output` may be the same buffer.
void Rc4Crypt(Rc4Key* key, uint32_t length, const void* input, void* output);
