// The socket double: the checks of the client's socket calls and the delivery
// of the socket events. The client may destroy the socket while it handles an
// event (it does so on SocketClose), so an event reads everything it needs
// first and calls the user last.
#include "websocket/doubles/test_socket.h"

#include <cstring>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/bounded.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"

namespace {

const vocabulary_element* const data_child[] = {&data_element};

const vocabulary_attribute connect_attributes[] = {
    {"address", value_form::text,
     "the address the client connects to: ip:port, an IPv6 address in brackets ([::1]:8080)"},
};
const vocabulary_attribute recv_attributes[] = {
    {"len", value_form::integer, "the number of bytes the client asks for"},
    {"recvPartial", value_form::boolean, "whether the receive may complete with fewer bytes"},
};

const vocabulary_element socket_calls[] = {
    {"Connect", "the client connects the socket; address must equal its address", listed(connect_attributes)},
    {"Shutdown", "the client shuts the connection down"},
    {"Send", "the client sends bytes, which must equal the data (without data nothing matches)", {},
     listed(data_child)},
    {"Recv", "the client asks for bytes into its buffer; len and recvPartial must equal its request",
     listed(recv_attributes)},
};

const vocabulary_element socket_events[] = {
    {"SocketConnectComplete", "the connection is up"},
    {"SocketClose", "the connection has ended (the client then deletes the socket)"},
    {"SocketSendResult", "one Send has completed"},
    {"SocketRecvResult",
     "the bytes of the data go into the buffer of the last accepted Recv and are reported; without data 0 bytes",
     {}, listed(data_child)},
};

}  // namespace

const object_vocabulary TestSocket::declaration = {
    "TestSocket", "socket", {}, "the ret of the CreateSocket step that created it",
    "a socket double: the client's socket calls are checked, the network's events are delivered by exe steps",
    listed(socket_events), listed(socket_calls)};

TestSocket::TestSocket(const char* socket_name, USocket* user)
    : test_object(socket_name), user_(user), receive_buffer_(nullptr), receive_length_(0) {}

TestSocket::~TestSocket() { watch_check("_SOCKET"); }

bool TestSocket::Connect(const char* address) {
    checked_call call(*this, "Connect");
    call.text("address", address);
    call.verify();
    return true;
}

void TestSocket::Shutdown() { checked_call(*this, "Shutdown").verify(); }

void TestSocket::Send(const void* data, uint32_t len) {
    checked_call call(*this, "Send");
    call.data(data, len);
    call.verify();
}

void TestSocket::Recv(void* buffer, uint32_t len, bool recvPartial) {
    checked_call call(*this, "Recv");
    call.number("len", len, shown_number::as_signed);
    call.flag("recvPartial", recvPartial);
    call.verify();
    receive_buffer_ = static_cast<uint8_t*>(buffer);
    receive_length_ = len;
}

void TestSocket::execute(uint16_t step) {
    step_event event(*this, step);
    if (event.is("SocketConnectComplete")) {
        user_->SocketConnectComplete(this);
    } else if (event.is("SocketClose")) {
        user_->SocketClose(this);
    } else if (event.is("SocketSendResult")) {
        user_->SocketSendResult(this);
    } else if (event.is("SocketRecvResult")) {
        xml_io& doc = global_engine->document();
        uint16_t data = event.data();
        uint8_t bytes[decoded_data_size];
        uint32_t count = data == xml_none ? 0 : decode_data(doc, data, bytes);
        // Bytes that the last accepted Recv has no room for would land beyond
        // the client's buffer: the script is wrong, and the run ends here.
        if (count > 0 && receive_buffer_ == nullptr) {
            char cause[160];
            format_into(cause, sizeof cause, "SocketRecvResult on %s delivers %u bytes before any Recv", name,
                        static_cast<unsigned>(count));
            global_engine->fail(cause);
        }
        if (count > receive_length_) {
            char cause[160];
            format_into(cause, sizeof cause, "SocketRecvResult on %s delivers %u bytes, more than the %u of its Recv",
                        name, static_cast<unsigned>(count), static_cast<unsigned>(receive_length_));
            global_engine->fail(cause);
        }
        if (count > 0) std::memcpy(receive_buffer_, bytes, count);
        user_->SocketRecvResult(this, receive_buffer_, count);
    }
}
