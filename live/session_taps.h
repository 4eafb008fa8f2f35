// The taps of a live session: stand-ins between the WebsocketClient and the
// real platform, and between the client and its user double, that forward
// every call and every event unchanged and describe each one to a
// session_sink at the moment it happens (session_step.h), under the names the
// doubles' scripts use: "iomux", "TcpSocketProvider", "TlsSocketProvider",
// "Dns", "IRandom", the sockets "socket1", "socket2", ... (named as their
// CreateSocket step says), "test_watch" for a socket's deletion, and
// "WebsocketClientUser". Each tap keeps the contract of what it stands for:
// it answers nothing itself and adds no callback.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"
#include "live/session_step.h"

struct object_vocabulary;

// A step of the session in the vocabulary of the doubles that the script
// would name (engine/vocabulary.h): the call (`chk`) or event (`exe`) `tag`
// of `kind`, with the attributes and the data child that the declaration
// names. A name it does not declare ends the program, so that a recording
// says only what the doubles read.
session_step declared_step(bool check, const std::string& object, const object_vocabulary& kind, const char* tag);
void add_attribute(session_step& step, const char* name, std::string value);

class TappedIoMux final : public IIoMux {
public:
    TappedIoMux(IIoMux& real, session_sink& sink) : real_(real), sink_(sink) {}
    void Run() override { real_.Run(); }
    void Terminate() override;
    void SetRead(int fd, void* context, int flags) override { real_.SetRead(fd, context, flags); }
    void ClearRead(int fd) override { real_.ClearRead(fd); }
    void SetWrite(int fd) override { real_.SetWrite(fd); }
    bool Running() override { return real_.Running(); }
    void ClearWrite(int fd) override { real_.ClearWrite(fd); }
    void Lock() override { real_.Lock(); }
    void Unlock() override { real_.Unlock(); }
    void SetExec(UIoExec* exec, int32_t value) override;

private:
    IIoMux& real_;
    session_sink& sink_;
};

// What the live run learns of the sockets for its timeout message.
class socket_watch {
public:
    // A socket's outstanding receive: its length, or -1 when there is none.
    virtual void receive_outstanding(const std::string& socket, int64_t length) = 0;
    virtual void socket_gone(const std::string& socket) = 0;

protected:
    ~socket_watch() = default;
};

class TappedSocketProvider final : public ISocketProvider {
public:
    // `counter` numbers the sockets of all providers of the session.
    TappedSocketProvider(const char* name, ISocketProvider& real, session_sink& sink, socket_watch& watch,
                         uint32_t& counter)
        : name_(name), real_(real), sink_(sink), watch_(watch), counter_(counter) {}
    ISocket* CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) override;

private:
    const char* name_;
    ISocketProvider& real_;
    session_sink& sink_;
    socket_watch& watch_;
    uint32_t& counter_;
};

class TappedDns final : public IDns, public UDns {
public:
    TappedDns(IDns& real, session_sink& sink) : real_(real), sink_(sink) {}
    bool GetHostByName(const char* host, UDns* user) override;
    void DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) override;
    // The host of the lookup still to be answered, or empty.
    const std::string& outstanding() const { return outstanding_; }

private:
    IDns& real_;
    session_sink& sink_;
    UDns* user_ = nullptr;
    std::string outstanding_;
};

// The user's actions on the client, as the user double's `exe` steps.
class TappedClient final : public IWebsocketClient {
public:
    TappedClient(IWebsocketClient& real, session_sink& sink) : real_(real), sink_(sink) {}
    void Connect(const char* uri) override;
    void Close() override;
    void Send(const void* data, uint32_t len, bool text) override;
    void Recv(void* buffer, uint32_t size) override;

private:
    IWebsocketClient& real_;
    session_sink& sink_;
};

// The client's notifications, as the user double's `chk` steps.
class TappedUser final : public UWebsocketClient {
public:
    TappedUser(UWebsocketClient& real, session_sink& sink) : real_(real), sink_(sink) {}
    void WebsocketConnectComplete(IWebsocketClient* client) override;
    void WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) override;
    void WebsocketSendResult(IWebsocketClient* client) override;
    void WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) override;

private:
    UWebsocketClient& real_;
    session_sink& sink_;
};

// The name of the user double and of the client driver in the scripts.
extern const char session_user_name[];
extern const char session_driver_name[];
