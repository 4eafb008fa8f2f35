// The live run: the options, the real platform with its taps, the steps it
// performs and passes over, the wait for a notification with its timeout
// report, the trace in the result log, the platform's notes and the
// operating system's random numbers.
#include "live/live_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "doubles/client_platform.h"
#include "doubles/test_random.h"
#include "doubles/test_websocket_client.h"
#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/test_engine.h"
#include "live/session_record.h"
#include "live/session_taps.h"
#include "platform/os_random.h"
#include "platform/platform_note.h"
#include "platform/posix_dns.h"
#include "platform/posix_iomux.h"
#include "platform/socket_providers.h"
#include "platform/tls_context.h"
#include "xml/xml_io.h"

namespace {

struct live_options {
    bool live = false;
    double timeout_seconds = 10;
    const char* timeout_text = nullptr;
    const char* tls_ca_file = nullptr;
    const char* record_file = nullptr;
    const char* first_script = nullptr;
};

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

std::string hex_preview(const uint8_t* data, uint32_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    uint32_t shown = length < 48 ? length : 48;
    for (uint32_t i = 0; i < shown; ++i) {
        text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    if (shown < length) text += " ...";
    return text;
}

class live_run : public live_steps, public client_platform, public session_sink, public socket_watch {
public:
    live_run(test_engine& engine, const live_options& options) : engine_(engine), options_(options) {}

    // Builds what does not wait for `start`: the TLS context (so that a bad
    // -tls-ca ends the run at once) and the recording. Fails the run.
    void open() {
        current = this;
        set_platform_note_sink(&live_run::note);
        if (!loop_.usable()) engine_.fail("-live: the event loop cannot be made (epoll)");
        std::string why;
        if (options_.tls_ca_file && !TlsContext::available())
            engine_.fail("-tls-ca: this moduletest is built without OpenSSL, so it has no TLS");
        if (!tls_.open(options_.tls_ca_file, why)) {
            cause_ = "-tls-ca: " + why;
            engine_.fail(cause_.c_str());
        }
        if (options_.record_file) {
            if (!record_.open(options_.record_file, options_.first_script, why)) {
                cause_ = std::string("-record: \"") + options_.record_file + "\" cannot be written: " + why;
                engine_.fail(cause_.c_str());
            }
            recording_ = true;
            std::atexit(&live_run::close_record);
        }
        set_random_source(&live_run::random_value);
        install_client_platform(this);
        engine_.set_live(this);
    }

    // live_steps
    bool performs(const xml_io& doc, uint16_t step) override {
        const char* kind = doc.text_of(step);
        bool check = std::strcmp(kind, "chk") == 0;
        if (!check && std::strcmp(kind, "exe") != 0) return true;
        const char* object = doc.attribute(step, "obj");
        if (!object) return true;
        uint16_t call = doc.first_child(xml_element, step);
        const char* tag = call == xml_none ? "" : doc.text_of(call);
        if (is_one_of(object, double_names, sizeof double_names / sizeof *double_names)) {
            const char* made = call == xml_none ? nullptr : doc.attribute(call, "ret");
            if (check && std::strcmp(tag, "CreateSocket") == 0 && made) double_sockets_.insert(made);
            return false;
        }
        if (double_sockets_.count(object)) return false;
        if (std::strcmp(object, "test_watch") == 0 &&
            is_one_of(tag, double_watch_tags, sizeof double_watch_tags / sizeof *double_watch_tags))
            return false;
        return true;
    }

    bool awaits(const xml_io& doc, uint16_t step) override {
        const char* object = doc.attribute(step, "obj");
        return std::strcmp(doc.text_of(step), "chk") == 0 && object && std::strcmp(object, session_user_name) == 0;
    }

    void await(const xml_io& doc, uint16_t step) override {
        // The document may change while the loop runs: keep what the report needs.
        uint16_t call = doc.first_child(xml_element, step);
        std::string awaited = call == xml_none ? "the step" : doc.text_of(call);
        arrivals_.clear();
        arrival_count_ = 0;
        int64_t limit_ms = static_cast<int64_t>(options_.timeout_seconds * 1000);
        int64_t deadline = PosixIoMux::now_ms() + limit_ms;
        while (engine_.holds_step()) {
            int64_t left = deadline - PosixIoMux::now_ms();
            if (left <= 0) timed_out(awaited);
            loop_.serve_one(left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
        }
    }

    // client_platform
    client_services create_services() override {
        take(declared_step(false, session_driver_name, TestWebsocketClient::declaration, "start"));
        names_ = [this](const char* address) { return dns_.host_for_address(address); };
        tls_provider_.reset(new TlsSocketProvider(loop_, tls_, names_));
        tapped_iomux_.reset(new TappedIoMux(loop_, *this));
        tapped_tcp_.reset(new TappedSocketProvider("TcpSocketProvider", plain_, *this, *this, socket_count_));
        tapped_tls_.reset(new TappedSocketProvider("TlsSocketProvider", *tls_provider_, *this, *this, socket_count_));
        tapped_dns_.reset(new TappedDns(dns_, *this));
        return client_services{tapped_iomux_.get(), tapped_tcp_.get(), tapped_tls_.get(), tapped_dns_.get()};
    }

    UWebsocketClient* user_seen_by_client(UWebsocketClient* user) override {
        tapped_user_.reset(new TappedUser(*user, *this));
        return tapped_user_.get();
    }

    IWebsocketClient* client_seen_by_user(IWebsocketClient* client) override {
        tapped_client_.reset(new TappedClient(*client, *this));
        return tapped_client_.get();
    }

    // session_sink: the trace in the log, what arrived during a wait, the recording.
    // The user's and the driver's own `exe` steps are in the log already.
    void take(const session_step& step) override {
        bool own_step = !step.check && (step.object == session_user_name || step.object == session_driver_name);
        if (!own_step) {
            std::string line = std::string("live: ") + (step.check ? "chk " : "exe ") + step.object + " " + step.tag;
            for (const session_attribute& a : step.attributes)
                line += " " + std::string(a.name) + "=\"" + a.value + "\"";
            if (step.has_data)
                line += ", " + std::to_string(step.length) + " bytes:" + hex_preview(step.data, step.length);
            test_debug("%s", line.c_str());
        }
        if (!step.check && !own_step) {
            std::string arrival = step.object + " " + step.tag;
            if (step.has_data) arrival += " (" + std::to_string(step.length) + " bytes)";
            if (arrivals_.size() == 4) arrivals_.erase(arrivals_.begin());
            arrivals_.push_back(arrival);
            arrival_count_++;
        }
        if (recording_) record_.write(step);
    }

    // socket_watch
    void receive_outstanding(const std::string& socket, int64_t length) override {
        if (length < 0) receives_.erase(socket);
        else receives_[socket] = length;
    }
    void socket_gone(const std::string& socket) override { receives_.erase(socket); }

private:
    // Ends the run (through fail) naming the step waited for and what came.
    void timed_out(const std::string& awaited) {
        char seconds[32];
        format_into(seconds, sizeof seconds, "%g", options_.timeout_seconds);
        std::string cause = "timeout: no " + awaited + " within " + seconds + " s; ";
        if (arrival_count_ == 0) {
            cause += "nothing arrived meanwhile";
        } else {
            cause += std::to_string(arrival_count_) + " event" + (arrival_count_ == 1 ? "" : "s") + " arrived meanwhile";
            cause += arrival_count_ > arrivals_.size() ? ", the last: " : ": ";
            for (size_t i = 0; i < arrivals_.size(); ++i) cause += (i ? ", " : "") + arrivals_[i];
        }
        std::string waiting;
        for (const auto& r : receives_)
            waiting += (waiting.empty() ? "" : ", ") + r.first + " Recv of " + std::to_string(r.second) + " bytes";
        if (tapped_dns_ && !tapped_dns_->outstanding().empty())
            waiting += (waiting.empty() ? "" : ", ") + std::string("Dns lookup of \"") + tapped_dns_->outstanding() + "\"";
        cause += waiting.empty() ? "; the client waits for nothing" : "; outstanding: " + waiting;
        cause_ = cause;
        engine_.fail(cause_.c_str());
    }

    static void note(platform_note_kind kind, const char* text) {
        test_debug("live: %s", text);
        if (kind == platform_note_kind::failure) std::fprintf(stderr, "moduletest -live: %s\n", text);
    }

    static uint32_t random_value() {
        uint32_t value = 0;
        if (!os_random(value)) current->engine_.fail("-live: the operating system gives no random numbers");
        char text[16];
        format_into(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
        session_step step = declared_step(true, "IRandom", TestRandom::declaration, "GetRandom");
        add_attribute(step, "ret", text);
        current->take(step);
        return value;
    }

    static void close_record() {
        if (current) current->record_.close();
    }

    static live_run* current;

    test_engine& engine_;
    live_options options_;
    PosixIoMux loop_;
    TlsContext tls_;
    PosixDns dns_{loop_};
    PlainSocketProvider plain_{loop_};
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
    session_record record_;
    bool recording_ = false;
    std::vector<std::string> arrivals_;
    size_t arrival_count_ = 0;
    std::map<std::string, int64_t> receives_;
    std::string cause_;
};

live_run* live_run::current = nullptr;

// The value after option `i`, or null when there is none or it is the next option.
const char* value_after(int argc, char** argv, int i) {
    return i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1] : nullptr;
}

}  // namespace

void set_up_live_run(int argc, char** argv, test_engine& engine) {
    live_options options;
    bool timeout_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "-live") == 0) {
            options.live = true;
        } else if (std::strcmp(option, "-timeout") == 0) {
            timeout_given = true;
            options.timeout_text = value_after(argc, argv, i);
            char* end = nullptr;
            double seconds = options.timeout_text ? std::strtod(options.timeout_text, &end) : 0;
            if (!options.timeout_text || *end != 0 || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
                engine.fail("-timeout needs a number of seconds above 0 (at most 1000000), such as 10 or 0.5");
            options.timeout_seconds = seconds;
            ++i;
        } else if (std::strcmp(option, "-tls-ca") == 0 || std::strcmp(option, "-record") == 0) {
            const char* file = value_after(argc, argv, i);
            bool record = option[1] == 'r';
            if (!file) engine.fail(record ? "-record needs the name of the script to write" : "-tls-ca needs a file of PEM certificates");
            (record ? options.record_file : options.tls_ca_file) = file;
            ++i;
        } else if (std::strcmp(option, "-in") == 0 && !options.first_script) {
            options.first_script = value_after(argc, argv, i);
        }
    }
    if (!options.live) {
        if (options.record_file) engine.fail("-record records live runs only: add -live");
        if (options.tls_ca_file) engine.fail("-tls-ca is for live runs only: add -live");
        if (timeout_given) engine.fail("-timeout is for live runs only: add -live");
        return;
    }
    // Lives to the end of the process, like every object of a run.
    live_run* run = new live_run(engine, options);
    run->open();
}
