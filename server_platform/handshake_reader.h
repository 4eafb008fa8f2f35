// handshake_reader: the server's side of the WebSocket opening handshake
// (RFC 6455, section 4.2): reads a client's HTTP/1.1 upgrade request as it
// arrives in pieces, at most max_request bytes, and decides. An acceptable
// request (GET, HTTP/1.1 or later, one Host, Upgrade: websocket, Connection:
// upgrade, Sec-WebSocket-Version: 13, one Sec-WebSocket-Key of 16 bytes in
// base64, no body) is answered with 101 and its Sec-WebSocket-Accept; no
// subprotocol or extension is agreed. Anything else is refused with the
// HTTP status that says why (400, 405, 414, 426, 431, 505) and a one-line
// reason, which also goes in the response's body. Bytes after the request's
// header block are not the reader's: they are the client's first frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class handshake_reader {
public:
    static constexpr size_t max_request = 8192;
    enum class status { more, accepted, refused };

    // Takes the next bytes of the request. `used` is how many of them belong
    // to it (all of them while the answer is more). After accepted or
    // refused the reader takes nothing more.
    status read(const uint8_t* data, size_t length, size_t& used);

    // The response to send: 101 once accepted, the error once refused.
    const std::string& response() const { return response_; }
    // Once refused: the HTTP status and the reason in a line.
    int refusal_status() const { return refusal_status_; }
    const char* refusal() const { return refusal_.c_str(); }
    // Once accepted: the request's target, as the request line gave it.
    const std::string& target() const { return target_; }

    // An HTTP error response with a one-line reason as its body; `extra`
    // holds further header lines, each ending in CR LF.
    static std::string error_response(int code, const char* reason, const char* extra = "");

private:
    status decide(size_t end);
    status refuse(int code, const std::string& reason, const char* extra = "");

    char area_[max_request];
    size_t got_ = 0;
    status status_ = status::more;
    std::string response_;
    std::string refusal_;
    int refusal_status_ = 0;
    std::string target_;
};

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key (28 characters).
std::string websocket_accept_value(const char* key, size_t key_length);
