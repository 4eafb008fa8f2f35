// TestSocket: the double of one stream socket, created by a TestSocketProvider
// under the name that the script gives it. The client's Connect, Shutdown,
// Send and Recv are matched against `chk` steps; the events a network would
// raise (connected, closed, sent, received) reach the client only when an
// `exe` step addressed to the socket asks for them.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/socket.h"

class TestSocket : public ISocket, public test_object {
public:
    // All events go to `user`, fixed for the socket's life.
    TestSocket(const char* socket_name, USocket* user);
    // Run by the client that owns the socket when it tears the connection
    // down: expects <chk obj="test_watch"><_SOCKET/></chk>, then leaves the registry.
    ~TestSocket() override;

    bool Connect(const char* address) override;
    void Shutdown() override;
    void Send(const void* data, uint32_t len) override;
    void Recv(void* buffer, uint32_t len, bool recvPartial) override;

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    USocket* user_;
    // The buffer of the last accepted Recv and the length it was accepted
    // with: received bytes never go beyond it. None before the first Recv.
    uint8_t* receive_buffer_;
    uint32_t receive_length_;
};
