// The store's live FastCGI service: the real responder's requests kept in
// order, and the script's FcgiSocket step that names the oldest one.
#include "live/live_fcgi.h"

#include "check/step_event.h"
#include "live/live_fcgi_socket.h"
#include "live/session_taps.h"
#include "msg_store/doubles/fcgi.h"

LiveFcgi::LiveFcgi(const char* service_name, UFcgi* user, store_live_context& platform)
    : test_object(service_name), user_(user), platform_(platform) {
    const std::string& where = platform.options().fcgi;
    if (where.empty()) return;
    fcgi_options options;
    options.address = where;
    options.max_connections = platform.options().max_connections;
    real_.reset(new PosixFcgi(platform.loop(), this, options));
    std::string why;
    if (!real_->open(why)) {
        std::string cause = "-fcgi: the FastCGI service " + std::string(name) + " cannot listen: " + why;
        platform_.fail(cause.c_str());
    }
    platform_.listening(name, "FastCGI", real_->address());
}

const object_vocabulary& LiveFcgi::vocabulary() const { return Fcgi::declaration; }

void LiveFcgi::FcgiRequest(IFcgiSocket* request) {
    // Left open: the script's step answers it, through the store.
    requests_.push_back(request);
    platform_.arrived(std::string(name) + " FcgiSocket (request " + std::to_string(++request_count_) + ")");
}

void LiveFcgi::execute(uint16_t step) {
    step_event event(*this, step);
    if (!event.is("FcgiSocket")) return;
    std::string request_name = event.name_for("ret", "request");
    platform_.wait_for(std::string("FcgiSocket on ") + name, [this] { return !requests_.empty(); }, [this] {
        if (!real_) return std::string(name) + " listens nowhere (no -fcgi was given)";
        return std::string(name) + " listens on " + real_->address() + " and has " +
               std::to_string(real_->connections()) + " connection" + (real_->connections() == 1 ? "" : "s") +
               " from the web server open";
    });
    IFcgiSocket* real = requests_.front();
    requests_.pop_front();
    session_step recorded = declared_step(false, name, Fcgi::declaration, "FcgiSocket");
    add_attribute(recorded, "ret", request_name);
    platform_.record(recorded);
    // As the double: the request is made before the user runs; it lives to
    // the end of the process.
    user_->FcgiRequest(new LiveFcgiSocket(request_name.c_str(), platform_, real));
}
