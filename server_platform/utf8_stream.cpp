// The UTF-8 check: runs of ASCII eight bytes at a time, then one byte at a
// time through the lead-byte table of RFC 3629.
#include "server_platform/utf8_stream.h"

#include <cstring>

bool utf8_stream::take(const uint8_t* bytes, size_t length) {
    if (refused_) return false;
    size_t i = 0;
    while (i < length) {
        if (remaining_ == 0) {
            // Between characters: skip ASCII a word at a time.
            while (i + 8 <= length) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            if (i == length) break;
            uint8_t lead = bytes[i++];
            if (lead < 0x80) continue;
            low_ = 0x80;
            high_ = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                remaining_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                remaining_ = 2;
                if (lead == 0xE0) low_ = 0xA0;       // overlong below U+0800
                else if (lead == 0xED) high_ = 0x9F;  // surrogates U+D800..DFFF
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                remaining_ = 3;
                if (lead == 0xF0) low_ = 0x90;       // overlong below U+10000
                else if (lead == 0xF4) high_ = 0x8F;  // above U+10FFFF
            } else {
                // 80..C1 (a continuation or an overlong two-byte lead), F5..FF.
                refused_ = true;
                return false;
            }
            continue;
        }
        uint8_t next = bytes[i++];
        if (next < low_ || next > high_) {
            refused_ = true;
            return false;
        }
        low_ = 0x80;
        high_ = 0xBF;
        --remaining_;
    }
    return true;
}
