// SHA-1 (FIPS 180-4): the digest of the WebSocket opening handshake and the
// test data decoder's `sha1`.
//
// The caller owns the context record. Pending input is kept already packed as
// big-endian words. Final pads, writes the 20-byte digest (state words
// big-endian) and sets the number of pending bytes to 0; the hash state keeps
// the final state.
#pragma once

#include <cstdint>

constexpr uint32_t sha1_digest_size = 20;

struct Sha1Context {
    uint32_t state[5];
    uint32_t count[2];    // bits absorbed: low half, high half
    uint32_t block[16];   // pending input, packed big-endian
    uint32_t pending;     // bytes in block
};

void Sha1Init(Sha1Context* context);
void Sha1Update(Sha1Context* context, const void* data, uint32_t length);
void Sha1Final(uint8_t digest[sha1_digest_size], Sha1Context* context);
