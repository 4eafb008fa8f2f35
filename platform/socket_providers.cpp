// The two providers: a StreamSocket with the plain or the TLS transport.
#include "platform/socket_providers.h"

#include "platform/stream_socket.h"

ISocket* PlainSocketProvider::CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) {
    (void)iomux;
    return new StreamSocket(loop_, user, useIPv6, make_plain_transport(), "TCP");
}

ISocket* TlsSocketProvider::CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) {
    (void)iomux;
    return new StreamSocket(loop_, user, useIPv6, tls_.transport(names_), "TLS");
}
