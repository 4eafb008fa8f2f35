// The block functions behind Sha1Update and Sha256Update, for the digests and
// their tests only.
//
// Each compresses whole 64-byte blocks of input into a hash state. The portable
// functions run anywhere; on x86-64 processors with the SHA extensions the
// accelerated ones do the same work with the processor's SHA instructions,
// and the digests pick them when sha_extensions_available() says so. Both give
// the same state for the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The round constants of SHA-256, aligned for the SHA instructions.
extern const uint32_t sha256_round_constants[64];

void sha1_blocks_portable(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks);

// True when this processor runs the accelerated functions; they must not be
// called otherwise (on other platforms they do not exist and this is false).
bool sha_extensions_available();
void sha1_blocks_accelerated(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks_accelerated(uint32_t state[8], const uint8_t* data, size_t blocks);
