// PosixFcgi: the real FastCGI responder (IFcgi) on the platform's event
// loop. It listens on a Unix socket or a TCP address (listen_address.h),
// accepts the web server's connections up to a limit, and gives each to a
// PosixFcgiConn, which reads the records of its requests. Every complete
// request (its begin record, its parameters and its standard input, both
// ended) is handed to the user by FcgiRequest, from the event loop, on a
// PosixFcgiSocket through which the user writes the response.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/fcgi.h"
#include "platform/posix_iomux.h"

struct fcgi_responder_core;

struct fcgi_options {
    std::string address;             // "unix:PATH", a PATH with a slash, "IPv4:PORT" or "[IPv6]:PORT"
    uint32_t max_connections = 1024;  // from the web server, open at once
    uint32_t max_requests = 64;      // at once on one connection
};

class PosixFcgi final : public IFcgi, private IoWatcher {
public:
    PosixFcgi(PosixIoMux& loop, UFcgi* user, const fcgi_options& options);
    PosixFcgi(const PosixFcgi&) = delete;
    PosixFcgi& operator=(const PosixFcgi&) = delete;
    // IFcgi has no virtual destructor: a PosixFcgi is deleted as itself.
    ~PosixFcgi();

    // Opens the listening socket. False with the reason in `why`.
    bool open(std::string& why);
    // Where it listens ("unix:PATH", or the address with its real port).
    const std::string& address() const { return address_; }
    uint32_t connections() const;

private:
    void IoReady(int fd, io_readiness readiness) override;
    void pause_accepting();

    std::shared_ptr<fcgi_responder_core> core_;
    int fd_ = -1;
    std::string address_;
    uint64_t pause_timer_ = 0;
};
