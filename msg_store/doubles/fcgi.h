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
#include "interfaces/iomux.h"

// The calls of the factory, which takes them under the name "IFcgi" without
// being an object.
extern const object_vocabulary fcgi_factory;

class Fcgi : public IFcgi, public test_object {
public:
    Fcgi(const char* service_name, IIoMux* iomux, UFcgi* user);

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    IIoMux* iomux_;  // kept as the module gave it; the double never uses it
    UFcgi* user_;
};
