// The accelerated SHA-1 and SHA-256 block functions of sha_blocks.h, built on
// the x86-64 SHA extensions when the compiler offers them (GCC and Clang);
// elsewhere sha_extensions_available() is false and the portable functions do
// all the work. The processor is asked once, at the first use.
#include "crypto/sha_blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <cpuid.h>
#include <immintrin.h>

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

bool processor_has_sha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    bool sha = (b >> 29) & 1;
    return ssse3 && sse41 && sha;
}

}  // namespace

bool sha_extensions_available() {
    static const bool available = processor_has_sha();
    return available;
}

// SHA-1: four rounds per group g (0..19); m[g & 3] holds the schedule words of
// group g once it is reached. While group g runs, the schedule is carried
// forward: msg2 completes group g + 1, msg1 and the exclusive or prepare the
// groups g + 3 and g + 2 from group g - 1 and g - 2.
#define SHA1_GROUP(g, e_now, e_next)                                             \
    e_now = (g) == 0 ? _mm_add_epi32(e_now, m[0]) : _mm_sha1nexte_epu32(e_now, m[(g) & 3]); \
    e_next = abcd;                                                               \
    if ((g) >= 3 && (g) <= 18) m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g) & 3]); \
    abcd = _mm_sha1rnds4_epu32(abcd, e_now, (g) / 5);                            \
    if ((g) >= 1 && (g) <= 16) m[((g) - 1) & 3] = _mm_sha1msg1_epu32(m[((g) - 1) & 3], m[(g) & 3]); \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g) & 3]);

SHA_TARGET void sha1_blocks_accelerated(uint32_t state[5], const uint8_t* data, size_t blocks) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abcd_saved = abcd, e_saved = e0;
        __m128i m[4], e1;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), reverse);
        SHA1_GROUP(0, e0, e1)
        SHA1_GROUP(1, e1, e0)
        SHA1_GROUP(2, e0, e1)
        SHA1_GROUP(3, e1, e0)
        SHA1_GROUP(4, e0, e1)
        SHA1_GROUP(5, e1, e0)
        SHA1_GROUP(6, e0, e1)
        SHA1_GROUP(7, e1, e0)
        SHA1_GROUP(8, e0, e1)
        SHA1_GROUP(9, e1, e0)
        SHA1_GROUP(10, e0, e1)
        SHA1_GROUP(11, e1, e0)
        SHA1_GROUP(12, e0, e1)
        SHA1_GROUP(13, e1, e0)
        SHA1_GROUP(14, e0, e1)
        SHA1_GROUP(15, e1, e0)
        SHA1_GROUP(16, e0, e1)
        SHA1_GROUP(17, e1, e0)
        SHA1_GROUP(18, e0, e1)
        SHA1_GROUP(19, e1, e0)
        e0 = _mm_sha1nexte_epu32(e0, e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

namespace {


}  // namespace

// SHA-256: four rounds per group g (0..15), two sha256rnds2 each; m[g & 3]
// holds group g. While group g runs, msg2 completes group g + 1 and msg1
// prepares group g + 3 from group g - 1.
#define SHA256_GROUP(g)                                                                     \
    {                                                                                       \
        __m128i t = _mm_add_epi32(m[(g) & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + 4 * (g)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, t);                                        \
        if ((g) >= 3 && (g) <= 14) {                                                        \
            __m128i w7 = _mm_alignr_epi8(m[(g) & 3], m[((g) - 1) & 3], 4);                   \
            m[((g) + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[((g) + 1) & 3], w7), m[(g) & 3]); \
        }                                                                                   \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(t, 0x0E));               \
        if ((g) >= 1 && (g) <= 12) m[((g) - 1) & 3] = _mm_sha256msg1_epu32(m[((g) - 1) & 3], m[(g) & 3]); \
    }

SHA_TARGET void sha256_blocks_accelerated(uint32_t state[8], const uint8_t* data, size_t blocks) {
    const __m128i swap_words = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abef_saved = abef, cdgh_saved = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap_words);
        SHA256_GROUP(0) SHA256_GROUP(1) SHA256_GROUP(2) SHA256_GROUP(3)
        SHA256_GROUP(4) SHA256_GROUP(5) SHA256_GROUP(6) SHA256_GROUP(7)
        SHA256_GROUP(8) SHA256_GROUP(9) SHA256_GROUP(10) SHA256_GROUP(11)
        SHA256_GROUP(12) SHA256_GROUP(13) SHA256_GROUP(14) SHA256_GROUP(15)
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool sha_extensions_available() { return false; }
void sha1_blocks_accelerated(uint32_t*, const uint8_t*, size_t) {}
void sha256_blocks_accelerated(uint32_t*, const uint8_t*, size_t) {}

#endif
