// frame_reader: the frames a WebSocket client sends to a server (RFC 6455,
// section 5), read from a byte stream that arrives in pieces of any size.
// Every client frame must be masked; the reader unmasks payloads in place,
// reassembles fragmented messages, checks the UTF-8 of text messages and of
// close reasons as the bytes arrive, and reports one event at a time: a
// whole message, a ping, a pong, the client's close, or a failure with the
// close code the server must send (1002 protocol error, 1007 invalid UTF-8,
// 1009 a message over the limit). After a close or a failure it reads
// nothing more. No extension is ever agreed, so a reserved bit is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server_platform/utf8_stream.h"

enum class frame_event_kind { none, message, ping, pong, close, failure };

struct frame_event {
    frame_event_kind kind = frame_event_kind::none;
    bool text = false;  // a message: text (1) or binary (2)
    // The payload of a message, ping or pong, or the reason of a close.
    // Valid until the next read (it may lie in the bytes that read was given).
    const uint8_t* data = nullptr;
    size_t length = 0;
    // A close: its status code, 1005 when it carried none. A failure: the
    // code to close the connection with.
    uint16_t code = 0;
    const char* why = nullptr;  // a failure: what the client did wrong
};

class frame_reader {
public:
    // A message (all its fragments together) may hold at most `max_message` bytes.
    explicit frame_reader(uint64_t max_message) : max_message_(max_message) {}

    // Reads frames from `data` until one event is complete or the bytes run
    // out, and returns how many bytes it used; `event` is then the event, or
    // kind none when the bytes ended inside a frame. Payload bytes are
    // unmasked where they stand. After a close or a failure it uses none.
    size_t read(uint8_t* data, size_t length, frame_event& event);

    // Whether the bytes so far end inside a frame or a fragmented message.
    bool inside_message() const {
        return (state_ != state::header && state_ != state::finished) || head_got_ > 0 || in_message_;
    }
    // Whether a close or a failure has been reported.
    bool finished() const { return state_ == state::finished; }
    // Gives back the memory of an unusually large message once it has been reported.
    void trim();
    // Whether the message just reported lies in the reader's own buffer, and
    // hands that buffer over (into `into`, which should be empty), so that a
    // large message need not be copied once more.
    bool holds(const uint8_t* data) const { return !message_.empty() && data == message_.data(); }
    void take_message(std::vector<uint8_t>& into) {
        into.swap(message_);
        message_.clear();
    }

private:
    enum class state { header, length16, length64, mask_key, payload, finished };

    // Each takes what its state reads from data[at..length) and says
    // whether the reader goes on (false: an event is ready or the bytes ran out).
    bool read_header(const uint8_t* data, size_t length, size_t& at, frame_event& event);
    bool read_length16(const uint8_t* data, size_t length, size_t& at, frame_event& event);
    bool read_length64(const uint8_t* data, size_t length, size_t& at, frame_event& event);
    bool read_mask_key(const uint8_t* data, size_t length, size_t& at, frame_event& event);
    bool read_payload(uint8_t* data, size_t length, size_t& at, frame_event& event);

    // Gathers head bytes up to `need`; true once all are there.
    bool gather(const uint8_t* data, size_t length, size_t& at, uint8_t need);
    bool payload_length_known(frame_event& event);
    bool frame_complete(frame_event& event);
    bool fail(frame_event& event, uint16_t code, const char* why);
    void start_frame();

    uint64_t max_message_;
    state state_ = state::header;
    uint8_t head_[8] = {};
    uint8_t head_got_ = 0;

    // The frame being read.
    bool fin_ = false;
    uint8_t opcode_ = 0;
    uint64_t payload_length_ = 0;
    uint64_t payload_got_ = 0;
    uint8_t mask_[4] = {};

    // The message being read, when it spans frames or reads.
    bool in_message_ = false;  // a fragmented message has begun
    bool message_text_ = false;
    std::vector<uint8_t> message_;
    utf8_stream utf8_;

    // A control frame's payload (at most 125 bytes).
    uint8_t control_[125] = {};
};

// XORs `length` bytes with the four-byte `key`, the first byte of `bytes`
// taking key[offset % 4].
void websocket_unmask(uint8_t* bytes, size_t length, const uint8_t key[4], uint64_t offset);
