// LiveFcgiSocket: one FastCGI request in a live run, under the name of the
// FcgiSocket step that took it. PutS and Finish are checked against the
// script as the double's are, then carried out on the real request, whose
// response goes to the web server on Finish.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/fcgi_socket.h"
#include "live/store_live_context.h"

class LiveFcgiSocket final : public IFcgiSocket, public test_object {
public:
    LiveFcgiSocket(const char* request_name, store_live_context& platform, IFcgiSocket* real);

    void PutS(const char* str) override;
    void Finish() override;
    // Steps addressed to a request do nothing, as the double's.
    void execute(uint16_t) override {}
    const object_vocabulary& vocabulary() const override;

private:
    store_live_context& platform_;
    IFcgiSocket* real_;  // the responder's
};
