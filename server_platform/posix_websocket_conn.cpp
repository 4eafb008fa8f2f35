// One connection of the listener: the phases from the TLS and opening
// handshakes through the frames to the closing handshake, the inbox and its
// delivery from the event loop, and the end. Every callback is queued with
// the connection as its owner, so deleting it takes back what it had not
// reported yet.
#include "server_platform/posix_websocket_conn.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_note.h"
#include "server_platform/server_frames.h"

namespace {

constexpr uint32_t linger_ms = 1000;      // for the client to end its side after ours
constexpr size_t read_budget = 1u << 20;    // bytes read in one turn before others get theirs
constexpr size_t large_message = 8192;     // kept in a buffer of its own, not copied into the inbox
constexpr size_t out_limit = 1u << 20;     // pongs a client does not read
constexpr unsigned deliveries_a_turn = 64;
constexpr size_t record_head = 6;  // kind, text flag, 32-bit length

}  // namespace

PosixWebsocketConn::PosixWebsocketConn(std::shared_ptr<websocket_listener_core> core, int fd,
                                       const std::string& peer, std::unique_ptr<SocketTransport> transport)
    : core_(std::move(core)),
      fd_(fd),
      peer_(peer),
      transport_(std::move(transport)),
      phase_(phase::tls),
      handshake_(new handshake_reader()),
      frames_(core_->options.max_message) {
    core_->connections++;
    core_->not_taken.insert(this);
}

PosixWebsocketConn::~PosixWebsocketConn() {
    if (gone_) *gone_ = true;
    core_->loop.cancel(this);
    if (fd_ >= 0 && phase_ == phase::open && !close_received_) {
        // The user is done with it: say so to the client if that can be done at once.
        std::vector<uint8_t> frame;
        append_close_frame(frame, 1001, "going away");
        size_t put = 0;
        if (out_sent_ == out_.size()) transport_->write(fd_, frame.data(), frame.size(), put);
    }
    close_descriptor();
    core_->not_taken.erase(this);
}

void PosixWebsocketConn::start() {
    timer_ = core_->loop.add_timer(this, core_->options.handshake_ms, [this] {
        timer_ = 0;
        platform_note(platform_note_kind::failure, "WebSocket %s: dropped: no complete opening handshake within %g s",
                      peer_.c_str(), core_->options.handshake_ms / 1000.0);
        discard();
    });
    pump();
}

void PosixWebsocketConn::Bind(UWebsocketConn* user) {
    user_ = user;
    schedule_delivery();
}

void PosixWebsocketConn::hold(bool held) {
    held_ = held;
    schedule_delivery();
}

void PosixWebsocketConn::close_descriptor() {
    if (timer_) core_->loop.cancel_timer(timer_);
    timer_ = 0;
    if (fd_ < 0) return;
    core_->loop.unwatch(fd_);
    close(fd_);
    fd_ = -1;
    core_->connections--;
}

void PosixWebsocketConn::discard() {
    close_descriptor();
    phase_ = phase::ended;
    delete this;
}

void PosixWebsocketConn::end_connection() {
    close_descriptor();
    phase_ = phase::ended;
    handshake_.reset();
    schedule_delivery();
}

void PosixWebsocketConn::IoReady(int, io_readiness readiness) {
    if (readiness.hung_up || readiness.failed) {
        if (phase_ == phase::tls || phase_ == phase::http) {
            platform_note(platform_note_kind::failure, "WebSocket %s: the connection ended during the opening handshake",
                          peer_.c_str());
            discard();
            return;
        }
        if (phase_ == phase::refusing) {
            discard();
            return;
        }
        // The client is gone. A close of its own still waiting for its
        // answer can get none; otherwise what it sent is read to the end
        // (now, or once the inbox has room).
        if (close_received_) {
            end_connection();
            return;
        }
        hung_up_ = true;
    }
    pump();
}

bool PosixWebsocketConn::pump() {
    need_read_ = false;
    need_write_ = false;
    if (phase_ == phase::tls && !tls_step()) return false;
    if (phase_ == phase::http && !http_step()) return false;
    if (!flush()) return false;
    if (phase_ == phase::open && !close_received_ && !paused() && !read_frames()) return false;
    if ((phase_ == phase::closing || phase_ == phase::refusing) && !linger_step()) return false;
    watch_needed();
    return true;
}

// The TLS handshake, when the listener has TLS; done at once otherwise.
// Next: http.
bool PosixWebsocketConn::tls_step() {
    switch (transport_->handshake(fd_, peer_.c_str())) {
    case transport_status::done:
        phase_ = phase::http;
        return true;
    case transport_status::want_read:
        need_read_ = true;
        watch_needed();
        return false;
    case transport_status::want_write:
        need_write_ = true;
        watch_needed();
        return false;
    case transport_status::closed:
    case transport_status::failed:
        break;
    }
    platform_note(platform_note_kind::failure, "WebSocket %s: TLS handshake failed: %s", peer_.c_str(),
                  transport_->why());
    discard();
    return false;
}

// The upgrade request, up to its blank line: accepted, the 101 response is
// queued and the user told; refused, the error. Next: open or refusing.
bool PosixWebsocketConn::http_step() {
    uint8_t* scratch = core_->scratch;
    for (;;) {
        size_t got = 0;
        transport_status status = transport_->read(fd_, scratch, sizeof core_->scratch, got);
        if (status == transport_status::want_read || status == transport_status::want_write) {
            (status == transport_status::want_read ? need_read_ : need_write_) = true;
            watch_needed();
            return false;
        }
        if (status != transport_status::done) {
            platform_note(platform_note_kind::failure, "WebSocket %s: the connection ended during the opening handshake%s%s",
                          peer_.c_str(), status == transport_status::failed ? ": " : "",
                          status == transport_status::failed ? transport_->why() : "");
            discard();
            return false;
        }
        size_t used = 0;
        handshake_reader::status verdict = handshake_->read(scratch, got, used);
        if (verdict == handshake_reader::status::more) continue;
        const std::string& response = handshake_->response();
        out_.assign(response.begin(), response.end());
        if (verdict == handshake_reader::status::refused) {
            platform_note(platform_note_kind::failure, "WebSocket %s: opening handshake refused with %d: %s",
                          peer_.c_str(), handshake_->refusal_status(), handshake_->refusal());
            phase_ = phase::refusing;
            return true;
        }
        target_ = handshake_->target();
        handshake_.reset();
        core_->loop.cancel_timer(timer_);
        timer_ = 0;
        phase_ = phase::open;
        platform_note(platform_note_kind::trace, "WebSocket %s: opening handshake accepted (GET %s)", peer_.c_str(),
                      target_.c_str());
        core_->loop.post(this, [this] {
            core_->not_taken.erase(this);
            taken_ = true;
            if (core_->user) core_->user->WebsocketListenerAccept(this);
            else delete this;
            // Nothing of this object may be touched now: the user owns it.
        });
        // Frames the client sent right behind its request; a failure among
        // them leaves the phase closing, which pump goes on with.
        if (used < got) take_frames(scratch + used, got - used);
        return true;
    }
}

bool PosixWebsocketConn::read_frames() {
    uint8_t* scratch = core_->scratch;
    size_t budget = read_budget;
    while (budget > 0 && !paused()) {
        size_t got = 0;
        transport_status status = transport_->read(fd_, scratch, sizeof core_->scratch, got);
        if (status == transport_status::done) {
            if (!take_frames(scratch, got)) return true;
            budget -= got < budget ? got : budget;
            continue;
        }
        if (status == transport_status::want_read) {
            need_read_ = true;
            return true;
        }
        if (status == transport_status::want_write) {
            need_write_ = true;
            return true;
        }
        if (frames_.inside_message())
            platform_note(platform_note_kind::failure,
                          "WebSocket %s: the connection ended inside a frame or message, which is dropped%s%s",
                          peer_.c_str(), status == transport_status::failed ? ": " : "",
                          status == transport_status::failed ? transport_->why() : "");
        else
            platform_note(platform_note_kind::trace, "WebSocket %s: the connection ended without a closing handshake%s%s",
                          peer_.c_str(), status == transport_status::failed ? ": " : "",
                          status == transport_status::failed ? transport_->why() : "");
        end_connection();
        return false;
    }
    // Its turn is over, or the inbox is full: decoded TLS bytes would get no
    // readiness of their own, so the connection reads on later by itself.
    if (!paused()) {
        need_read_ = true;
        if (transport_->holds_input() && !read_more_posted_) {
            read_more_posted_ = true;
            core_->loop.post(this, [this] {
                read_more_posted_ = false;
                pump();
            });
        }
    }
    return true;
}

bool PosixWebsocketConn::take_frames(uint8_t* bytes, size_t length) {
    size_t at = 0;
    while (at < length && !frames_.finished()) {
        frame_event event;
        at += frames_.read(bytes + at, length - at, event);
        switch (event.kind) {
        case frame_event_kind::none:
            break;
        case frame_event_kind::message:
            take_message(event);
            break;
        case frame_event_kind::ping:
            if (out_.size() - out_sent_ > out_limit) {
                platform_note(platform_note_kind::failure,
                              "WebSocket %s: closed with 1008: the client reads none of the pongs it asks for",
                              peer_.c_str());
                append_close_frame(out_, 1008, "pongs are not read");
                phase_ = phase::closing;
                schedule_delivery();
                return false;
            }
            append_server_frame(out_, 10, event.data, event.length);
            break;
        case frame_event_kind::pong:
            break;
        case frame_event_kind::close:
            close_received_ = true;
            // Answered once the messages before it have been handed over.
            inbox_push(inbox_close, false, nullptr, 0, event.code);
            break;
        case frame_event_kind::failure: {
            char reason[160];
            if (event.code == 1009)
                std::snprintf(reason, sizeof reason, "%s of %llu bytes", event.why,
                              static_cast<unsigned long long>(core_->options.max_message));
            else
                std::snprintf(reason, sizeof reason, "%s", event.why);
            platform_note(platform_note_kind::failure, "WebSocket %s: closed with %u: %s", peer_.c_str(),
                          static_cast<unsigned>(event.code), reason);
            append_close_frame(out_, event.code, reason);
            phase_ = phase::closing;
            schedule_delivery();
            return false;
        }
        }
    }
    schedule_delivery();
    return !frames_.finished();
}

bool PosixWebsocketConn::flush() {
    while (out_sent_ < out_.size()) {
        size_t put = 0;
        transport_status status = transport_->write(fd_, out_.data() + out_sent_, out_.size() - out_sent_, put);
        if (status == transport_status::done) {
            out_sent_ += put;
            continue;
        }
        if (status == transport_status::want_write) {
            need_write_ = true;
            return true;
        }
        if (status == transport_status::want_read) {
            need_read_ = true;
            return true;
        }
        platform_note(platform_note_kind::trace, "WebSocket %s: the connection broke while sending: %s", peer_.c_str(),
                      transport_->why());
        if (phase_ == phase::tls || phase_ == phase::http || phase_ == phase::refusing) discard();
        else end_connection();
        return false;
    }
    out_.clear();
    out_sent_ = 0;
    if (out_.capacity() > 65536) std::vector<uint8_t>().swap(out_);
    return true;
}

// After the last frame (or the HTTP error) is out: the write side is shut,
// then what the client still sends is read and dropped until it ends its
// side, at most linger_ms. Next: ended.
bool PosixWebsocketConn::linger_step() {
    if (!out_.empty()) return true;  // flush() waits for the descriptor
    if (!write_shut_) {
        transport_->end_stream(fd_);
        ::shutdown(fd_, SHUT_WR);
        write_shut_ = true;
        if (timer_) core_->loop.cancel_timer(timer_);
        timer_ = core_->loop.add_timer(this, linger_ms, [this] {
            timer_ = 0;
            if (phase_ == phase::refusing) discard();
            else end_connection();
        });
    }
    uint8_t* scratch = core_->scratch;
    for (;;) {
        size_t got = 0;
        transport_status status = transport_->read(fd_, scratch, sizeof core_->scratch, got);
        if (status == transport_status::done) continue;
        if (status == transport_status::want_read) {
            need_read_ = true;
            return true;
        }
        if (status == transport_status::want_write) {
            need_write_ = true;
            return true;
        }
        if (phase_ == phase::refusing) discard();
        else end_connection();
        return false;
    }
}

void PosixWebsocketConn::watch_needed() {
    if (fd_ < 0) return;
    bool write = need_write_ || out_sent_ < out_.size();
    // A hung-up descriptor is reported again and again: it is watched only
    // while it is read.
    if (hung_up_ && !need_read_ && !write) {
        core_->loop.unwatch(fd_);
        return;
    }
    if (!core_->loop.watch(fd_, this, need_read_, write)) {
        platform_note(platform_note_kind::failure, "WebSocket %s: cannot be watched: %s", peer_.c_str(),
                      std::strerror(errno));
        if (phase_ == phase::open || phase_ == phase::closing) end_connection();
    }
}

void PosixWebsocketConn::take_message(const frame_event& event) {
    if (event.length < large_message) {
        inbox_push(inbox_message, event.text, event.data, event.length, 0);
        frames_.trim();
        return;
    }
    large_.emplace_back();
    if (frames_.holds(event.data)) frames_.take_message(large_.back());
    else large_.back().assign(event.data, event.data + event.length);
    inbox_push(inbox_large, event.text, nullptr, event.length, 0);
}

void PosixWebsocketConn::inbox_push(uint8_t kind, bool text, const uint8_t* data, size_t length, uint16_t code) {
    if (inbox_read_ == inbox_.size()) {
        inbox_.clear();
        inbox_read_ = 0;
    }
    uint32_t field = kind == inbox_close ? code : static_cast<uint32_t>(length);
    uint8_t head[record_head] = {kind, static_cast<uint8_t>(text ? 1 : 0), static_cast<uint8_t>(field >> 24),
                                 static_cast<uint8_t>(field >> 16), static_cast<uint8_t>(field >> 8),
                                 static_cast<uint8_t>(field)};
    inbox_.insert(inbox_.end(), head, head + record_head);
    if (kind == inbox_message && length) inbox_.insert(inbox_.end(), data, data + length);
    if (kind != inbox_close) pending_bytes_ += length;
}

bool PosixWebsocketConn::paused() const {
    // A message as large as the limit, and a little more, may wait.
    size_t limit = core_->options.max_message + 65536;
    if (limit < 262144) limit = 262144;
    return pending_bytes_ > limit;
}

void PosixWebsocketConn::schedule_delivery() {
    if (delivery_posted_ || !taken_ || !user_ || held_) return;
    if (inbox_pending() == 0 && !(phase_ == phase::ended && !shutdown_reported_)) return;
    delivery_posted_ = true;
    core_->loop.post(this, [this] { deliver(); });
}

void PosixWebsocketConn::deliver() {
    delivery_posted_ = false;
    if (!user_ || held_) return;
    bool was_paused = paused();
    bool gone = false;
    gone_ = &gone;
    bool answer_close = false;
    uint16_t close_code = 0;
    for (unsigned n = 0; n < deliveries_a_turn && inbox_pending() > 0;) {
        const uint8_t* head = inbox_.data() + inbox_read_;
        uint32_t field = static_cast<uint32_t>(head[2]) << 24 | static_cast<uint32_t>(head[3]) << 16 |
                         static_cast<uint32_t>(head[4]) << 8 | head[5];
        if (head[0] == inbox_close) {
            inbox_read_ += record_head;
            answer_close = true;
            close_code = static_cast<uint16_t>(field);
            break;
        }
        int32_t kind = head[1] ? websocket_recv_text : websocket_recv_binary;
        pending_bytes_ -= field;
        if (head[0] == inbox_large) {
            inbox_read_ += record_head;
            // Taken off first: the user's call may end with the connection deleted.
            std::vector<uint8_t> message = std::move(large_.front());
            large_.pop_front();
            user_->WebsocketRecv(message.data(), field, kind);
        } else {
            inbox_read_ += record_head + field;
            user_->WebsocketRecv(head + record_head, field, kind);
        }
        if (gone) return;
        ++n;
        if (held_) break;
    }
    gone_ = nullptr;
    if (inbox_pending() == 0) {
        inbox_.clear();
        inbox_read_ = 0;
        if (inbox_.capacity() > 262144) std::vector<uint8_t>().swap(inbox_);
    }
    if (answer_close && fd_ >= 0 && phase_ == phase::open) {
        platform_note(platform_note_kind::trace, "WebSocket %s: closed by the client with %u", peer_.c_str(),
                      static_cast<unsigned>(close_code));
        append_close_frame(out_, close_code, "");
        phase_ = phase::closing;
        if (!pump()) return;
    } else if (was_paused && !paused() && phase_ == phase::open) {
        if (!pump()) return;
    }
    if (inbox_pending() > 0) {
        schedule_delivery();
        return;
    }
    if (phase_ == phase::ended && !shutdown_reported_ && !held_) {
        shutdown_reported_ = true;
        // The last callback: the user may delete the connection here.
        user_->WebsocketShutdown();
    }
}
