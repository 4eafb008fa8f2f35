// session_frames: the bytes of a recorded WebSocket connection as frames.
// The recording (session_record.h) writes what the client sends and what it
// receives in the data language; after the opening handshake, whose request
// and response stay hex lines with their text, the bytes are frames, which
// it writes as <wsframe> elements (the README's "WebSocket frames"): a whole
// frame as its opcode, flags, masking key and payload, with its bytes in a
// comment beside it. The client reads a frame in pieces (its first two
// bytes, the rest of its header, then its payload), so a piece is written as
// the part of a frame it is (part="header-start", "header-rest", "header",
// "payload"); bytes that are none of these (a payload cut short, a header
// that ends a connection) stay hex lines. Whatever the form, the element
// stands for exactly the bytes that went over the connection, so the
// recording replays byte for byte.
#pragma once

#include <cstdint>
#include <string>

// Hex lines of `length` bytes, 16 a line, each indented by four spaces and
// followed by its text in a comment when all its bytes are printable.
std::string hex_lines(const uint8_t* bytes, uint32_t length);

// One direction of one connection, read piece by piece as the pieces come.
class frame_stream {
public:
    // `from_client`: the client's bytes (its request, then its frames);
    // otherwise the server's (its response, then, after a response "101",
    // its frames).
    explicit frame_stream(bool from_client) : from_client_(from_client) {}

    // The next `length` bytes of the stream as the content of a hex-form
    // data element: lines, each indented by four spaces and ending with a
    // line feed.
    std::string describe(const uint8_t* bytes, uint32_t length);

private:
    // A frame's header as it is read: its bytes so far and what they say.
    struct frame {
        uint8_t header[14] = {};
        uint32_t have = 0;  // header bytes read
        uint32_t need = 2;  // header bytes in all (known from the first two on)
        uint64_t length = 0;
        uint64_t payload_done = 0;  // payload bytes read
        bool masked = false;
    };

    uint32_t handshake(const uint8_t* bytes, uint32_t length, std::string& out);
    void frames(const uint8_t* bytes, uint32_t length, std::string& out);
    void header_known();

    bool from_client_;
    bool in_handshake_ = true;
    bool raw_ = false;             // after a response that refused the connection: bytes only
    std::string handshake_seen_;   // the first bytes, for the response's status
    uint32_t window_ = 0;          // the last four bytes of the handshake
    frame current_;
};
