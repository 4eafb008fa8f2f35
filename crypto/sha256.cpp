// SHA-256 (FIPS 180-4): see sha256.h. Organised like sha1.cpp: whole blocks
// straight from the input (by the SHA instructions when the processor has
// them, see sha_blocks.h), pending bytes packed into big-endian words, and a
// compression function written out over a rolling 16-word schedule.
#include "crypto/sha256.h"

#include "crypto/sha_blocks.h"
#include "crypto/sha_buffering.h"

// The 64 round constants of FIPS 180-4, shared with the accelerated blocks.
alignas(16) const uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// The shift count must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined;
// the macros below pass constants from 2 to 25.
inline uint32_t rotr(uint32_t v, int s) { return (v >> s) | (v << (32 - s)); }



// Each bit of x selects the bit of y where it is 1 and of z where it is 0: with x = 1, z ^ (y ^ z)
// leaves y.
#define SHA256_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA256_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// The argument is expanded three times, so it must have no side effects.
#define SHA256_S0(x) (rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22))
#define SHA256_S1(x) (rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25))
// Differs from SHA256_S0 only in the case of one letter; the last term here is a plain shift,
// which drops bits instead of rotating them.
#define SHA256_s0(x) (rotr(x, 7) ^ rotr(x, 18) ^ ((x) >> 3))
#define SHA256_s1(x) (rotr(x, 17) ^ rotr(x, 19) ^ ((x) >> 10))

// Schedule word i (i >= 16) in the 16-word ring.
#define SHA256_W(i)                                                                  \
    (w[(i) & 15] += SHA256_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + SHA256_s0(w[((i) + 1) & 15]))

// Only d and h are written: the callers rename the roles instead of moving eight values. x is
// expanded once, which matters because SHA256_W changes the ring whenever it is evaluated.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, x)                  \
    {                                                               \
        uint32_t t1 = h + SHA256_S1(e) + SHA256_CH(e, f, g) + (k) + (x); \
        d += t1;                                                    \
        h = t1 + SHA256_S0(a) + SHA256_MAJ(a, b, c);                \
    }

// Eight rounds from round j on, the roles of a..h rotating back into place.
#define SHA256_EIGHT(j, X)                                                     \
    SHA256_ROUND(a, b, c, d, e, f, g, h, sha256_round_constants[(j) + 0], X((j) + 0)) \
    SHA256_ROUND(h, a, b, c, d, e, f, g, sha256_round_constants[(j) + 1], X((j) + 1)) \
    SHA256_ROUND(g, h, a, b, c, d, e, f, sha256_round_constants[(j) + 2], X((j) + 2)) \
    SHA256_ROUND(f, g, h, a, b, c, d, e, sha256_round_constants[(j) + 3], X((j) + 3)) \
    SHA256_ROUND(e, f, g, h, a, b, c, d, sha256_round_constants[(j) + 4], X((j) + 4)) \
    SHA256_ROUND(d, e, f, g, h, a, b, c, sha256_round_constants[(j) + 5], X((j) + 5)) \
    SHA256_ROUND(c, d, e, f, g, h, a, b, sha256_round_constants[(j) + 6], X((j) + 6)) \
    SHA256_ROUND(b, c, d, e, f, g, h, a, sha256_round_constants[(j) + 7], X((j) + 7))

// Has the same form as SHA256_W so that SHA256_EIGHT accepts either. It applies no mask, so it
// serves only rounds 0 to 15, while the ring still holds the message words.
#define SHA256_INPUT(i) w[(i)]

// Compresses one block given as 16 big-endian words (w is used as the ring).
void sha256_compress(uint32_t state[8], uint32_t w[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // The groups must run in ascending order, because each schedule word overwrites the one 16
    // rounds older: round 16 adds to w[0] using w[14], w[9] and w[1].
    SHA256_EIGHT(0, SHA256_INPUT)
    SHA256_EIGHT(8, SHA256_INPUT)
    SHA256_EIGHT(16, SHA256_W)
    SHA256_EIGHT(24, SHA256_W)
    SHA256_EIGHT(32, SHA256_W)
    SHA256_EIGHT(40, SHA256_W)
    SHA256_EIGHT(48, SHA256_W)
    SHA256_EIGHT(56, SHA256_W)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}


}  // namespace

// Input needs no alignment, as load_be reads single bytes. With zero blocks the state is
// unchanged.
void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        // Refilled for each block, because sha256_compress overwrites it.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be(data + 4 * i);
        sha256_compress(state, w);
    }
}

namespace {

// The check must guard the accelerated call. Both branches leave the same state, so a context does
// not depend on which one ran.
void sha256_blocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    if (sha_extensions_available())
        sha256_blocks_accelerated(state, data, blocks);
    else
        sha256_blocks_portable(state, data, blocks);
}

const sha_block_functions sha256_functions = {sha256_blocks};

}  // namespace

// The block array needs no clearing: packing the first byte of a word replaces the whole word, and
// sha_pad zeroes the words left over.
void Sha256Init(Sha256Context* context) {
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i) context->state[i] = initial[i];
    context->count[0] = 0;
    context->count[1] = 0;
    context->pending = 0;
    context->digest_length = sha256_digest_size;
}

// sha_absorb takes pending by reference and updates it. On a fresh context, 100 bytes compress one
// block and leave 36 pending.
void Sha256Update(Sha256Context* context, const void* data, uint32_t length) {
    sha_absorb(sha256_functions, context->state, context->count, context->block, context->pending, data, length);
}

void Sha256Final(uint8_t* digest, Sha256Context* context) {
    sha_pad(sha256_functions, context->state, context->count, context->block, context->pending);
    // The cap keeps the loop within the eight state words.
    uint32_t length = context->digest_length < sha256_digest_size ? context->digest_length : sha256_digest_size;
    // Writes each word's highest byte first: i = 5 takes state[1] >> 16, the second byte of the
    // second word.
    for (uint32_t i = 0; i < length; ++i) digest[i] = uint8_t(context->state[i / 4] >> (24 - 8 * (i % 4)));
    // sha_pad received pending by value, so it is reset here. State and count keep their values,
    // so Sha256Init must run before another message.
    context->pending = 0;
}
