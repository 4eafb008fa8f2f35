// client_live_platform: the real platform of the WebSocket client in a live
// run. It hands the client driver (TestWebsocketClient) the real services of
// platform/ (the event loop of the run, TCP and TLS sockets, name lookup, the
// operating system's random numbers), each behind a tap (session_taps.h)
// that describes every call and event to the run; the user double's `exe`
// steps drive the client as usual. It passes over the steps of the doubles
// the real services replace ("iomux", the socket providers, "Dns", "IRandom",
// the sockets, their deletions on test_watch) and waits for the user
// double's `chk` steps, its notifications. -tls-ca adds trust anchors for
// wss://.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "live/live_platform.h"
#include "live/session_taps.h"
#include "platform/tls_context.h"
#include "websocket/doubles/client_services.h"

class PlainSocketProvider;
class PosixDns;
class TlsSocketProvider;

class client_live_platform final : public live_platform,
                                   public client_service_source,
                                   public session_sink,
                                   public socket_watch {
public:
    client_live_platform();
    ~client_live_platform() override;

    // live_platform
    void attach(live_session& session, const command_line& line) override;
    bool replaces(const xml_io& doc, uint16_t step, bool check, const char* object, const char* tag) override;
    bool awaits(const char* object) const override;
    std::string outstanding() const override;

    // client_service_source
    client_services create_services() override;
    UWebsocketClient* user_seen_by_client(UWebsocketClient* user) override;
    IWebsocketClient* client_seen_by_user(IWebsocketClient* client) override;

    // session_sink: what the taps describe goes to the run.
    void take(const session_step& step) override;

    // socket_watch
    void receive_outstanding(const std::string& socket, int64_t length) override;
    void socket_gone(const std::string& socket) override;

private:
    static uint32_t random_value();

    static client_live_platform* current;

    live_session* session_ = nullptr;
    TlsContext tls_;
    std::unique_ptr<PosixDns> dns_;
    std::unique_ptr<PlainSocketProvider> plain_;
    TlsContext::host_for_address names_;
    std::unique_ptr<TlsSocketProvider> tls_provider_;
    std::unique_ptr<TappedIoMux> tapped_iomux_;
    std::unique_ptr<TappedSocketProvider> tapped_tcp_;
    std::unique_ptr<TappedSocketProvider> tapped_tls_;
    std::unique_ptr<TappedDns> tapped_dns_;
    std::unique_ptr<TappedUser> tapped_user_;
    std::unique_ptr<TappedClient> tapped_client_;
    uint32_t socket_count_ = 0;
    std::set<std::string> double_sockets_;
    std::map<std::string, int64_t> receives_;
    std::string cause_;
};
