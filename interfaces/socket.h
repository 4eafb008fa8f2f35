// A stream socket and the callback interface of its user. Every operation is
// answered later by exactly one callback, never from inside the call that
// started the work. Sockets come from an ISocketProvider (socket_provider.h).
#pragma once

#include <cstdint>

class ISocket;

// Implemented by the socket's user; the first argument is the reporting socket.
class USocket {
public:
    virtual void SocketConnectComplete(ISocket* socket) = 0;
    virtual void SocketClose(ISocket* socket) = 0;
    virtual void SocketSendResult(ISocket* socket) = 0;
    virtual void SocketRecvResult(ISocket* socket, void* data, uint32_t len) = 0;
};

class ISocket {
public:
    // Ends the socket at once; no callback follows.
    virtual ~ISocket() = default;
    // address: "%s:%u" for IPv4, "[%s]:%u" for IPv6.
    virtual bool Connect(const char* address) = 0;
    virtual void Shutdown() = 0;
    // The socket takes the bytes during the call.
    virtual void Send(const void* data, uint32_t len) = 0;
    // recvPartial false: exactly len bytes; true: at least one, at most len.
    virtual void Recv(void* buffer, uint32_t len, bool recvPartial) = 0;
};
