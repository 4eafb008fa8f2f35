// Fcgi: the double of the FastCGI application service that the message store
// obtains from IFcgi::Create. No FastCGI record exists anywhere: a request
// arriving is an `exe` step addressed to the service with the event
// FcgiSocket, which creates the request double named by the step and hands
// it to the service's user.
//
// The factory IFcgi::Create takes its expected call from a `chk` step
// addressed to "IFcgi" (no object of that name exists); without that step
// the run ends with "check missed".
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/fcgi.h"

class Fcgi : public IFcgi, public test_object {
public:
    // The multiplexer that IFcgi::Create is given is not needed: requests
    // arrive by exe steps, not on an event loop.
    Fcgi(const char* service_name, UFcgi* user);

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    // The calls of the factory (Create), which takes them under the
    // interface's name without being an object.
    static const object_vocabulary factory;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    UFcgi* user_;
};
