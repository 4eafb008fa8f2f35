// The taps: each call is described before it is forwarded, each event before
// it is delivered, so the description of what follows from an event (the
// client's calls while it handles it) comes after the event's own.
#include "live/session_taps.h"

#include <cstdio>

#include "doubles/test_iomux.h"
#include "engine/test_watch.h"
#include "engine/vocabulary.h"
#include "testdata/data_language.h"
#include "websocket/doubles/test_dns.h"
#include "websocket/doubles/test_socket.h"
#include "websocket/doubles/test_socket_provider.h"
#include "websocket/doubles/test_websocket_client_user.h"

// Reports calls and events to a session_sink and then passes them on, between the client and the
// real services on one side and the client and its user on the other. declared_step, add_attribute
// and with_data build the steps, taking the names from the declaration of the matching double.
// Objects that call back are wrapped too: TappedSocketProvider puts a TappedSocket in front of
// each real socket, and SetExec puts an ExecRelay in front of its target. The sink runs inside the
// tapped call, before the forwarding, so the order of the steps is the order of the calls.
const char session_user_name[] = "WebsocketClientUser";
const char session_driver_name[] = "TestWebsocketClient";

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

const object_vocabulary& user_kind = TestWebsocketClientUser::declaration;

// Needs a step from declared_step, since it reads step.declared. The lookup's result is not used:
// the call is there to check that the declaration has a data child. The bytes are borrowed, not
// copied, and a length of 0 still gives the step a data child.
void with_data(session_step& step, const void* data, uint32_t length) {
    declared_child(*step.declared, data_element.name);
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
        sink_.take(declared_step(false, "iomux", test_iomux::declaration, "IoExec"));
        // The target was copied to a local because target_ is gone from here on. The target may
        // call SetExec again from its IoExec; that makes a fresh relay and does not touch this
        // one.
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

    // The real socket needs the tap as its user when it is created, so the tap is built first and
    // real_ stays null until this call. Nothing may be forwarded before it.
    void attach(ISocket* real) { real_ = real; }

    // Runs when the holder of the tap deletes it, and takes the real socket along. The step itself
    // carries no socket name; only the watch is told which one went.
    ~TappedSocket() override {
        session_step step = declared_step(true, "test_watch", test_watch::declaration, "_SOCKET");
        sink_.take(step);
        watch_.socket_gone(name_);
        delete real_;  // no callback follows
    }

    bool Connect(const char* address) override {
        session_step step = declared_step(true, name_, TestSocket::declaration, "Connect");
        // A null address is recorded as an empty one but forwarded as null.
        add_attribute(step, "address", address ? address : "");
        sink_.take(step);
        return real_->Connect(address);
    }

    void Shutdown() override {
        sink_.take(declared_step(true, name_, TestSocket::declaration, "Shutdown"));
        real_->Shutdown();
    }

    void Send(const void* data, uint32_t len) override {
        session_step step = declared_step(true, name_, TestSocket::declaration, "Send");
        with_data(step, data, len);
        // These two flags lead the recording to this socket's client stream, "socket1<" for
        // example. That stream reads the pieces as one run of bytes, so every Send must be
        // reported, in order.
        step.websocket_bytes = true;
        step.from_client = true;
        sink_.take(step);
        real_->Send(data, len);
    }

    void Recv(void* buffer, uint32_t len, bool recvPartial) override {
        session_step step = declared_step(true, name_, TestSocket::declaration, "Recv");
        add_attribute(step, "len", std::to_string(len));
        add_attribute(step, "recvPartial", flag(recvPartial));
        sink_.take(step);
        // Set before the real call: if the result came from inside Recv, its -1 would otherwise be
        // overwritten by this length and a finished receive would look outstanding.
        watch_.receive_outstanding(name_, len);
        real_->Recv(buffer, len, recvPartial);
    }

    // The user may delete this socket while it handles an event: nothing of
    // the tap is used after the call on the user.
    void SocketConnectComplete(ISocket*) override {
        sink_.take(declared_step(false, name_, TestSocket::declaration, "SocketConnectComplete"));
        // Passes the tap, not the real socket that raised the event, because the tap is the socket
        // the user got from CreateSocket.
        user_->SocketConnectComplete(this);
    }

    void SocketClose(ISocket*) override {
        watch_.receive_outstanding(name_, -1);
        sink_.take(declared_step(false, name_, TestSocket::declaration, "SocketClose"));
        user_->SocketClose(this);
    }

    void SocketSendResult(ISocket*) override {
        sink_.take(declared_step(false, name_, TestSocket::declaration, "SocketSendResult"));
        user_->SocketSendResult(this);
    }

    void SocketRecvResult(ISocket*, void* data, uint32_t len) override {
        // Cleared before the user is called, because the handler may call Recv again; clearing
        // afterwards would wipe out the new length. from_client stays false below, which selects
        // the server's stream.
        watch_.receive_outstanding(name_, -1);
        session_step step = declared_step(false, name_, TestSocket::declaration, "SocketRecvResult");
        with_data(step, data, len);
        step.websocket_bytes = true;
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

// Sets check, tag and declared, which have to be in place before add_attribute or with_data is
// used. `check` also picks the table: calls for true, events for false. The tag kept is the
// declaration's own string, not the caller's pointer.
session_step declared_step(bool check, const std::string& object, const object_vocabulary& kind, const char* tag) {
    session_step step;
    step.check = check;
    step.object = object;
    step.declared = check ? &declared_call(kind, tag) : &declared_event(kind, tag);
    step.tag = step.declared->name;
    return step;
}

void add_attribute(session_step& step, const char* name, std::string value) {
    step.attributes.push_back({declared_attribute(*step.declared, name).name, std::move(value)});
}

void TappedIoMux::Terminate() {
    sink_.take(declared_step(true, "iomux", test_iomux::declaration, "Terminate"));
    real_.Terminate();
}

// Gives two steps in all: a check now and, when the relay runs, an IoExec event. The relay is used
// up by that one event, so each call allocates its own.
void TappedIoMux::SetExec(UIoExec* exec, int32_t value) {
    sink_.take(declared_step(true, "iomux", test_iomux::declaration, "SetExec"));
    real_.SetExec(new ExecRelay(exec, sink_), value);
}

ISocket* TappedSocketProvider::CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) {
    // Counts up before use, so a counter at 0 gives "socket1". The counter is a reference shared
    // between providers, which keeps a name from being given twice.
    std::string name = "socket" + std::to_string(++counter_);
    session_step step = declared_step(true, name_, TestSocketProvider::declaration, "CreateSocket");
    add_attribute(step, "use-ipv6", flag(useIPv6));
    add_attribute(step, "ret", name);
    sink_.take(step);
    TappedSocket* tapped = new TappedSocket(name, user, sink_, watch_);
    tapped->attach(real_.CreateSocket(iomux, tapped, useIPv6));
    return tapped;
}

bool TappedDns::GetHostByName(const char* host, UDns* user) {
    session_step step = declared_step(true, "Dns", TestDns::declaration, "GetHostByName");
    add_attribute(step, "host", host ? host : "");
    sink_.take(step);
    // Both are stored before the real lookup starts, so an answer from inside the call finds its
    // user. There is room for one lookup at a time.
    user_ = user;
    outstanding_ = host ? host : "";
    return real_.GetHostByName(host, this);
}

void TappedDns::DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) {
    // Cleared before the user hears the answer, since the user may start the next lookup from
    // there.
    outstanding_.clear();
    session_step step = declared_step(false, "Dns", TestDns::declaration, "DnsGetHostByNameResult");
    // Without an address the attribute is left out, so the step differs from one with an empty
    // address.
    if (ipaddress) add_attribute(step, "ipaddress", ipaddress);
    add_attribute(step, "isIPv6", flag(isIPv6));
    sink_.take(step);
    user_->DnsGetHostByNameResult(ipaddress, isIPv6);
}

void TappedClient::Connect(const char* uri) {
    session_step step = declared_step(false, session_user_name, user_kind, "Connect");
    if (uri) add_attribute(step, "uri", uri);
    sink_.take(step);
    real_.Connect(uri);
}

void TappedClient::Close() {
    sink_.take(declared_step(false, session_user_name, user_kind, "Close"));
    real_.Close();
}

void TappedClient::Send(const void* data, uint32_t len, bool text) {
    session_step step = declared_step(false, session_user_name, user_kind, "Send");
    // Written only when true; a binary message has no text attribute. The data is a message, not
    // connection bytes, so websocket_bytes stays false and it is recorded as plain hex lines.
    if (text) add_attribute(step, "text", "true");
    with_data(step, data, len);
    sink_.take(step);
    real_.Send(data, len, text);
}

void TappedClient::Recv(void* buffer, uint32_t size) {
    sink_.take(declared_step(false, session_user_name, user_kind, "Recv"));
    real_.Recv(buffer, size);
}

void TappedUser::WebsocketConnectComplete(IWebsocketClient* client) {
    sink_.take(declared_step(true, session_user_name, user_kind, "WebsocketConnectComplete"));
    real_.WebsocketConnectComplete(client);
}

void TappedUser::WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) {
    session_step step = declared_step(true, session_user_name, user_kind, "WebsocketCloseComplete");
    add_attribute(step, "reason", std::to_string(reason));
    sink_.take(step);
    real_.WebsocketCloseComplete(client, reason);
}

void TappedUser::WebsocketSendResult(IWebsocketClient* client) {
    sink_.take(declared_step(true, session_user_name, user_kind, "WebsocketSendResult"));
    real_.WebsocketSendResult(client);
}

void TappedUser::WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) {
    session_step step = declared_step(true, session_user_name, user_kind, "WebsocketRecvResult");
    with_data(step, data, len);
    // The sink gets the bytes before the user does, so it can read them before a handler changes
    // or reuses the buffer.
    sink_.take(step);
    real_.WebsocketRecvResult(client, data, len, text);
}
