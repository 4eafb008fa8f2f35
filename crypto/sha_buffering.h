// The part of SHA-1 and SHA-256 that is the same for both: counting the bits
// absorbed, packing the bytes of an incomplete block into the context's
// pending big-endian words, handing whole blocks to the digest's block
// function, and the final padding with the 64-bit bit count. Each digest
// supplies its block function.
#pragma once

#include <cstddef>
#include <cstdint>

struct sha_block_functions {
    // Compresses whole 64-byte blocks straight from the input.
    void (*blocks)(uint32_t* state, const uint8_t* data, size_t count);
};

inline uint32_t load_be(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Absorbs `length` bytes; `pending` is the number of bytes in `block`.
void sha_absorb(const sha_block_functions& f, uint32_t* state, uint32_t count[2], uint32_t block[16],
                uint32_t& pending, const void* data, uint32_t length);
// Pads the pending block, appends the bit count and compresses what is left.
void sha_pad(const sha_block_functions& f, uint32_t* state, const uint32_t count[2], uint32_t block[16],
             uint32_t pending);
