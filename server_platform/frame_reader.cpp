// The server's frame reader: a state machine over the frame's header, its
// extended length, its masking key and its payload; the checks of each part
// as soon as it is known; the reassembly of fragments and the checks of a
// close frame's payload.
#include "server_platform/frame_reader.h"

#include <cstring>

namespace {

// Turns the masked bytes of a client into frame events. read hands control to one handler per
// state_; a handler returns true to go straight on to the next state and false to stop, either
// with an event filled in or because the bytes ran out. head_ and head_got_ gather each fixed-size
// field, while in_message_, message_ and utf8_ belong to the message and live across frames, so a
// ping between two fragments leaves them alone. A close or a failure moves to state::finished,
// which nothing here leaves.
enum : uint8_t {
    op_continuation = 0,
    op_text = 1,
    op_binary = 2,
    op_close = 8,
    op_ping = 9,
    op_pong = 10,
};

// The close codes a client may send (RFC 6455 7.4, and the IANA registry's
// 1012 to 1014); 1004 to 1006 and 1015 are never sent on the wire.
bool sendable_close_code(uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    if (code >= 1000 && code <= 1003) return true;
    // Codes below 1000, from 1015 to 2999 and from 5000 up end here as false.
    return code >= 1007 && code <= 1014;
}

}  // namespace

void websocket_unmask(uint8_t* bytes, size_t length, const uint8_t key[4], uint64_t offset) {
    uint8_t rotated[8];
    // Turns the key so that rotated[0] fits the first byte: at offset 5 it is key[1]. Eight is a
    // multiple of four, so the same eight bytes fit every later word too.
    for (unsigned i = 0; i < 8; ++i) rotated[i] = key[(offset + i) & 3];
    uint64_t word_key;
    std::memcpy(&word_key, rotated, 8);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        // memcpy allows any alignment of bytes, and since key and data are loaded alike the result
        // does not depend on the byte order of the machine.
        std::memcpy(&word, bytes + i, 8);
        word ^= word_key;
        std::memcpy(bytes + i, &word, 8);
    }
    // The tail of up to seven bytes starts at a multiple of eight, so i & 7 picks up the key where
    // the words left off.
    for (; i < length; ++i) bytes[i] ^= rotated[i & 7];
}

size_t frame_reader::read(uint8_t* data, size_t length, frame_event& event) {
    event = frame_event();
    size_t at = 0;
    bool going = true;
    while (going) {
        switch (state_) {
        case state::header: going = read_header(data, length, at, event); break;
        case state::length16: going = read_length16(data, length, at, event); break;
        case state::length64: going = read_length64(data, length, at, event); break;
        case state::mask_key: going = read_mask_key(data, length, at, event); break;
        case state::payload: going = read_payload(data, length, at, event); break;
        case state::finished: going = false; break;
        }
    }
    return at;
}

// Frees the buffer only between messages, as fragments gathered so far would be lost otherwise. A
// reported message that lies in message_ is gone after this, so its data must have been used or
// taken first.
void frame_reader::trim() {
    if (!in_message_ && message_.capacity() > 65536) std::vector<uint8_t>().swap(message_);
}

// head_got_ survives between reads, so a field may arrive byte by byte. Each caller sets it back
// to 0 once the field is complete, or the next field would start in the middle of head_.
bool frame_reader::gather(const uint8_t* data, size_t length, size_t& at, uint8_t need) {
    while (head_got_ < need && at < length) head_[head_got_++] = data[at++];
    return head_got_ == need;
}

// Returns false so that a handler can fail and stop the loop in read with one return statement. It
// also overwrites an event kind set earlier, as the close checks rely on.
bool frame_reader::fail(frame_event& event, uint16_t code, const char* why) {
    event.kind = frame_event_kind::failure;
    event.code = code;
    event.why = why;
    state_ = state::finished;
    return false;
}

void frame_reader::start_frame() {
    state_ = state::header;
    head_got_ = 0;
}

// The two bytes every frame begins with: FIN, RSV1-3, the opcode, MASK and
// the 7-bit length. Next: length16, length64 or mask_key.
bool frame_reader::read_header(const uint8_t* data, size_t length, size_t& at, frame_event& event) {
    if (!gather(data, length, at, 2)) return false;
    fin_ = (head_[0] & 0x80) != 0;
    opcode_ = head_[0] & 0x0F;
    bool masked = (head_[1] & 0x80) != 0;
    uint8_t short_length = head_[1] & 0x7F;
    head_got_ = 0;
    if (head_[0] & 0x40) return fail(event, 1002, "a frame with RSV1 set (no extension was agreed)");
    if (head_[0] & 0x20) return fail(event, 1002, "a frame with RSV2 set (no extension was agreed)");
    if (head_[0] & 0x10) return fail(event, 1002, "a frame with RSV3 set (no extension was agreed)");
    bool control = (opcode_ & 0x08) != 0;
    if (control) {
        if (opcode_ != op_close && opcode_ != op_ping && opcode_ != op_pong)
            return fail(event, 1002, "a frame with a reserved control opcode (0xB to 0xF)");
        if (!fin_) return fail(event, 1002, "a fragmented control frame (FIN not set)");
        // This keeps the payload within control_, which holds 125 bytes, and keeps control frames
        // out of the two extended length states.
        if (short_length > 125) return fail(event, 1002, "a control frame with more than 125 payload bytes");
    } else if (opcode_ == op_continuation) {
        if (!in_message_) return fail(event, 1002, "a continuation frame with no message to continue");
    } else if (opcode_ == op_text || opcode_ == op_binary) {
        if (in_message_) return fail(event, 1002, "a new message inside a fragmented one (continuation expected)");
    } else {
        return fail(event, 1002, "a frame with a reserved data opcode (0x3 to 0x7)");
    }
    if (!masked) return fail(event, 1002, "an unmasked frame (a client must mask every frame)");
    // 126 and 127 are not lengths but say that a 16-bit or 64-bit length follows; 0 to 125 is the
    // length itself.
    if (short_length == 126) {
        state_ = state::length16;
        return true;
    }
    if (short_length == 127) {
        state_ = state::length64;
        return true;
    }
    payload_length_ = short_length;
    return payload_length_known(event);
}

// The 16-bit extended payload length. Next: mask_key.
bool frame_reader::read_length16(const uint8_t* data, size_t length, size_t& at, frame_event& event) {
    if (!gather(data, length, at, 2)) return false;
    payload_length_ = static_cast<uint64_t>(head_[0]) << 8 | head_[1];
    head_got_ = 0;
    return payload_length_known(event);
}

// The 64-bit extended payload length, whose top bit must be clear. Next: mask_key.
bool frame_reader::read_length64(const uint8_t* data, size_t length, size_t& at, frame_event& event) {
    if (!gather(data, length, at, 8)) return false;
    head_got_ = 0;
    if (head_[0] & 0x80) return fail(event, 1002, "a 64-bit payload length with its top bit set");
    payload_length_ = 0;
    // Most significant byte first: each step moves the sum up by 8 bits and adds the next byte.
    for (unsigned i = 0; i < 8; ++i) payload_length_ = payload_length_ << 8 | head_[i];
    return payload_length_known(event);
}

bool frame_reader::payload_length_known(frame_event& event) {
    bool control = (opcode_ & 0x08) != 0;
    if (!control) {
        // Only a continuation adds to what is gathered. For a new message message_ may still hold
        // the previous one, which is cleared only after the masking key, so it must not count.
        uint64_t held = opcode_ == op_continuation ? message_.size() : 0;
        // Subtracting avoids an overflow of the sum. With a limit of 100 and 60 bytes held, a
        // frame of 50 fails because 60 > 50; one of 40 still fits. The check comes before any
        // payload is stored.
        if (payload_length_ > max_message_ || held > max_message_ - payload_length_)
            return fail(event, 1009, "a message over the size limit");
    }
    state_ = state::mask_key;
    return true;
}

// The four bytes of the masking key. Next: payload, or the next header for
// an empty frame.
bool frame_reader::read_mask_key(const uint8_t* data, size_t length, size_t& at, frame_event& event) {
    if (!gather(data, length, at, 4)) return false;
    std::memcpy(mask_, head_, 4);
    head_got_ = 0;
    payload_got_ = 0;
    state_ = state::payload;
    // Only the first frame of a message sets these. A continuation keeps the type and the UTF-8
    // state of the fragments before it, and a control frame must not disturb them.
    if (opcode_ == op_text || opcode_ == op_binary) {
        message_text_ = opcode_ == op_text;
        message_.clear();
        utf8_.reset();
    }
    // An empty frame must be finished here: read_payload stops when no bytes are available, so its
    // event would wait for bytes of a later frame.
    if (payload_length_ == 0) return frame_complete(event);
    return true;
}

// The payload bytes, unmasked where they stand: a whole unfragmented
// message in one read is reported from there, everything else is gathered.
// Next: the next header, or finished after a close.
bool frame_reader::read_payload(uint8_t* data, size_t length, size_t& at, frame_event& event) {
    size_t available = length - at;
    if (available == 0) return false;
    uint64_t left = payload_length_ - payload_got_;
    size_t take = available < left ? available : static_cast<size_t>(left);
    uint8_t* bytes = data + at;
    // The offset keeps the key in step across reads: after 5 bytes in one read, the next begins
    // with mask_[1].
    websocket_unmask(bytes, take, mask_, payload_got_);
    bool control = (opcode_ & 0x08) != 0;
    if (control) {
        std::memcpy(control_ + payload_got_, bytes, take);
    } else {
        // Checked piece by piece, so a bad text fails before the rest of it has arrived.
        if (message_text_ && !utf8_.take(bytes, take)) {
            at += take;
            return fail(event, 1007, "a text message that is not UTF-8");
        }
        // Requires a single frame whose payload lies in this read from first to last byte; only
        // then can the event point into the caller's bytes without a copy.
        bool whole_here = fin_ && opcode_ != op_continuation && payload_got_ == 0 && take == payload_length_;
        if (whole_here) {
            at += take;
            payload_got_ += take;
            if (message_text_ && !utf8_.complete()) return fail(event, 1007, "a text message that is not UTF-8");
            event.kind = frame_event_kind::message;
            event.text = message_text_;
            event.data = bytes;
            event.length = take;
            start_frame();
            return false;
        }
        message_.insert(message_.end(), bytes, bytes + take);
    }
    at += take;
    payload_got_ += take;
    if (payload_got_ < payload_length_) return false;
    return frame_complete(event);
}

bool frame_reader::frame_complete(frame_event& event) {
    // Done first, so that the cases below which end the connection can replace the header state
    // with finished.
    start_frame();
    switch (opcode_) {
    case op_ping:
    case op_pong:
        event.kind = opcode_ == op_ping ? frame_event_kind::ping : frame_event_kind::pong;
        event.data = control_;
        event.length = static_cast<size_t>(payload_length_);
        return false;
    case op_close: {
        event.kind = frame_event_kind::close;
        state_ = state::finished;
        // An empty close is valid; 1005 stands for "no code given" and is among the codes
        // sendable_close_code refuses from the wire.
        if (payload_length_ == 0) {
            event.code = 1005;
            return false;
        }
        if (payload_length_ == 1) return fail(event, 1002, "a close frame with a one-byte payload");
        uint16_t code = static_cast<uint16_t>(control_[0] << 8 | control_[1]);
        if (!sendable_close_code(code)) return fail(event, 1002, "a close frame with a status code no endpoint may send");
        utf8_stream reason;
        // At least 2 here, since 0 and 1 were handled above. A payload of just the code gives an
        // empty reason.
        size_t reason_length = static_cast<size_t>(payload_length_) - 2;
        if (!reason.take(control_ + 2, reason_length) || !reason.complete())
            return fail(event, 1007, "a close frame whose reason is not UTF-8");
        event.code = code;
        event.data = control_ + 2;
        event.length = reason_length;
        return false;
    }
    default:
        break;
    }
    // A data frame: the message ends with its FIN.
    if (!fin_) {
        in_message_ = true;
        // A fragment that is not the last makes no event, so the loop goes on with the next header
        // in the same read.
        return true;
    }
    in_message_ = false;
    // Tested only at the end of the message, because a character may be split between two
    // fragments.
    if (message_text_ && !utf8_.complete()) return fail(event, 1007, "a text message that is not UTF-8");
    event.kind = frame_event_kind::message;
    event.text = message_text_;
    event.data = message_.data();
    event.length = message_.size();
    return false;
}
