// TLS for accepted connections through OpenSSL: the server context with its
// certificate and key, and the transport of one connection (the accepting
// handshake, reads and writes that may want the other direction, the
// reason of a failure). Without OpenSSL the context cannot be opened.
#include "server_platform/tls_server_context.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if MODULETEST_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#if MODULETEST_TLS

#if MODULETEST_TLS_DEFERRED_PROBE
// The program defers OpenSSL's processor probe to the first TLS context
// (platform/tls_context.cpp, which also holds the wrapper that the linker
// puts in the probe's place); the server's context may be the first one.
// The probe runs once however often it is called.
#include "platform/tls_context.h"
// Runs the server's side of TLS over non-blocking sockets with OpenSSL, or refuses to open in a
// build without it. TlsServerContext loads and checks the certificate and key once; after that it
// makes one transport per connection, which borrows the loaded SSL_CTX. A transport creates its
// SSL object at the first handshake call, so handshake must come before read or write. Results
// pass through one translation into done, want_read, want_write, closed or failed, and OpenSSL's
// error queue, shared by all connections on a thread, is cleared before each operation that relies
// on it.
extern "C" void __real_OPENSSL_cpuid_setup();
#endif

// Keeps OpenSSL's types out of the header. The pointer stays null until open has passed all its
// checks.
struct TlsServerContext::state {
    SSL_CTX* context = nullptr;
};

namespace {

// Takes the oldest queued error, usually the nearest to the cause, and empties the rest so that
// they cannot be blamed on a later call. `otherwise` is returned when the queue is empty.
std::string openssl_error(const char* otherwise) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return otherwise;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

class TlsServerTransport : public SocketTransport {
public:
    explicit TlsServerTransport(SSL_CTX* context) : context_(context) {}
    ~TlsServerTransport() override {
        // SSL_set_fd does not hand over the descriptor, so freeing the SSL object leaves the
        // socket open for its owner to close.
        if (ssl_) SSL_free(ssl_);
    }

    // Called again after want_read or want_write, once the socket is ready in that direction;
    // later calls continue with the same SSL object.
    transport_status handshake(int fd, const char*) override {
        if (!ssl_) {
            ssl_ = SSL_new(context_);
            if (!ssl_) {
                why_ = openssl_error("no TLS connection could be made");
                return transport_status::failed;
            }
            SSL_set_fd(ssl_, fd);
            // A write may take only part of the data, with `put` telling how much, and a retry may
            // pass the same bytes from another address, as happens when a buffer has grown. Idle
            // connections give their buffers back.
            SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                   SSL_MODE_RELEASE_BUFFERS);
            SSL_set_accept_state(ssl_);
        }
        // SSL_get_error also looks at the queue, so an old entry could turn a plain want_read into
        // a failure.
        ERR_clear_error();
        int r = SSL_do_handshake(ssl_);
        if (r == 1) return transport_status::done;
        transport_status status = result_of(r, nullptr);
        // Before the handshake is complete there is no stream to end in good order, so a close
        // counts as a failure.
        if (status == transport_status::closed) {
            why_ = "the client closed the connection during the TLS handshake";
            return transport_status::failed;
        }
        return status;
    }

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

    // Bytes already decrypted inside OpenSSL do not make the socket readable, so the event loop
    // would not report them. If a record of 16384 bytes is read with room for 4096, 12288 remain
    // here.
    bool holds_input() const override { return ssl_ && SSL_pending(ssl_) > 0; }

    void end_stream(int) override {
        // A close alert can be sent only after the handshake. SSL_shutdown is called once and the
        // client's own alert is not awaited.
        if (!ssl_ || !SSL_is_init_finished(ssl_)) return;
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }

    const char* why() const override { return why_.c_str(); }

private:
    // Must directly follow the failed call, before anything else touches the error queue or errno.
    // The two want results leave `why_` as it was.
    transport_status result_of(int r, const char* what) {
        int error = SSL_get_error(ssl_, r);
        switch (error) {
        case SSL_ERROR_WANT_READ: return transport_status::want_read;
        case SSL_ERROR_WANT_WRITE: return transport_status::want_write;
        case SSL_ERROR_ZERO_RETURN: return transport_status::closed;
        case SSL_ERROR_SYSCALL:
            if (errno == 0 || ERR_peek_error() == 0) {
                why_ = errno ? std::strerror(errno) : "the connection ended without a TLS close";
                ERR_clear_error();
                return errno ? transport_status::failed : transport_status::closed;
            }
            break;
        default: break;
        }
        // The handshake passes no `what` and gives the bare reason; a read gives "TLS read failed:
        // " and then the reason.
        why_ = what ? std::string(what) + ": " + openssl_error("no reason given") : openssl_error("no reason given");
        return transport_status::failed;
    }

    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    std::string why_;
};

}  // namespace

TlsServerContext::TlsServerContext() : state_(new state()) {}

TlsServerContext::~TlsServerContext() {
    // Drops only this object's reference: each SSL object holds its own, so connections past their
    // first handshake call keep working.
    if (state_->context) SSL_CTX_free(state_->context);
}

bool TlsServerContext::available() { return true; }

bool TlsServerContext::open(const char* certificate_file, const char* key_file, std::string& why) {
    why.clear();
    // A context already loaded is kept, and the files named in a repeated call are not looked at.
    if (state_->context) return true;
#if MODULETEST_TLS_DEFERRED_PROBE
    if (!TlsContext::library_started()) __real_OPENSSL_cpuid_setup();
#endif
    // Opened here only to report the system's own reason, such as a missing file, before OpenSSL
    // parses anything.
    for (const char* file : {certificate_file, key_file}) {
        FILE* f = std::fopen(file, "rb");
        if (!f) {
            why = std::string("\"") + file + "\" cannot be read: " + std::strerror(errno);
            return false;
        }
        std::fclose(f);
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        why = openssl_error("OpenSSL made no TLS context");
        return false;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The key is checked against the certificate, so both must be loaded first. The first step to
    // fail fills `why`, which then decides whether the context is kept.
    if (SSL_CTX_use_certificate_chain_file(context, certificate_file) != 1) {
        why = std::string("\"") + certificate_file + "\" holds no PEM certificate chain: " + openssl_error("no reason given");
    } else if (SSL_CTX_use_PrivateKey_file(context, key_file, SSL_FILETYPE_PEM) != 1) {
        why = std::string("\"") + key_file + "\" holds no PEM private key: " + openssl_error("no reason given");
    } else if (SSL_CTX_check_private_key(context) != 1) {
        why = std::string("the key of \"") + key_file + "\" does not belong to the certificate of \"" +
              certificate_file + "\"";
    }
    ERR_clear_error();
    if (!why.empty()) {
        SSL_CTX_free(context);
        return false;
    }
    // Stored only when complete, so after a failure open can be called again with other files.
    state_->context = context;
    return true;
}

// Call only after open has succeeded, since the transport needs the loaded context.
std::unique_ptr<SocketTransport> TlsServerContext::transport() {
    return std::unique_ptr<SocketTransport>(new TlsServerTransport(state_->context));
}

#else  // built without OpenSSL

// An empty type lets the header's unique_ptr member serve both builds.
struct TlsServerContext::state {};

TlsServerContext::TlsServerContext() : state_(new state()) {}
TlsServerContext::~TlsServerContext() = default;
bool TlsServerContext::available() { return false; }
bool TlsServerContext::open(const char*, const char*, std::string& why) {
    why = "TLS needs OpenSSL, and this moduletest was built without it (install libssl-dev and build again)";
    return false;
}
// There is no transport to give in this build, so a caller must go by available() or the result of
// open.
std::unique_ptr<SocketTransport> TlsServerContext::transport() { return nullptr; }

#endif
