// SHA-1 (FIPS 180-4): see sha1.h. Whole blocks are compressed straight from
// the caller's input (by the SHA instructions when the processor has them,
// see sha_blocks.h); only the bytes of an incomplete block are packed into
// the context's pending words. The 80 rounds run over a rolling 16-word
// message schedule, written out so that no round needs a loop or a call.
#include "crypto/sha1.h"

#include "crypto/sha_blocks.h"
#include "crypto/sha_buffering.h"

namespace {

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }


inline void store_be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// Word i of the schedule from i >= 16 on, kept in a 16-word ring.
#define SHA1_W(i) \
    (w[(i) & 15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))

#define SHA1_ROUND(a, b, c, d, e, f, k, x) \
    e += rotl(a, 5) + f(b, c, d) + (k) + (x); \
    b = rotl(b, 30);

// Five rounds that rotate the roles of a..e back to where they started.
#define SHA1_FIVE_FIRST(i, f, k)                \
    SHA1_ROUND(a, b, c, d, e, f, k, w[(i)])     \
    SHA1_ROUND(e, a, b, c, d, f, k, w[(i) + 1]) \
    SHA1_ROUND(d, e, a, b, c, f, k, w[(i) + 2]) \
    SHA1_ROUND(c, d, e, a, b, f, k, w[(i) + 3]) \
    SHA1_ROUND(b, c, d, e, a, f, k, w[(i) + 4])
#define SHA1_FIVE(i, f, k)                         \
    SHA1_ROUND(a, b, c, d, e, f, k, SHA1_W(i))     \
    SHA1_ROUND(e, a, b, c, d, f, k, SHA1_W(i + 1)) \
    SHA1_ROUND(d, e, a, b, c, f, k, SHA1_W(i + 2)) \
    SHA1_ROUND(c, d, e, a, b, f, k, SHA1_W(i + 3)) \
    SHA1_ROUND(b, c, d, e, a, f, k, SHA1_W(i + 4))

constexpr uint32_t k0 = 0x5a827999, k1 = 0x6ed9eba1, k2 = 0x8f1bbcdc, k3 = 0xca62c1d6;

// Compresses one block given as 16 big-endian words (w is used as the ring).
void sha1_compress(uint32_t state[5], uint32_t w[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA1_FIVE_FIRST(0, SHA1_CH, k0)
    SHA1_FIVE_FIRST(5, SHA1_CH, k0)
    SHA1_FIVE_FIRST(10, SHA1_CH, k0)
    SHA1_ROUND(a, b, c, d, e, SHA1_CH, k0, w[15])
    SHA1_ROUND(e, a, b, c, d, SHA1_CH, k0, SHA1_W(16))
    SHA1_ROUND(d, e, a, b, c, SHA1_CH, k0, SHA1_W(17))
    SHA1_ROUND(c, d, e, a, b, SHA1_CH, k0, SHA1_W(18))
    SHA1_ROUND(b, c, d, e, a, SHA1_CH, k0, SHA1_W(19))
    SHA1_FIVE(20, SHA1_PARITY, k1)
    SHA1_FIVE(25, SHA1_PARITY, k1)
    SHA1_FIVE(30, SHA1_PARITY, k1)
    SHA1_FIVE(35, SHA1_PARITY, k1)
    SHA1_FIVE(40, SHA1_MAJ, k2)
    SHA1_FIVE(45, SHA1_MAJ, k2)
    SHA1_FIVE(50, SHA1_MAJ, k2)
    SHA1_FIVE(55, SHA1_MAJ, k2)
    SHA1_FIVE(60, SHA1_PARITY, k3)
    SHA1_FIVE(65, SHA1_PARITY, k3)
    SHA1_FIVE(70, SHA1_PARITY, k3)
    SHA1_FIVE(75, SHA1_PARITY, k3)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}


}  // namespace

void sha1_blocks_portable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be(data + 4 * i);
        sha1_compress(state, w);
    }
}

namespace {

void sha1_blocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    if (sha_extensions_available())
        sha1_blocks_accelerated(state, data, blocks);
    else
        sha1_blocks_portable(state, data, blocks);
}

const sha_block_functions sha1_functions = {sha1_blocks};

}  // namespace

void Sha1Init(Sha1Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->state[4] = 0xc3d2e1f0;
    context->count[0] = 0;
    context->count[1] = 0;
    context->pending = 0;
}

void Sha1Update(Sha1Context* context, const void* data, uint32_t length) {
    sha_absorb(sha1_functions, context->state, context->count, context->block, context->pending, data, length);
}

void Sha1Final(uint8_t digest[sha1_digest_size], Sha1Context* context) {
    sha_pad(sha1_functions, context->state, context->count, context->block, context->pending);
    for (int i = 0; i < 5; ++i) store_be(digest + 4 * i, context->state[i]);
    context->pending = 0;
}
