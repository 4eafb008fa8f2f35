// The socket provider: creates the stream sockets of one kind of connection
// (the WebSocket client holds one for plain and one for TLS connections; the
// encryption is the provider's business).
#pragma once

class IIoMux;
class ISocket;
class USocket;

class ISocketProvider {
public:
    virtual ~ISocketProvider() = default;
    // A new unconnected socket for an IPv6 address when useIPv6 is true, else
    // for IPv4, whose callbacks go to `user`; the caller owns it.
    virtual ISocket* CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) = 0;
};
