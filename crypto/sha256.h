// SHA-256 (FIPS 180-4): the test data decoder's `sha256`.
//
// The caller owns the context record, laid out like Sha1Context with the
// digest length (32) at its end. Final pads, writes the digest and sets the
// number of pending bytes to 0; the hash state keeps the final state.
#pragma once

#include <cstdint>

constexpr uint32_t sha256_digest_size = 32;

struct Sha256Context {
    uint32_t state[8];
    uint32_t count[2];      // bits absorbed: low half, high half
    uint32_t block[16];     // pending input, packed big-endian
    uint32_t pending;       // bytes in block
    uint32_t digest_length; // bytes Final writes: 32
};

void Sha256Init(Sha256Context* context);
void Sha256Update(Sha256Context* context, const void* data, uint32_t length);
// Writes context->digest_length bytes (32 after Sha256Init; never more).
void Sha256Final(uint8_t* digest, Sha256Context* context);
