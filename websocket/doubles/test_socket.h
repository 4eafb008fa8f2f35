// TestSocket: the double of one stream socket, created by a TestSocketProvider
// under the name that the script gives it. The client's Connect, Shutdown,
// Send and Recv are matched against `chk` steps; the events a network would
// raise (connected, closed, sent, received) reach the client only when an
// `exe` step addressed to the socket asks for them.
#pragma once

#include <cstdint>

#include "check/test_double.h"
#include "interfaces/socket.h"

MODULETEST_OPERATIONS(TestSocket, Connect, Shutdown, Send, Recv);

class TestSocket : public test_double<TestSocket, ISocket> {
public:
    // All events go to `user`, fixed for the socket's life.
    TestSocket(const char* socket_name, USocket* user) : test_double(socket_name), user_(user) {}
    // Run by the client that owns the socket when it tears the connection
    // down: expects <chk obj="test_watch"><_SOCKET/></chk>, then leaves the registry.
    ~TestSocket() override;

    static const object_vocabulary declaration;

private:
    void accept_receive(void* buffer, uint32_t len, bool) {
        receive_buffer_ = static_cast<uint8_t*>(buffer);
        receive_length_ = len;
    }
    void connected() { user_->SocketConnectComplete(this); }
    // The client may delete the socket here: nothing of it is touched after.
    void closed() { user_->SocketClose(this); }
    void sent() { user_->SocketSendResult(this); }
    void received(const data_bytes& data);

    USocket* user_;
    // The buffer of the last accepted Recv and the length it was accepted
    // with: received bytes never go beyond it. None before the first Recv.
    uint8_t* receive_buffer_ = nullptr;
    uint32_t receive_length_ = 0;

public:
    MODULETEST_CALL(Connect, "the client connects the socket; address must equal its address",
                    text("address", "the address the client connects to: ip:port, an IPv6 address in brackets "
                                    "([::1]:8080)"),
                    answer(true));
    MODULETEST_CALL(Shutdown, "the client shuts the connection down");
    MODULETEST_CALL(Send, "the client sends bytes, which must equal the data (without data nothing matches)", data());
    MODULETEST_CALL(Recv, "the client asks for bytes into its buffer; len and recvPartial must equal its request", any,
                    number("len", "the number of bytes the client asks for").shown_signed(),
                    flag("recvPartial", "whether the receive may complete with fewer bytes"),
                    then(&TestSocket::accept_receive));

    static constexpr auto events = event_table(
        event("SocketConnectComplete", "the connection is up", &TestSocket::connected),
        event("SocketClose", "the connection has ended (the client then deletes the socket)", &TestSocket::closed),
        event("SocketSendResult", "one Send has completed", &TestSocket::sent),
        event("SocketRecvResult",
              "the bytes of the data go into the buffer of the last accepted Recv and are reported; without data 0 "
              "bytes",
              data(), &TestSocket::received));
};
