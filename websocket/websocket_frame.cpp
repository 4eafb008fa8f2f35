// The frame codec: building sent frames (the three length forms, the masking
// key from GetRandom) and reading received headers in the shared frame buffer.
#include "websocket/websocket_frame.h"

#include <cstring>

#include "diagnostics/module_diagnostics.h"
#include "interfaces/random.h"

namespace {

// A length code up to 125 is the payload length itself; these two codes say that the real length
// follows in two or eight bytes.
constexpr uint8_t length_code_16 = 126;
constexpr uint8_t length_code_64 = 127;

}  // namespace

WebsocketFrame::WebsocketFrame()
    : frameBuffer{}, headerLength(0), extraLength(0), payloadLengthLow(0), payloadLengthHigh(0) {}

// The header is laid out first, with headerLength serving as the write offset, and the payload
// goes behind it last. extraLength ends as headerLength minus 2, the same split that DecodeHeader
// uses.
void WebsocketFrame::EncodeFrame(uint32_t flags, uint8_t opcode, const void* payload, uint32_t length) {
    headerLength = 2;
    extraLength = 0;
    payloadLengthLow = length;
    payloadLengthHigh = 0;

    bool fin = (flags & (WEBSOCKET_FRAME_SINGLE | WEBSOCKET_FRAME_LAST)) != 0;
    frameBuffer[0] = uint8_t((opcode & WEBSOCKET_OPCODE_MASK) | (fin ? WEBSOCKET_FIN_BIT : 0));

    uint8_t code;
    // A length of 125 is its own code with no further bytes; 126 becomes code 126 followed by 00
    // 7E, and 65536 is the first to take the eight-byte form.
    if (length < length_code_16) {
        code = uint8_t(length);
    } else if (length <= 0xFFFF) {
        code = length_code_16;
        frameBuffer[2] = uint8_t(length >> 8);
        frameBuffer[3] = uint8_t(length);
        headerLength += 2;
        extraLength += 2;
    } else {
        code = length_code_64;
        // A 32-bit length: the four most significant bytes of the 64-bit field are 0.
        frameBuffer[2] = frameBuffer[3] = frameBuffer[4] = frameBuffer[5] = 0;
        frameBuffer[6] = uint8_t(length >> 24);
        frameBuffer[7] = uint8_t(length >> 16);
        frameBuffer[8] = uint8_t(length >> 8);
        frameBuffer[9] = uint8_t(length);
        headerLength += 8;
        extraLength += 8;
    }

    bool masked = (flags & WEBSOCKET_FRAME_MASKED) != 0;
    frameBuffer[1] = uint8_t(code | (masked ? WEBSOCKET_MASK_BIT : 0));
    uint8_t key[4] = {0, 0, 0, 0};
    if (masked) {
        uint32_t value = GetRandom();
        for (int i = 0; i < 4; ++i) key[i] = uint8_t(value >> (8 * i));
        // headerLength still marks the end of the length field here, so the key lands at offset 2,
        // 4 or 10; it may grow only after this copy.
        std::memcpy(frameBuffer + headerLength, key, 4);
        headerLength += 4;
        extraLength += 4;
    }

    if (!payload) return;
    if (length > WEBSOCKET_FRAME_BUFFER_SIZE - headerLength) {
        test_assert("WebsocketFrame::EncodeFrame() - payload longer than WEBSOCKET_MAX_PAYLOAD_SIZE");
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    uint8_t* out = frameBuffer + headerLength;
    // The key repeats every four bytes, counted from the payload's start: byte 5 is XORed with
    // key[1].
    for (uint32_t i = 0; i < length; ++i) out[i] = masked ? uint8_t(bytes[i] ^ key[i % 4]) : bytes[i];
}

void WebsocketFrame::EncodeCloseFrame(uint16_t status, const char* reason) {
    // The scan stops at 256, so that result means too long; the longest accepted reason, 255
    // characters, makes a 257-byte payload.
    size_t reasonLength = reason ? strnlen(reason, WEBSOCKET_MAX_PAYLOAD_SIZE) : 0;
    if (reasonLength >= WEBSOCKET_MAX_PAYLOAD_SIZE) {
        test_assert("WebsocketFrame::EncodeCloseFrame() - reason longer than WEBSOCKET_MAX_PAYLOAD_SIZE");
    }
    uint8_t payload[2 + WEBSOCKET_MAX_PAYLOAD_SIZE];
    payload[0] = uint8_t(status >> 8);
    payload[1] = uint8_t(status);
    if (reasonLength) std::memcpy(payload + 2, reason, reasonLength);
    EncodeFrame(WEBSOCKET_FRAME_SINGLE | WEBSOCKET_FRAME_MASKED, WEBSOCKET_OPCODE_CLOSE, payload,
                uint32_t(reasonLength + 2));
}

void WebsocketFrame::DecodeHeader() {
    headerLength = 2;
    extraLength = 0;
    uint8_t code = frameBuffer[1] & WEBSOCKET_LENGTH_CODE_MASK;
    // For codes 126 and 127 this is only a placeholder until DecodeHeaderExt runs. A second byte
    // of 0xFE means masked with code 126, so extraLength becomes 2 + 4 = 6.
    payloadLengthLow = code;
    payloadLengthHigh = 0;
    if (code == length_code_16) extraLength = 2;
    if (code == length_code_64) extraLength = 8;
    if (Masked()) extraLength += 4;
}

// Adds to the headerLength of 2 that DecodeHeader left, so it must run once after it for each
// header. A code below 126 keeps its length, and only a masking key is counted.
void WebsocketFrame::DecodeHeaderExt() {
    uint8_t code = frameBuffer[1] & WEBSOCKET_LENGTH_CODE_MASK;
    const uint8_t* ext = frameBuffer + 2;
    if (code == length_code_16) {
        payloadLengthLow = (uint32_t(ext[0]) << 8) | ext[1];
        payloadLengthHigh = 0;
        headerLength += 2;
    } else if (code == length_code_64) {
        payloadLengthHigh = (uint32_t(ext[0]) << 24) | (uint32_t(ext[1]) << 16) | (uint32_t(ext[2]) << 8) | ext[3];
        payloadLengthLow = (uint32_t(ext[4]) << 24) | (uint32_t(ext[5]) << 16) | (uint32_t(ext[6]) << 8) | ext[7];
        headerLength += 8;
    }
    if (Masked()) headerLength += 4;
}
