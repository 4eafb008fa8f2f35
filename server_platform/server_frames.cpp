// Frames of the server: the header in its three length forms, and the close
// frame with its status code and a reason that fits.
#include "server_platform/server_frames.h"

#include <cstring>

void append_server_frame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length) {
    uint8_t head[10];
    size_t head_length;
    head[0] = static_cast<uint8_t>(0x80 | (opcode & 0x0F));
    if (length < 126) {
        head[1] = static_cast<uint8_t>(length);
        head_length = 2;
    } else if (length <= 0xFFFF) {
        head[1] = 126;
        head[2] = static_cast<uint8_t>(length >> 8);
        head[3] = static_cast<uint8_t>(length);
        head_length = 4;
    } else {
        head[1] = 127;
        uint64_t n = length;
        for (int i = 9; i >= 2; --i) {
            head[i] = static_cast<uint8_t>(n);
            n >>= 8;
        }
        head_length = 10;
    }
    out.insert(out.end(), head, head + head_length);
    if (length) out.insert(out.end(), payload, payload + length);
}

void append_close_frame(std::vector<uint8_t>& out, uint16_t code, const char* reason) {
    if (code == 1005) {
        append_server_frame(out, 8, nullptr, 0);
        return;
    }
    uint8_t payload[125];
    payload[0] = static_cast<uint8_t>(code >> 8);
    payload[1] = static_cast<uint8_t>(code);
    size_t length = reason ? std::strlen(reason) : 0;
    if (length > sizeof payload - 2) {
        length = sizeof payload - 2;
        // Back to the start of a character: never half of one.
        while (length > 0 && (static_cast<uint8_t>(reason[length]) & 0xC0) == 0x80) --length;
    }
    if (length) std::memcpy(payload + 2, reason, length);
    append_server_frame(out, 8, payload, length + 2);
}
