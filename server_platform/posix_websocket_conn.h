// PosixWebsocketConn: one accepted connection of the real WebSocket
// listener (IWebsocketConn). It performs the opening handshake (TLS first
// when the listener has it) within the listener's time limit, then reads the
// client's frames (frame_reader.h): pings are answered at once with their
// payload, messages wait in the connection's inbox, in order, until a user is
// bound and the event loop hands them over by WebsocketRecv, one callback at
// a time; the third argument says text or binary. A client's close is
// answered with the same code once every message before it has been handed
// over; a client that breaks the protocol gets the close code that says how
// (1002, 1007, 1009) and a line in the platform's notes. When the TCP
// connection has ended and the inbox is empty, WebsocketShutdown is the last
// callback. Reading pauses while the inbox holds more than a few messages'
// worth, so a slow user is never flooded and nothing is dropped. Deleting
// the connection ends it at once (a close frame 1001 is sent if it can be)
// and takes back every callback not yet made.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/websocket_conn.h"
#include "platform/posix_iomux.h"
#include "platform/socket_transport.h"
#include "server_platform/frame_reader.h"
#include "server_platform/handshake_reader.h"
#include "server_platform/websocket_listener_core.h"

class PosixWebsocketConn final : public IWebsocketConn, private IoWatcher {
public:
    // Takes over `fd`, an accepted socket; `peer` names the client in notes.
    PosixWebsocketConn(std::shared_ptr<websocket_listener_core> core, int fd, const std::string& peer,
                       std::unique_ptr<SocketTransport> transport);
    PosixWebsocketConn(const PosixWebsocketConn&) = delete;
    PosixWebsocketConn& operator=(const PosixWebsocketConn&) = delete;
    ~PosixWebsocketConn() override;

    void Bind(UWebsocketConn* user) override;

    // Starts the handshake and its time limit.
    void start();
    // While held, the connection makes no callback: what arrives waits in
    // its inbox (and, once that is full, in the socket), for a user that
    // cannot take more for now.
    void hold(bool held);
    const std::string& peer() const { return peer_; }
    // The request target of the accepted handshake.
    const std::string& target() const { return target_; }

private:
    enum class phase {
        tls,       // the TLS handshake
        http,      // reading the upgrade request
        open,      // frames
        closing,   // a close frame is being sent: then the write side is shut and the client's end awaited
        refusing,  // an HTTP error is being sent, then the same; the connection was never taken
        ended,     // the descriptor is closed
    };
    enum : uint8_t { inbox_message = 1, inbox_close = 2, inbox_large = 3 };

    void IoReady(int fd, io_readiness readiness) override;
    // Does what the phase allows now and asks the loop for what it waits
    // for. False when the connection has ended (or is gone).
    bool pump();
    bool tls_step();
    bool http_step();
    bool read_frames();
    // Takes the events of `length` read bytes; false once the reader stops.
    bool take_frames(uint8_t* bytes, size_t length);
    bool flush();
    bool linger_step();
    void watch_needed();

    void inbox_push(uint8_t kind, bool text, const uint8_t* data, size_t length, uint16_t code);
    void take_message(const frame_event& event);
    size_t inbox_pending() const { return inbox_.size() - inbox_read_; }
    bool paused() const;
    void schedule_delivery();
    void deliver();

    // Starts the closing handshake's end: `frame` is already in the output.
    void begin_closing();
    // The client is gone, or the connection broke: what the inbox holds is
    // still handed over, then WebsocketShutdown.
    void end_connection();
    // A connection that no user has taken is over: it deletes itself.
    void discard();
    void close_descriptor();

    std::shared_ptr<websocket_listener_core> core_;
    int fd_;
    std::string peer_;
    std::unique_ptr<SocketTransport> transport_;
    phase phase_;
    std::unique_ptr<handshake_reader> handshake_;  // only during the handshake
    frame_reader frames_;
    std::string target_;

    std::vector<uint8_t> out_;
    size_t out_sent_ = 0;
    bool write_shut_ = false;
    bool need_read_ = false;
    bool need_write_ = false;
    bool read_more_posted_ = false;
    bool hung_up_ = false;  // epoll said the client is gone

    // Records of kind, text flag, length (or close code) and payload; a large
    // message's record holds no payload, its bytes wait in large_, in order.
    std::vector<uint8_t> inbox_;
    size_t inbox_read_ = 0;
    std::deque<std::vector<uint8_t>> large_;
    size_t pending_bytes_ = 0;  // of the messages in the inbox
    UWebsocketConn* user_ = nullptr;
    bool taken_ = false;  // the user has it (WebsocketListenerAccept was made)
    bool delivery_posted_ = false;
    bool held_ = false;
    bool shutdown_reported_ = false;
    bool close_received_ = false;
    uint64_t timer_ = 0;  // the handshake's limit, or the wait for the client's end
    bool* gone_ = nullptr;  // set while the user is called, so that deletion can say so
};
