// The WebSocket client's real platform in a live run (see
// client_live_platform.h): the services behind their taps, the steps of the
// doubles they replace, the notifications waited for, and what the client
// waits for at a timeout.
#include "live/client_live_platform.h"

#include <cstring>

#include "engine/bounded.h"
#include "engine/test_object.h"
#include "main/command_line.h"
#include "main/options.h"
#include "platform/os_random.h"
#include "platform/posix_dns.h"
#include "platform/socket_providers.h"
#include "websocket/doubles/test_random.h"
#include "websocket/doubles/test_websocket_client.h"
#include "xml/xml_io.h"

namespace {

// Objects whose steps a live run passes over: the doubles of the services
// that are real now. Sockets are added by name as their CreateSocket steps
// go by; "test_watch" steps are passed over for these doubles' deletions.
const char* const double_names[] = {"iomux", "TcpSocketProvider", "TlsSocketProvider", "Dns", "IRandom"};
const char* const double_watch_tags[] = {"_SOCKET", "_SOCKET_PROVIDER", "_DNS"};

bool is_one_of(const char* text, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(text, list[i]) == 0) return true;
    return false;
}

}  // namespace

client_live_platform* client_live_platform::current = nullptr;

client_live_platform::client_live_platform() = default;

client_live_platform::~client_live_platform() = default;

void client_live_platform::attach(live_session& session, const command_line& line) {
    session_ = &session;
    current = this;
    // The TLS context is built at once, so that a bad -tls-ca ends the run before its first step.
    const char* tls_ca = line.last_value(option_tls_ca);
    if (tls_ca && !TlsContext::available())
        session.fail("-tls-ca: this moduletest is built without OpenSSL, so it has no TLS");
    std::string why;
    if (!tls_.open(tls_ca, why)) {
        cause_ = "-tls-ca: " + why;
        session.fail(cause_.c_str());
    }
    dns_.reset(new PosixDns(session.loop()));
    plain_.reset(new PlainSocketProvider(session.loop()));
    if (auto* driver = dynamic_cast<TestWebsocketClient*>(find_object(session_driver_name)))
        driver->hand_services(this);
}

bool client_live_platform::replaces(const xml_io& doc, uint16_t step, bool check, const char* object,
                                    const char* tag) {
    if (is_one_of(object, double_names, sizeof double_names / sizeof *double_names)) {
        uint16_t call = doc.first_child(xml_element, step);
        const char* made = call == xml_none ? nullptr : doc.attribute(call, "ret");
        if (check && std::strcmp(tag, "CreateSocket") == 0 && made) double_sockets_.insert(made);
        return true;
    }
    if (double_sockets_.count(object)) return true;
    return std::strcmp(object, "test_watch") == 0 &&
           is_one_of(tag, double_watch_tags, sizeof double_watch_tags / sizeof *double_watch_tags);
}

bool client_live_platform::awaits(const char* object) const { return std::strcmp(object, session_user_name) == 0; }

std::string client_live_platform::outstanding() const {
    // A client that was never started waits for nothing worth a word.
    if (!tapped_iomux_) return std::string();
    std::string waiting;
    for (const auto& r : receives_)
        waiting += (waiting.empty() ? "" : ", ") + r.first + " Recv of " + std::to_string(r.second) + " bytes";
    if (tapped_dns_ && !tapped_dns_->outstanding().empty())
        waiting += (waiting.empty() ? "" : ", ") + std::string("Dns lookup of \"") + tapped_dns_->outstanding() + "\"";
    return waiting.empty() ? "the client waits for nothing" : "outstanding: " + waiting;
}

client_services client_live_platform::create_services() {
    take(declared_step(false, session_driver_name, TestWebsocketClient::declaration, "start"));
    names_ = [this](const char* address) { return dns_->host_for_address(address); };
    tls_provider_.reset(new TlsSocketProvider(session_->loop(), tls_, names_));
    tapped_iomux_.reset(new TappedIoMux(session_->loop(), *this));
    tapped_tcp_.reset(new TappedSocketProvider("TcpSocketProvider", *plain_, *this, *this, socket_count_));
    tapped_tls_.reset(new TappedSocketProvider("TlsSocketProvider", *tls_provider_, *this, *this, socket_count_));
    tapped_dns_.reset(new TappedDns(*dns_, *this));
    return client_services{tapped_iomux_.get(), tapped_tcp_.get(), tapped_tls_.get(), tapped_dns_.get(),
                           &client_live_platform::random_value};
}

UWebsocketClient* client_live_platform::user_seen_by_client(UWebsocketClient* user) {
    tapped_user_.reset(new TappedUser(*user, *this));
    return tapped_user_.get();
}

IWebsocketClient* client_live_platform::client_seen_by_user(IWebsocketClient* client) {
    tapped_client_.reset(new TappedClient(*client, *this));
    return tapped_client_.get();
}

// The user's and the driver's own `exe` steps are in the log already.
void client_live_platform::take(const session_step& step) {
    bool own_step = !step.check && (step.object == session_user_name || step.object == session_driver_name);
    session_->trace(step, own_step);
    session_->take(step, own_step);
}

void client_live_platform::receive_outstanding(const std::string& socket, int64_t length) {
    if (length < 0) receives_.erase(socket);
    else receives_[socket] = length;
}

void client_live_platform::socket_gone(const std::string& socket) { receives_.erase(socket); }

// GetRandom's values in a live run: the operating system's, each one
// described as the GetRandom step the doubles would have taken.
uint32_t client_live_platform::random_value() {
    uint32_t value = 0;
    if (!os_random(value)) current->session_->fail("-live: the operating system gives no random numbers");
    char text[16];
    format_into(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    session_step step = declared_step(true, "IRandom", TestRandom::declaration, "GetRandom");
    add_attribute(step, "ret", text);
    current->take(step);
    return value;
}
