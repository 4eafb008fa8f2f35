// SocketTransport: how the bytes of a connected stream socket are carried -
// as they are (plain TCP) or inside TLS (tls_context.h). StreamSocket does
// the connecting, the ISocket contract and the event loop; the transport only
// reads and writes the descriptor it is given and says what it waits for.
#pragma once

#include <cstddef>
#include <cstdint>

enum class transport_status {
    done,        // the call did its work (a read or write moved at least one byte)
    want_read,   // try again when the descriptor is readable
    want_write,  // try again when the descriptor is writable
    closed,      // the peer ended the stream in order
    failed,      // the stream broke; why() says how
};

class SocketTransport {
public:
    virtual ~SocketTransport() = default;
    // Once the TCP connection to `address` (the socket's "%s:%u" text) is up,
    // and again after each want_*, until done: the TLS handshake with its
    // checks; a plain stream is done at once.
    virtual transport_status handshake(int fd, const char* address) = 0;
    virtual transport_status read(int fd, uint8_t* into, size_t room, size_t& got) = 0;
    virtual transport_status write(int fd, const uint8_t* from, size_t length, size_t& put) = 0;
    // Bytes that have arrived and been decoded but not read yet: no readiness
    // of the descriptor will announce them.
    virtual bool holds_input() const = 0;
    // Ends the stream in the transport's own way (TLS: close_notify) before
    // the TCP write side is closed.
    virtual void end_stream(int fd) = 0;
    // Why the last call answered failed.
    virtual const char* why() const = 0;
};
