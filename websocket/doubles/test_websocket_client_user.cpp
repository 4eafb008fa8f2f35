// The user double: the actions that call the client and the checks of the
// client's notifications, with the in-call rule. Texts and bytes taken from a
// step are copied before the client runs, since the client's own calls on
// other doubles consume further steps.
#include "websocket/doubles/test_websocket_client_user.h"

#include <string>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "websocket/doubles/client_services.h"
#include "websocket/websocket_client.h"

namespace {

const char* const user_names[] = {"WebsocketClientUser"};
const vocabulary_element* const data_child[] = {&data_element};

const vocabulary_attribute connect_attributes[] = {
    {"uri", value_form::text, "the URI to connect to (none when absent)"},
};
const vocabulary_attribute send_attributes[] = {
    {"text", value_form::boolean, "a text message; a binary one when absent or false"},
};
const vocabulary_attribute close_attributes[] = {
    {"reason", value_form::integer,
     "must equal the reason: 0 normal, 1 connect failed, 2 bad URI, 3 message too long, 4 protocol error, "
     "5 connection lost (0 when absent)"},
};

const vocabulary_element user_events[] = {
    {"Connect", "calls Connect(uri) on the client", listed(connect_attributes)},
    {"Close", "calls Close() on the client"},
    {"Send", "calls Send with the bytes of the data; without data no call is made", listed(send_attributes),
     listed(data_child)},
    {"Recv", "calls Recv with the user's 8192-byte buffer"},
};
const vocabulary_element user_calls[] = {
    {"WebsocketConnectComplete", "the connection is open"},
    {"WebsocketCloseComplete", "the connection has ended", listed(close_attributes)},
    {"WebsocketSendResult", "a Send has completed"},
    {"WebsocketRecvResult",
     "a message arrived; its bytes must equal the data (the text flag is not compared; without data nothing "
     "matches)",
     {}, listed(data_child)},
};

}  // namespace

const object_vocabulary TestWebsocketClientUser::declaration = {
    "TestWebsocketClientUser", "client's user", listed(user_names), nullptr,
    "the WebSocket client's user: its exe steps call the client, its chk steps are the client's notifications, "
    "which must never arrive during one of its own calls",
    listed(user_events), listed(user_calls)};

TestWebsocketClientUser::TestWebsocketClientUser(IIoMux* iomux, ISocketProvider* tcp, ISocketProvider* tls,
                                                 IDns* dns, client_service_source* source)
    : test_object("WebsocketClientUser"), client_(nullptr), receive_buffer_(), in_call_(false) {
    UWebsocketClient* user = source ? source->user_seen_by_client(this) : this;
    IWebsocketClient* client = new WebsocketClient(iomux, user, tcp, tls, dns);
    client_ = source ? source->client_seen_by_user(client) : client;
}

TestWebsocketClientUser::~TestWebsocketClientUser() = default;

void TestWebsocketClientUser::refuse_during_call(const char* message) const {
    if (in_call_) global_engine->fail(message);
}

void TestWebsocketClientUser::WebsocketConnectComplete(IWebsocketClient* client) {
    (void)client;
    refuse_during_call("Callback WebsocketConnectComplete occurred during function call to IWebsocketClient");
    checked_call(*this, "WebsocketConnectComplete").verify();
}

void TestWebsocketClientUser::WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) {
    (void)client;
    refuse_during_call("Callback WebsocketCloseComplete occurred during function call to IWebsocketClient");
    checked_call call(*this, "WebsocketCloseComplete");
    call.number("reason", reason);
    call.verify();
}

void TestWebsocketClientUser::WebsocketSendResult(IWebsocketClient* client) {
    (void)client;
    refuse_during_call("Callback WebsocketSendResult occurred during function call to IWebsocketClient");
    checked_call(*this, "WebsocketSendResult").verify();
}

// The message is compared without regard to its text flag.
void TestWebsocketClientUser::WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) {
    (void)client;
    (void)text;
    refuse_during_call("Callback WebsocketRecvResult occurred during function call to IWebsocketClient");
    checked_call call(*this, "WebsocketRecvResult");
    call.data(data, len);
    call.verify();
}

void TestWebsocketClientUser::execute(uint16_t step) {
    in_call_ = true;
    step_event action(*this, step);
    if (action.is("Connect")) {
        const char* uri = action.text("uri");
        std::string uri_copy = uri ? uri : "";
        client_->Connect(uri ? uri_copy.c_str() : nullptr);
    } else if (action.is("Close")) {
        client_->Close();
    } else if (action.is("Send")) {
        uint16_t data = action.data();
        bool text = action.flag("text");
        if (data != xml_none) {
            uint8_t bytes[decoded_data_size];
            uint32_t count = decode_data(global_engine->document(), data, bytes);
            client_->Send(bytes, count, text);
        }
    } else if (action.is("Recv")) {
        client_->Recv(receive_buffer_, receive_buffer_size);
    }
    in_call_ = false;
}
