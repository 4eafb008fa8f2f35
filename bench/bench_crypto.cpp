// bench_crypto: MD5, SHA-1, SHA-256 and RC4 against OpenSSL's libcrypto
// through its EVP interface, at 64 bytes, 1 KiB and 64 KiB, in paired rounds
// (see paired.h).
//
// Digests: one whole digest per iteration (init, update, final) on both
// sides; OpenSSL's method objects are fetched once, and one EVP_MD_CTX is
// reused, so neither side pays for look-ups or allocation in the loop. RC4:
// the key is scheduled once and every iteration enciphers the next `size`
// bytes of the same stream in place, on both sides. SHA-1 and SHA-256 are
// also measured with the portable block functions alone ("ours_portable",
// whole blocks, no padding), the code that runs on processors without the
// SHA instructions; run.sh runs those pairs a second time with OpenSSL told
// to ignore the SHA instructions (OPENSSL_ia32cap), its code for the same
// processors.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "crypto/sha_blocks.h"
#include "paired.h"

namespace {

std::vector<uint8_t> input_of(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

volatile uint8_t sink;  // keeps every digest's result alive

template <typename Context, size_t digest_size, void (*init)(Context*), void (*update)(Context*, const void*, uint32_t),
          void (*final)(uint8_t*, Context*)>
bench_run_fn digest_ours(std::shared_ptr<std::vector<uint8_t>> data) {
    return timed([data] {
        Context c;
        uint8_t digest[digest_size];
        init(&c);
        update(&c, data->data(), static_cast<uint32_t>(data->size()));
        final(digest, &c);
        sink = digest[0];
    });
}

void md5_final(uint8_t* d, Md5Context* c) { Md5Final(d, c); }
void sha1_final(uint8_t* d, Sha1Context* c) { Sha1Final(d, c); }
void sha256_final(uint8_t* d, Sha256Context* c) { Sha256Final(d, c); }

// The portable block functions over the whole blocks of the input.
template <size_t words, void (*blocks)(uint32_t*, const uint8_t*, size_t)>
bench_run_fn portable(std::shared_ptr<std::vector<uint8_t>> data) {
    auto state = std::make_shared<std::vector<uint32_t>>(words);
    return timed([data, state] {
        blocks(state->data(), data->data(), data->size() / 64);
        sink = static_cast<uint8_t>((*state)[0]);
    });
}

bench_run_fn digest_openssl(const char* name, std::shared_ptr<std::vector<uint8_t>> data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!md || !ctx) {
        std::fprintf(stderr, "bench_crypto: OpenSSL has no %s\n", name);
        std::exit(1);
    }
    return timed([md, ctx, data] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data->data(), data->size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        sink = digest[0];
    });
}

const uint8_t rc4_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

bench_run_fn rc4_ours(std::shared_ptr<std::vector<uint8_t>> data) {
    auto key = std::make_shared<Rc4Key>();
    Rc4SetKey(key.get(), sizeof rc4_key, rc4_key);
    return timed([key, data] {
        Rc4Crypt(key.get(), static_cast<uint32_t>(data->size()), data->data(), data->data());
        sink = (*data)[0];
    });
}

bench_run_fn rc4_openssl(std::shared_ptr<std::vector<uint8_t>> data, bool& available) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    available = cipher && ctx && EVP_EncryptInit_ex(ctx, cipher, nullptr, rc4_key, nullptr);
    return timed([ctx, data] {
        int out_length = 0;
        EVP_EncryptUpdate(ctx, data->data(), &out_length, data->data(), static_cast<int>(data->size()));
        sink = (*data)[0];
    });
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options = parse_bench_options(argc, argv);
    // RC4 lives in OpenSSL 3's legacy provider; the default one keeps the digests.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    std::printf("SHA instructions used by our digests: %s\n", sha_extensions_available() ? "yes" : "no");
    const char* cap = std::getenv("OPENSSL_ia32cap");
    std::printf("OPENSSL_ia32cap: %s\n", cap ? cap : "(not set)");

    std::vector<bench_pair> pairs;
    for (size_t size : {size_t(64), size_t(1024), size_t(65536)}) {
        auto data = std::make_shared<std::vector<uint8_t>>(input_of(size));
        std::string suffix = "/" + std::to_string(size);
        auto add = [&](const std::string& group, const char* side, bench_run_fn ours, bench_run_fn peer) {
            bench_pair p;
            p.name = group + suffix;
            p.ours_name = side;
            p.peer_name = "openssl";
            p.ours = std::move(ours);
            p.peer = std::move(peer);
            p.bytes = static_cast<double>(size);
            pairs.push_back(std::move(p));
        };
        add("md5", "ours", digest_ours<Md5Context, md5_digest_size, Md5Init, Md5Update, md5_final>(data),
            digest_openssl("MD5", data));
        add("sha1", "ours", digest_ours<Sha1Context, sha1_digest_size, Sha1Init, Sha1Update, sha1_final>(data),
            digest_openssl("SHA1", data));
        add("sha256", "ours",
            digest_ours<Sha256Context, sha256_digest_size, Sha256Init, Sha256Update, sha256_final>(data),
            digest_openssl("SHA256", data));
        if (size >= 1024) {
            add("sha1", "ours_portable", portable<5, sha1_blocks_portable>(data), digest_openssl("SHA1", data));
            add("sha256", "ours_portable", portable<8, sha256_blocks_portable>(data), digest_openssl("SHA256", data));
        }
        bool rc4_available = false;
        bench_run_fn peer = rc4_openssl(data, rc4_available);
        if (legacy && rc4_available) add("rc4", "ours", rc4_ours(data), peer);
        else std::fprintf(stderr, "bench_crypto: OpenSSL's RC4 (legacy provider) is not available; RC4 is skipped\n");
    }
    run_pairs(pairs, options);
    return 0;
}
