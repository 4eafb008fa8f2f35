// Buffering and padding shared by SHA-1 and SHA-256: see sha_buffering.h.
#include "crypto/sha_buffering.h"

namespace {

// Packs one byte at position `at` of the pending block.
inline void pack_byte(uint32_t block[16], uint32_t at, uint8_t byte) {
    uint32_t shift = 24 - 8 * (at & 3);
    uint32_t& word = block[at >> 2];
    word = (at & 3) == 0 ? uint32_t(byte) << 24 : word | (uint32_t(byte) << shift);
}

// The pending block goes through the same block function as whole blocks of
// input, as bytes again, so that it too uses the SHA instructions where the
// processor has them (a short input is mostly its padding block).
void compress_copy(const sha_block_functions& f, uint32_t* state, const uint32_t block[16]) {
    uint8_t bytes[64];
    for (int i = 0; i < 16; ++i) {
        bytes[4 * i] = uint8_t(block[i] >> 24);
        bytes[4 * i + 1] = uint8_t(block[i] >> 16);
        bytes[4 * i + 2] = uint8_t(block[i] >> 8);
        bytes[4 * i + 3] = uint8_t(block[i]);
    }
    f.blocks(state, bytes, 1);
}

}  // namespace

void sha_absorb(const sha_block_functions& f, uint32_t* state, uint32_t count[2], uint32_t block[16],
                uint32_t& pending, const void* data, uint32_t length) {
    if (length == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t low = count[0] + (length << 3);
    if (low < count[0]) ++count[1];
    count[0] = low;
    count[1] += length >> 29;

    if (pending != 0) {
        while (pending < 64 && length != 0) {
            pack_byte(block, pending++, *in++);
            --length;
        }
        if (pending < 64) return;
        compress_copy(f, state, block);
        pending = 0;
    }
    if (length >= 64) {
        size_t blocks = length / 64;
        f.blocks(state, in, blocks);
        in += blocks * 64;
        length &= 63;
    }
    for (; length != 0; --length) pack_byte(block, pending++, *in++);
}

void sha_pad(const sha_block_functions& f, uint32_t* state, const uint32_t count[2], uint32_t block[16],
             uint32_t pending) {
    pack_byte(block, pending++, 0x80);
    for (uint32_t i = (pending + 3) / 4; i < 16; ++i) block[i] = 0;
    if (pending > 56) {
        compress_copy(f, state, block);
        for (int i = 0; i < 16; ++i) block[i] = 0;
    }
    block[14] = count[1];
    block[15] = count[0];
    compress_copy(f, state, block);
}
