// The store's live listener: the real listener's accepts kept in order, and
// the script's accept step that names the oldest one.
#include "live/live_websocket_listener.h"

#include "check/step_event.h"
#include "engine/test_watch.h"
#include "live/live_websocket_conn.h"
#include "live/session_taps.h"
#include "live/websocket_feed.h"
#include "msg_store/doubles/websocket_listener.h"
#include "server_platform/posix_websocket_conn.h"

// Opens the real listener during construction, so clients can connect before the script reaches
// its first accept step; their connections wait in `accepted_`.
LiveWebsocketListener::LiveWebsocketListener(const char* listener_name, UWebsocketListener* user,
                                             store_live_context& platform, const websocket_listener_options& options)
    : test_object(listener_name), user_(user), platform_(platform) {
    real_.reset(new PosixWebsocketListener(platform.loop(), this, options));
    std::string why;
    if (!real_->open(why)) {
        std::string cause = "-listen: the WebSocket listener " + std::string(name) + " cannot listen: " + why;
        platform_.fail(cause.c_str());
    }
    // The addresses are read only after open has succeeded, one report for each.
    for (const std::string& address : real_->addresses()) platform_.listening(name, "WebSocket", address);
}

// The check runs while `real_` still exists; the members are destroyed after this body.
LiveWebsocketListener::~LiveWebsocketListener() { watch_check("_WEBSOCKET_LISTENER"); }

const object_vocabulary& LiveWebsocketListener::vocabulary() const { return WebsocketListener::declaration; }

// Called by the real listener for a new connection. It only queues: the store hears of the
// connection when execute reaches an accept step.
void LiveWebsocketListener::WebsocketListenerAccept(IWebsocketConn* conn) {
    // Every connection of the real listener is one of ours.
    PosixWebsocketConn* real = static_cast<PosixWebsocketConn*>(conn);
    // Numbers start at 1 and are not reused, since taking a feed from the queue leaves the count
    // alone.
    websocket_feed* feed = new websocket_feed(platform_, real, ++accepted_count_);
    accepted_.push_back(feed);
    platform_.arrived(std::string(name) + " WebsocketListenerAccept (" + feed->called() + ", GET " + real->target() + ")");
}

void LiveWebsocketListener::execute(uint16_t step) {
    step_event event(*this, step);
    if (!event.is("WebsocketListenerAccept")) return;
    // Copied before the wait, because the document may change while the event loop runs.
    std::string conn_name = event.name_for("conn", "connection");
    // A connection queued earlier already meets this condition. The second callback describes the
    // listener's state, such as "has 1 connection open" or "has 2 connections open".
    platform_.wait_for(std::string("WebsocketListenerAccept on ") + name, [this] { return !accepted_.empty(); },
                       [this] {
                           std::string where;
                           for (const std::string& a : real_->addresses()) where += (where.empty() ? "" : ", ") + a;
                           return std::string(name) + " listens on " + where + " and has " +
                                  std::to_string(real_->connections()) + " connection" +
                                  (real_->connections() == 1 ? "" : "s") + " open";
                       });
    websocket_feed* feed = accepted_.front();
    // Removed before the user is called: a nested accept step would otherwise take the same feed
    // again.
    accepted_.pop_front();
    feed->name(conn_name);
    session_step recorded = declared_step(false, name, WebsocketListener::declaration, "WebsocketListenerAccept");
    add_attribute(recorded, "conn", conn_name);
    // Recorded ahead of the callback, so that the steps it leads to follow this one in the
    // recording.
    platform_.record(recorded);
    // As the double: the connection is made before the user runs, which
    // consumes the following steps, and the user owns it from then on.
    LiveWebsocketConn* conn = new LiveWebsocketConn(conn_name.c_str(), platform_, feed);
    // Kept last, as the user may run further steps in this call and even delete this listener.
    user_->WebsocketListenerAccept(conn);
}
