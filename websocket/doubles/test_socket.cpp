// The socket double: what its calls and events do beyond their declaration.
// The client may destroy the socket while it handles an event (it does so on
// SocketClose), so an event does everything it needs first and calls the
// user last.
#include "websocket/doubles/test_socket.h"

#include <cstring>

#include "engine/bounded.h"
#include "engine/test.h"
#include "engine/test_watch.h"

const object_vocabulary TestSocket::declaration = described<TestSocket>(
    {"TestSocket", "socket", {}, "the ret of the CreateSocket step that created it",
     "a socket double: the client's socket calls are checked, the network's events are delivered by exe steps"});

TestSocket::~TestSocket() { watch_check("_SOCKET"); }

void TestSocket::received(const data_bytes& data) {
    // Bytes that the last accepted Recv has no room for would land beyond
    // the client's buffer: the script is wrong, and the run ends here.
    if (data.length > 0 && receive_buffer_ == nullptr) {
        char cause[160];
        format_into(cause, sizeof cause, "SocketRecvResult on %s delivers %u bytes before any Recv", name,
                    static_cast<unsigned>(data.length));
        global_engine->fail(cause);
    }
    if (data.length > receive_length_) {
        char cause[160];
        format_into(cause, sizeof cause, "SocketRecvResult on %s delivers %u bytes, more than the %u of its Recv",
                    name, static_cast<unsigned>(data.length), static_cast<unsigned>(receive_length_));
        global_engine->fail(cause);
    }
    if (data.length > 0) std::memcpy(receive_buffer_, data.bytes, data.length);
    user_->SocketRecvResult(this, receive_buffer_, data.length);
}
