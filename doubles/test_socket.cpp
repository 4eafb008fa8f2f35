// The socket double: the checks of the client's socket calls and the delivery
// of the socket events. The client may destroy the socket while it handles an
// event (it does so on SocketClose), so an event reads everything it needs
// first and calls the user last.
#include "doubles/test_socket.h"

#include <cstring>

#include "check/checked_call.h"
#include "engine/bounded.h"
#include "engine/check.h"
#include "engine/test.h"
#include "testdata/decode_data.h"

TestSocket::TestSocket(const char* socket_name, USocket* user)
    : test_object(socket_name), user_(user), receive_buffer_(nullptr), receive_length_(0) {}

TestSocket::~TestSocket() { watch_check("_SOCKET"); }

bool TestSocket::Connect(const char* address) {
    checked_call call(name, "Connect");
    call.text("address", address);
    call.verify();
    return true;
}

void TestSocket::Shutdown() { checked_call(name, "Shutdown").verify(); }

void TestSocket::Send(const void* data, uint32_t len) {
    checked_call call(name, "Send");
    call.data(data, len);
    call.verify();
}

void TestSocket::Recv(void* buffer, uint32_t len, bool recvPartial) {
    checked_call call(name, "Recv");
    call.number("len", len, shown_number::as_signed);
    call.flag("recvPartial", recvPartial);
    call.verify();
    receive_buffer_ = static_cast<uint8_t*>(buffer);
    receive_length_ = len;
}

void TestSocket::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (has_tag(event, "SocketConnectComplete")) {
        user_->SocketConnectComplete(this);
    } else if (has_tag(event, "SocketClose")) {
        user_->SocketClose(this);
    } else if (has_tag(event, "SocketSendResult")) {
        user_->SocketSendResult(this);
    } else if (has_tag(event, "SocketRecvResult")) {
        xml_io& doc = global_engine->document();
        uint16_t data = doc.find_element(event, "data");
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
