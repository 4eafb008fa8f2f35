// LiveFcgi: the store's FastCGI service in a live run, under the name of its
// Create step. It owns the real responder (when -fcgi names where it listens)
// and is its user: every request the real responder completes is kept,
// unanswered, until the script's FcgiSocket step takes the oldest one under
// the step's name and hands it to the store as a LiveFcgiSocket.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/fcgi.h"
#include "interfaces/fcgi_socket.h"
#include "live/store_live_context.h"
#include "server_platform/posix_fcgi.h"

class LiveFcgi final : public IFcgi, public test_object, private UFcgi {
public:
    LiveFcgi(const char* service_name, UFcgi* user, store_live_context& platform);

    void execute(uint16_t step) override;
    const object_vocabulary& vocabulary() const override;

private:
    void FcgiRequest(IFcgiSocket* request) override;

    UFcgi* user_;
    store_live_context& platform_;
    std::unique_ptr<PosixFcgi> real_;
    std::deque<IFcgiSocket*> requests_;  // the responder's, not yet taken by the script
    int request_count_ = 0;
};
