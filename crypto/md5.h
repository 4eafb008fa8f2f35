// MD5 (RFC 1321): the message digest the test data decoder offers as `md5`.
//
// The running state lives in a context record owned by the caller; Update may
// be called any number of times with pieces of the input, Final pads, writes
// the 16-byte digest and clears the whole context to zero.
#pragma once

#include <cstdint>

constexpr uint32_t md5_digest_size = 16;

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];    // bits absorbed: low half, high half
    uint8_t buffer[64];   // input of the block not yet complete
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, uint32_t length);
void Md5Final(uint8_t digest[md5_digest_size], Md5Context* context);
