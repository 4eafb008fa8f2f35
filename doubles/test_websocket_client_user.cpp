// The user double: the actions that call the client and the checks of the
// client's notifications, with the in-call rule. Texts and bytes taken from a
// step are copied before the client runs, since the client's own calls on
// other doubles consume further steps.
#include "doubles/test_websocket_client_user.h"

#include <string>

#include "check/checked_call.h"
#include "doubles/client_platform.h"
#include "engine/test.h"
#include "testdata/decode_data.h"
#include "websocket/websocket_client.h"

// Drives the client from `exe` steps and matches what it reports back against `chk` steps. execute
// turns an action element into a call through client_, and an action with an unknown tag does
// nothing; the Websocket methods turn the client's callbacks into checks. Both directions share
// in_call_, which is true while execute runs: a callback arriving in that time ends the run, so a
// result has to come after execute has returned.
TestWebsocketClientUser::TestWebsocketClientUser(IIoMux* iomux, ISocketProvider* tcp, ISocketProvider* tls,
                                                 IDns* dns, client_platform* platform)
    : test_object("WebsocketClientUser"), client_(nullptr), receive_buffer_(), in_call_(false) {
    // The user side comes first because the client's constructor takes it. client_ is still null
    // until the last line, so neither the platform nor the client's constructor can reach the
    // client through this object.
    UWebsocketClient* user = platform ? platform->user_seen_by_client(this) : this;
    IWebsocketClient* client = new WebsocketClient(iomux, user, tcp, tls, dns);
    client_ = platform ? platform->client_seen_by_user(client) : client;
}

TestWebsocketClientUser::~TestWebsocketClientUser() = default;

// Comes before the checked_call in each callback, so a forbidden callback ends the run with its
// own message and not with a missed check.
void TestWebsocketClientUser::refuse_during_call(const char* message) const {
    if (in_call_) global_engine->fail(message);
}

void TestWebsocketClientUser::WebsocketConnectComplete(IWebsocketClient* client) {
    (void)client;
    refuse_during_call("Callback WebsocketConnectComplete occurred during function call to IWebsocketClient");
    checked_call(name, "WebsocketConnectComplete").verify();
}

void TestWebsocketClientUser::WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) {
    (void)client;
    refuse_during_call("Callback WebsocketCloseComplete occurred during function call to IWebsocketClient");
    checked_call call(name, "WebsocketCloseComplete");
    call.number("reason", reason);
    call.verify();
}

void TestWebsocketClientUser::WebsocketSendResult(IWebsocketClient* client) {
    (void)client;
    refuse_during_call("Callback WebsocketSendResult occurred during function call to IWebsocketClient");
    checked_call(name, "WebsocketSendResult").verify();
}

// The message is compared without regard to its text flag.
void TestWebsocketClientUser::WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) {
    (void)client;
    (void)text;
    refuse_during_call("Callback WebsocketRecvResult occurred during function call to IWebsocketClient");
    checked_call call(name, "WebsocketRecvResult");
    call.data(data, len);
    call.verify();
}

void TestWebsocketClientUser::execute(uint16_t step) {
    in_call_ = true;
    xml_io& doc = global_engine->document();
    uint16_t action = event_element(step);
    if (has_tag(action, "Connect")) {
        const char* uri = doc.attribute(action, "uri");
        std::string uri_copy = uri ? uri : "";
        // An absent uri reaches the client as null, an empty one as an empty string.
        client_->Connect(uri ? uri_copy.c_str() : nullptr);
    } else if (has_tag(action, "Close")) {
        client_->Close();
    } else if (has_tag(action, "Send")) {
        uint16_t data = doc.find_element(action, "data");
        // Without a `data` child the client is not called at all; an empty message needs an empty
        // `data` element.
        if (data != xml_none) {
            uint8_t bytes[decoded_data_size];
            uint32_t count = decode_data(doc, data, bytes);
            bool text = doc.attribute_flag(action, "text");
            client_->Send(bytes, count, text);
        }
    } else if (has_tag(action, "Recv")) {
        // The buffer is a member because the client's result may only arrive after execute
        // returns, when a local area would be gone.
        client_->Recv(receive_buffer_, receive_buffer_size);
    }
    in_call_ = false;
}
