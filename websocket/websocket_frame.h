// WebsocketFrame: a frame buffer of a WebSocket client and the RFC 6455
// frame layout. It encodes a frame to send (masked, as a client must) or
// decodes the header of a received frame; the buffer and the length fields
// hold the one or the other. The client keeps one codec for the frames it
// sends and one for the headers it receives, so that a frame sent while a
// header is being received cannot change that header.
#pragma once

#include <cstdint>

// The largest payload one sent data frame carries.
constexpr uint32_t WEBSOCKET_MAX_PAYLOAD_SIZE = 256;
// That payload plus the largest header (2 + 8 length + 4 masking key bytes).
constexpr uint32_t WEBSOCKET_FRAME_BUFFER_SIZE = WEBSOCKET_MAX_PAYLOAD_SIZE + 14;

// Frame kinds: the flag set passed to EncodeFrame.
constexpr uint32_t WEBSOCKET_FRAME_SINGLE = 0x01;
constexpr uint32_t WEBSOCKET_FRAME_FIRST = 0x02;
constexpr uint32_t WEBSOCKET_FRAME_MIDDLE = 0x04;
constexpr uint32_t WEBSOCKET_FRAME_LAST = 0x08;
constexpr uint32_t WEBSOCKET_FRAME_BINARY = 0x10;
constexpr uint32_t WEBSOCKET_FRAME_MASKED = 0x20;

// Opcodes (low four bits of byte 0).
constexpr uint8_t WEBSOCKET_OPCODE_CONTINUATION = 0;
constexpr uint8_t WEBSOCKET_OPCODE_TEXT = 1;
constexpr uint8_t WEBSOCKET_OPCODE_BINARY = 2;
constexpr uint8_t WEBSOCKET_OPCODE_CLOSE = 8;
constexpr uint8_t WEBSOCKET_OPCODE_PING = 9;
constexpr uint8_t WEBSOCKET_OPCODE_PONG = 10;

// Bits of the first two header bytes.
constexpr uint8_t WEBSOCKET_FIN_BIT = 0x80;
constexpr uint8_t WEBSOCKET_MASK_BIT = 0x80;
constexpr uint8_t WEBSOCKET_OPCODE_MASK = 0x0F;
constexpr uint8_t WEBSOCKET_LENGTH_CODE_MASK = 0x7F;

class WebsocketFrame {
public:
    WebsocketFrame();

    // Builds one frame in frameBuffer. With WEBSOCKET_FRAME_MASKED the masking
    // key is one GetRandom() value. A null payload writes no payload bytes
    // (the length field still says `length`); a payload that would not fit
    // behind the header is a contract violation and asserts.
    void EncodeFrame(uint32_t flags, uint8_t opcode, const void* payload, uint32_t length);
    // Builds a masked close frame: the status, most significant byte first,
    // then the reason without terminator. A reason of 256 characters or more asserts.
    void EncodeCloseFrame(uint16_t status, const char* reason);
    // The first two received bytes are in frameBuffer: sets headerLength to 2,
    // payloadLength to the length code and extraLength to the bytes that follow.
    void DecodeHeader();
    // The extraLength bytes after the first two are in frameBuffer: reads the
    // extended length (unsigned, most significant byte first) and completes headerLength.
    void DecodeHeaderExt();

    uint8_t Opcode() const { return frameBuffer[0] & WEBSOCKET_OPCODE_MASK; }
    bool Final() const { return (frameBuffer[0] & WEBSOCKET_FIN_BIT) != 0; }
    bool Masked() const { return (frameBuffer[1] & WEBSOCKET_MASK_BIT) != 0; }
    uint64_t PayloadLength() const { return (uint64_t(payloadLengthHigh) << 32) | payloadLengthLow; }

    uint8_t frameBuffer[WEBSOCKET_FRAME_BUFFER_SIZE];
    uint32_t headerLength;
    uint32_t extraLength;
    uint32_t payloadLengthLow;
    uint32_t payloadLengthHigh;
};
