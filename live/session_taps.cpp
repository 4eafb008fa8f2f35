// The taps: each call is described before it is forwarded, each event before
// it is delivered, so the description of what follows from an event (the
// client's calls while it handles it) comes after the event's own.
#include "live/session_taps.h"

#include <cstdio>

const char session_user_name[] = "WebsocketClientUser";
const char session_driver_name[] = "TestWebsocketClient";

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

session_step step_of(bool check, const std::string& object, const char* tag) {
    session_step step;
    step.check = check;
    step.object = object;
    step.tag = tag;
    return step;
}

void with_data(session_step& step, const void* data, uint32_t length) {
    step.has_data = true;
    step.data = static_cast<const uint8_t*>(data);
    step.length = length;
}

// A queued SetExec: its IoExec is the multiplexer's event. It deletes itself
// before the call it relays, so nothing of it is touched afterwards.
class ExecRelay final : public UIoExec {
public:
    ExecRelay(UIoExec* target, session_sink& sink) : target_(target), sink_(sink) {}
    void IoExec(int32_t value) override {
        UIoExec* target = target_;
        sink_.take(step_of(false, "iomux", "IoExec"));
        delete this;
        target->IoExec(value);
    }

private:
    UIoExec* target_;
    session_sink& sink_;
};

// One socket: its own calls on the way down, the real socket's events on the
// way up. Its deletion is the "test_watch" check the socket double makes.
class TappedSocket final : public ISocket, public USocket {
public:
    TappedSocket(std::string name, USocket* user, session_sink& sink, socket_watch& watch)
        : name_(std::move(name)), user_(user), sink_(sink), watch_(watch) {}

    void attach(ISocket* real) { real_ = real; }

    ~TappedSocket() override {
        session_step step = step_of(true, "test_watch", "_SOCKET");
        sink_.take(step);
        watch_.socket_gone(name_);
        delete real_;  // no callback follows
    }

    bool Connect(const char* address) override {
        session_step step = step_of(true, name_, "Connect");
        step.attributes.push_back({"address", address ? address : ""});
        sink_.take(step);
        return real_->Connect(address);
    }

    void Shutdown() override {
        sink_.take(step_of(true, name_, "Shutdown"));
        real_->Shutdown();
    }

    void Send(const void* data, uint32_t len) override {
        session_step step = step_of(true, name_, "Send");
        with_data(step, data, len);
        sink_.take(step);
        real_->Send(data, len);
    }

    void Recv(void* buffer, uint32_t len, bool recvPartial) override {
        session_step step = step_of(true, name_, "Recv");
        step.attributes.push_back({"len", std::to_string(len)});
        step.attributes.push_back({"recvPartial", flag(recvPartial)});
        sink_.take(step);
        watch_.receive_outstanding(name_, len);
        real_->Recv(buffer, len, recvPartial);
    }

    // The user may delete this socket while it handles an event: nothing of
    // the tap is used after the call on the user.
    void SocketConnectComplete(ISocket*) override {
        sink_.take(step_of(false, name_, "SocketConnectComplete"));
        user_->SocketConnectComplete(this);
    }

    void SocketClose(ISocket*) override {
        watch_.receive_outstanding(name_, -1);
        sink_.take(step_of(false, name_, "SocketClose"));
        user_->SocketClose(this);
    }

    void SocketSendResult(ISocket*) override {
        sink_.take(step_of(false, name_, "SocketSendResult"));
        user_->SocketSendResult(this);
    }

    void SocketRecvResult(ISocket*, void* data, uint32_t len) override {
        watch_.receive_outstanding(name_, -1);
        session_step step = step_of(false, name_, "SocketRecvResult");
        with_data(step, data, len);
        sink_.take(step);
        user_->SocketRecvResult(this, data, len);
    }

private:
    std::string name_;
    USocket* user_;
    session_sink& sink_;
    socket_watch& watch_;
    ISocket* real_ = nullptr;  // owned
};

}  // namespace

void TappedIoMux::Terminate() {
    sink_.take(step_of(true, "iomux", "Terminate"));
    real_.Terminate();
}

void TappedIoMux::SetExec(UIoExec* exec, int32_t value) {
    sink_.take(step_of(true, "iomux", "SetExec"));
    real_.SetExec(new ExecRelay(exec, sink_), value);
}

ISocket* TappedSocketProvider::CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) {
    std::string name = "socket" + std::to_string(++counter_);
    session_step step = step_of(true, name_, "CreateSocket");
    step.attributes.push_back({"use-ipv6", flag(useIPv6)});
    step.attributes.push_back({"ret", name});
    sink_.take(step);
    TappedSocket* tapped = new TappedSocket(name, user, sink_, watch_);
    tapped->attach(real_.CreateSocket(iomux, tapped, useIPv6));
    return tapped;
}

bool TappedDns::GetHostByName(const char* host, UDns* user) {
    session_step step = step_of(true, "Dns", "GetHostByName");
    step.attributes.push_back({"host", host ? host : ""});
    sink_.take(step);
    user_ = user;
    outstanding_ = host ? host : "";
    return real_.GetHostByName(host, this);
}

void TappedDns::DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) {
    outstanding_.clear();
    session_step step = step_of(false, "Dns", "DnsGetHostByNameResult");
    if (ipaddress) step.attributes.push_back({"ipaddress", ipaddress});
    step.attributes.push_back({"isIPv6", flag(isIPv6)});
    sink_.take(step);
    user_->DnsGetHostByNameResult(ipaddress, isIPv6);
}

void TappedClient::Connect(const char* uri) {
    session_step step = step_of(false, session_user_name, "Connect");
    if (uri) step.attributes.push_back({"uri", uri});
    sink_.take(step);
    real_.Connect(uri);
}

void TappedClient::Close() {
    sink_.take(step_of(false, session_user_name, "Close"));
    real_.Close();
}

void TappedClient::Send(const void* data, uint32_t len, bool text) {
    session_step step = step_of(false, session_user_name, "Send");
    if (text) step.attributes.push_back({"text", "true"});
    with_data(step, data, len);
    sink_.take(step);
    real_.Send(data, len, text);
}

void TappedClient::Recv(void* buffer, uint32_t size) {
    sink_.take(step_of(false, session_user_name, "Recv"));
    real_.Recv(buffer, size);
}

void TappedUser::WebsocketConnectComplete(IWebsocketClient* client) {
    sink_.take(step_of(true, session_user_name, "WebsocketConnectComplete"));
    real_.WebsocketConnectComplete(client);
}

void TappedUser::WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) {
    session_step step = step_of(true, session_user_name, "WebsocketCloseComplete");
    step.attributes.push_back({"reason", std::to_string(reason)});
    sink_.take(step);
    real_.WebsocketCloseComplete(client, reason);
}

void TappedUser::WebsocketSendResult(IWebsocketClient* client) {
    sink_.take(step_of(true, session_user_name, "WebsocketSendResult"));
    real_.WebsocketSendResult(client);
}

void TappedUser::WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) {
    session_step step = step_of(true, session_user_name, "WebsocketRecvResult");
    with_data(step, data, len);
    sink_.take(step);
    real_.WebsocketRecvResult(client, data, len, text);
}
