// bench_crypto: MD5, SHA-1, SHA-256 and RC4 against OpenSSL's libcrypto
// through its EVP interface, at 64 bytes, 1 KiB and 64 KiB, in the same run.
//
// Digests: one whole digest per iteration (init, update, final) on both
// sides; OpenSSL's method objects are fetched once, and one EVP_MD_CTX is
// reused, so neither side pays for look-ups or allocation in the loop. RC4:
// the key is scheduled once and every iteration enciphers the next `size`
// bytes of the same stream, on both sides. SHA-1 and SHA-256 are also measured
// with the portable block functions alone ("portable"), the code that runs on
// processors without the SHA instructions.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "crypto/sha_blocks.h"
#include "pair_reporter.h"

namespace {

std::vector<uint8_t> input_of(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

void md5_ours(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    uint8_t digest[md5_digest_size];
    for (auto _ : state) {
        Md5Context c;
        Md5Init(&c);
        Md5Update(&c, data.data(), static_cast<uint32_t>(data.size()));
        Md5Final(digest, &c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void sha1_ours(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    uint8_t digest[sha1_digest_size];
    for (auto _ : state) {
        Sha1Context c;
        Sha1Init(&c);
        Sha1Update(&c, data.data(), static_cast<uint32_t>(data.size()));
        Sha1Final(digest, &c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void sha256_ours(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    uint8_t digest[sha256_digest_size];
    for (auto _ : state) {
        Sha256Context c;
        Sha256Init(&c);
        Sha256Update(&c, data.data(), static_cast<uint32_t>(data.size()));
        Sha256Final(digest, &c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// The portable block functions over the whole blocks of the input (no
// padding: only whole sizes are measured this way).
template <size_t words, void (*blocks)(uint32_t*, const uint8_t*, size_t)>
void sha_portable(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    uint32_t s[words] = {};
    for (auto _ : state) {
        blocks(s, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void rc4_ours(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    const uint8_t key_bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Rc4Key key;
    Rc4SetKey(&key, sizeof key_bytes, key_bytes);
    for (auto _ : state) {
        Rc4Crypt(&key, static_cast<uint32_t>(data.size()), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void digest_openssl(benchmark::State& state, const char* name) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!md || !ctx) {
        state.SkipWithError("OpenSSL has no such digest");
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void rc4_openssl(benchmark::State& state) {
    std::vector<uint8_t> data = input_of(static_cast<size_t>(state.range(0)));
    const uint8_t key_bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!cipher || !ctx || !EVP_EncryptInit_ex(ctx, cipher, nullptr, key_bytes, nullptr)) {
        state.SkipWithError("OpenSSL's RC4 is not available (legacy provider)");
        return;
    }
    int out_length = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, data.data(), &out_length, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

const int64_t sizes[] = {64, 1024, 65536};

}  // namespace

int main(int argc, char** argv) {
    // RC4 lives in OpenSSL 3's legacy provider; the default one keeps the digests.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy) std::fprintf(stderr, "bench_crypto: OpenSSL's legacy provider did not load; RC4 is skipped\n");
    std::printf("SHA instructions used by our digests: %s\n", sha_extensions_available() ? "yes" : "no");
    (void)standard;
    for (int64_t size : sizes) {
        benchmark::RegisterBenchmark("md5/ours", md5_ours)->Arg(size);
        benchmark::RegisterBenchmark("md5/openssl", digest_openssl, "MD5")->Arg(size);
        benchmark::RegisterBenchmark("sha1/ours", sha1_ours)->Arg(size);
        benchmark::RegisterBenchmark("sha1/openssl", digest_openssl, "SHA1")->Arg(size);
        benchmark::RegisterBenchmark("sha1/ours_portable", sha_portable<5, sha1_blocks_portable>)->Arg(size);
        benchmark::RegisterBenchmark("sha256/ours", sha256_ours)->Arg(size);
        benchmark::RegisterBenchmark("sha256/openssl", digest_openssl, "SHA256")->Arg(size);
        benchmark::RegisterBenchmark("sha256/ours_portable", sha_portable<8, sha256_blocks_portable>)
            ->Arg(size);
        benchmark::RegisterBenchmark("rc4/ours", rc4_ours)->Arg(size);
        benchmark::RegisterBenchmark("rc4/openssl", rc4_openssl)->Arg(size);
    }
    pair_reporter::run_all(argc, argv);
    return 0;
}
