// base64_sink: see base64_sink.h. Three bytes give four characters; up to
// two bytes wait for the next call.
#include "report/base64_sink.h"

#include <cstring>

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void base64_sink::put(const char* bytes, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    // A group begun by an earlier call.
    if (carried_ > 0 && carried_ < 3) {
        size_t take = 3 - carried_ < n ? 3 - carried_ : n;
        std::memcpy(carry_ + carried_, p, take);
        carried_ += take;
        p += take;
        n -= take;
        if (carried_ < 3) return;
        encode(carry_);
        carried_ = 0;
    }
    for (; n >= 3; p += 3, n -= 3) encode(p);
    // Fewer than three bytes are left, and no group is begun (or none is left).
    if (n > 0) {
        std::memcpy(carry_, p, n);
        carried_ = n;
    }
}

void base64_sink::encode(const unsigned char* p) {
    if (sizeof area_ - used_ < 4) flush();
    char* o = area_ + used_;
    o[0] = alphabet[p[0] >> 2];
    o[1] = alphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    o[2] = alphabet[((p[1] & 0x0F) << 2) | (p[2] >> 6)];
    o[3] = alphabet[p[2] & 0x3F];
    used_ += 4;
}

void base64_sink::finish() {
    if (sizeof area_ - used_ < 4) flush();
    char* o = area_ + used_;
    if (carried_ == 1) {
        o[0] = alphabet[carry_[0] >> 2];
        o[1] = alphabet[(carry_[0] & 0x03) << 4];
        o[2] = '=';
        o[3] = '=';
        used_ += 4;
    } else if (carried_ == 2) {
        o[0] = alphabet[carry_[0] >> 2];
        o[1] = alphabet[((carry_[0] & 0x03) << 4) | (carry_[1] >> 4)];
        o[2] = alphabet[(carry_[1] & 0x0F) << 2];
        o[3] = '=';
        used_ += 4;
    }
    carried_ = 0;
    flush();
}

void base64_sink::flush() {
    out_.put(area_, used_);
    used_ = 0;
}
