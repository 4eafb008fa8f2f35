// TLS through OpenSSL: the client context (TLS 1.2 or later, peer
// verification, the system trust store and the extra anchors) and the
// transport of one connection (SNI and the host or address check, the
// handshake, reads and writes that may want the other direction, and the
// reason of a failure). Without OpenSSL the transport only fails.
#include "platform/tls_context.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix_iomux.h"

#if MODULETEST_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#if MODULETEST_TLS

// Wraps OpenSSL as a client: open() builds one shared SSL_CTX, kept here, and transport() makes
// per-connection objects that borrow it. A connection's SSL object is created on its first
// handshake call, which also fixes the name the certificate must carry. Handshakes, reads and
// writes empty OpenSSL's error queue, make their call and pass a result other than 1 to result_of,
// which turns it into a transport_status and records text for why(). open() has to succeed before
// a transport can connect. The build without OpenSSL keeps the same interface with a transport
// that refuses.
struct TlsContext::state {
    SSL_CTX* context = nullptr;
};

namespace {

// The address text of "%s:%u" or "[%s]:%u" without the port and brackets.
std::string host_part(const char* address) {
    std::string text = address ? address : "";
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) text.resize(colon);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    return text;
}


// The first queued OpenSSL error as text, or `otherwise`.
std::string openssl_error(const char* otherwise) {
    // ERR_get_error takes the oldest entry, usually nearest the cause; the rest are dropped so
    // that they can't be reported for a later call.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return otherwise;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

class TlsTransport : public SocketTransport {
public:
    // The context is borrowed without taking a reference, so the TlsContext must live until the
    // first handshake; from then on the SSL object holds its own reference.
    TlsTransport(SSL_CTX* context, TlsContext::host_for_address names) : context_(context), names_(std::move(names)) {}
    ~TlsTransport() override {
        if (ssl_) SSL_free(ssl_);
    }

    // Called again with the same socket after want_read or want_write, once the socket is ready;
    // only the first call runs start, later ones continue the same SSL object.
    transport_status handshake(int fd, const char* address) override {
        if (!ssl_ && !start(fd, address)) return transport_status::failed;
        // SSL_get_error also looks at the thread's error queue, so a stale entry from another
        // connection would make a mere want_read look like a failure.
        ERR_clear_error();
        int r = SSL_do_handshake(ssl_);
        if (r == 1) return transport_status::done;
        transport_status status = result_of(r, "the TLS handshake failed");
        if (status == transport_status::failed || status == transport_status::closed) {
            long verdict = SSL_get_verify_result(ssl_);
            // A rejected certificate is named in preference to the general handshake error. The
            // verdict is also X509_V_OK when no certificate arrived, and then the text from
            // result_of stands unless the peer closed.
            if (verdict != X509_V_OK) {
                why_ = "certificate verify failed: ";
                why_ += X509_verify_cert_error_string(verdict);
                why_ += " (checked for " + checked_for_ + ")";
            } else if (status == transport_status::closed) {
                why_ = "the server closed the connection during the TLS handshake";
            }
            return transport_status::failed;
        }
        return status;
    }

    // May answer want_write as well as want_read, since TLS can have messages of its own to send;
    // the caller waits for that direction and repeats the read.
    transport_status read(int, uint8_t* into, size_t room, size_t& got) override {
        ERR_clear_error();
        int r = SSL_read_ex(ssl_, into, room, &got);
        if (r == 1) return transport_status::done;
        return result_of(r, "TLS read failed");
    }

    transport_status write(int, const uint8_t* from, size_t length, size_t& put) override {
        if (length == 0) {
            put = 0;
            return transport_status::done;
        }
        ERR_clear_error();
        int r = SSL_write_ex(ssl_, from, length, &put);
        if (r == 1) return transport_status::done;
        return result_of(r, "TLS write failed");
    }

    // Decrypted bytes can wait inside OpenSSL while the socket itself is empty, so a caller that
    // only polls the socket would miss them.
    bool holds_input() const override { return ssl_ && SSL_pending(ssl_) > 0; }

    void end_stream(int) override {
        if (!ssl_) return;
        ERR_clear_error();
        // Sends close_notify without waiting for the peer's; the result is ignored because the
        // connection is being given up.
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }

    const char* why() const override { return why_.c_str(); }

private:
    bool start(int fd, const char* address) {
        ssl_ = SSL_new(context_);
        if (!ssl_) {
            why_ = openssl_error("no TLS connection could be made");
            return false;
        }
        // SSL_set_fd leaves the descriptor with the caller: SSL_free does not close it.
        SSL_set_fd(ssl_, fd);
        // Partial writes let a write finish with `put` below `length`. The moving buffer mode lets
        // a repeated write pass the same bytes from another address, which OpenSSL otherwise
        // refuses.
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        std::string ip = host_part(address);
        std::string name = names_ ? names_(ip.c_str()) : std::string();
        bool ok;
        // A known host name is both checked against the certificate and sent as SNI. An address is
        // only checked, because SNI carries no address literals.
        if (!name.empty()) {
            checked_for_ = "host name " + name;
            ok = SSL_set1_host(ssl_, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, name.c_str()) == 1;
        } else {
            checked_for_ = "address " + ip;
            // Fails when the text is no numeric address, which ends the connection attempt instead
            // of leaving it without a name to check.
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), ip.c_str()) == 1;
        }
        if (!ok) {
            why_ = "the name to check (" + checked_for_ + ") is not usable: " + openssl_error("refused by OpenSSL");
            return false;
        }
        SSL_set_connect_state(ssl_);
        return true;
    }

    // Must directly follow the failed call, before anything else touches the error queue or errno.
    // The want results and an orderly close leave why_ as it was.
    transport_status result_of(int r, const char* what) {
        int error = SSL_get_error(ssl_, r);
        switch (error) {
        case SSL_ERROR_WANT_READ:
            return transport_status::want_read;
        case SSL_ERROR_WANT_WRITE:
            return transport_status::want_write;
        case SSL_ERROR_ZERO_RETURN:
            return transport_status::closed;
        case SSL_ERROR_SYSCALL:
            if (errno == 0 || ERR_peek_error() == 0) {
                // The TCP stream ended without close_notify (or broke).
                why_ = errno ? std::strerror(errno) : "the connection ended without a TLS close";
                ERR_clear_error();
                return errno ? transport_status::failed : transport_status::closed;
            }
            break;
        default:
            break;
        }
        why_ = std::string(what) + ": " + openssl_error("no reason given");
        return transport_status::failed;
    }

    SSL_CTX* context_;
    TlsContext::host_for_address names_;
    SSL* ssl_ = nullptr;
    std::string checked_for_;
    std::string why_;
};

}  // namespace

#if MODULETEST_TLS_DEFERRED_PROBE
// Linked in statically, OpenSSL calls its processor probe (CPUID, which in a
// virtual machine traps to the host) from its start-up code, before main, in
// every run. The program is linked with that call wrapped
// (platform/CMakeLists.txt): at start it lands here and does nothing, and the
// probe runs when the first TLS context is made, before OpenSSL does
// anything else; OpenSSL's own initialisation then calls it again, and it
// probes once.
static bool openssl_started = false;

extern "C" void __real_OPENSSL_cpuid_setup();
extern "C" void __wrap_OPENSSL_cpuid_setup() {
    if (openssl_started) __real_OPENSSL_cpuid_setup();
}

static void start_openssl() {
    if (openssl_started) return;
    openssl_started = true;
    __real_OPENSSL_cpuid_setup();
}

bool TlsContext::library_started() { return openssl_started; }
#else
bool TlsContext::library_started() { return true; }
#endif

TlsContext::TlsContext() : state_(new state()) {}

TlsContext::~TlsContext() {
    // Only drops this object's reference; connections that have begun their handshake keep the
    // context alive.
    if (state_->context) SSL_CTX_free(state_->context);
}

bool TlsContext::available() { return true; }

bool TlsContext::open(const char* extra_ca_file, std::string& why) {
    why.clear();
    // A second call keeps the first context and does not look at its `extra_ca_file`.
    if (state_->context) return true;
#if MODULETEST_TLS_DEFERRED_PROBE
    start_openssl();
#endif
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        why = openssl_error("OpenSSL made no TLS context");
        return false;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // With no callback, OpenSSL's own verdict stands and a bad chain aborts the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
        why = "the system's trust store cannot be loaded: " + openssl_error("no reason given");
        SSL_CTX_free(context);
        return false;
    }
    if (extra_ca_file) {
        // Opened only to learn whether it can be read, so that a missing file is reported with the
        // system's reason and not as one without certificates.
        FILE* anchors = std::fopen(extra_ca_file, "rb");
        if (!anchors) {
            why = std::string("\"") + extra_ca_file + "\" cannot be read: " + std::strerror(errno);
        } else {
            std::fclose(anchors);
            if (SSL_CTX_load_verify_locations(context, extra_ca_file, nullptr) != 1)
                why = std::string("\"") + extra_ca_file + "\" holds no PEM certificate that can be trusted";
        }
        ERR_clear_error();
        if (!why.empty()) {
            SSL_CTX_free(context);
            return false;
        }
    }
    // Stored only after every step has succeeded, so a failed open leaves no context and can be
    // tried again.
    state_->context = context;
    return true;
}

std::unique_ptr<SocketTransport> TlsContext::transport(host_for_address names) {
    return std::unique_ptr<SocketTransport>(new TlsTransport(state_->context, std::move(names)));
}

#else  // built without OpenSSL

struct TlsContext::state {};

namespace {

// Fails at the handshake, the first step of a connection, and needs no state because the reason is
// constant.
class MissingTls : public SocketTransport {
public:
    transport_status handshake(int, const char*) override { return transport_status::failed; }
    transport_status read(int, uint8_t*, size_t, size_t&) override { return transport_status::failed; }
    transport_status write(int, const uint8_t*, size_t, size_t&) override { return transport_status::failed; }
    bool holds_input() const override { return false; }
    void end_stream(int) override {}
    const char* why() const override {
        return "wss:// needs TLS, and this moduletest was built without OpenSSL (install libssl-dev and build again)";
    }
};

}  // namespace

TlsContext::TlsContext() : state_(new state()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete `state` to delete
// it.
TlsContext::~TlsContext() = default;
bool TlsContext::available() { return false; }
bool TlsContext::library_started() { return true; }
bool TlsContext::open(const char*, std::string&) { return true; }
std::unique_ptr<SocketTransport> TlsContext::transport(host_for_address) {
    return std::unique_ptr<SocketTransport>(new MissingTls());
}

#endif
