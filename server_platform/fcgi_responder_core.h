// fcgi_responder_core: what the FastCGI responder and its connections
// share. A connection holds it as long as it lives, so it may outlive the
// responder.
#pragma once

#include <cstdint>
#include <set>

#include "interfaces/fcgi.h"
#include "platform/posix_iomux.h"
#include "server_platform/posix_fcgi.h"

class PosixFcgiConn;

struct fcgi_responder_core {
    fcgi_responder_core(PosixIoMux& event_loop, UFcgi* responder_user, const fcgi_options& responder_options)
        : loop(event_loop), user(responder_user), options(responder_options) {}

    PosixIoMux& loop;
    UFcgi* user;  // null once the responder is gone
    fcgi_options options;
    std::set<PosixFcgiConn*> connections;  // owned here
    uint8_t scratch[65536];  // one connection reads at a time
};
