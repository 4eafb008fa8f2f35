// Fcgi: the double of the FastCGI application service that the message store
// obtains from IFcgi::Create. No FastCGI record exists anywhere: a request
// arriving is an `exe` step addressed to the service with the event
// FcgiSocket, which creates the request double named by the step and hands
// it to the service's user.
//
// FcgiFactory: the factory IFcgi::Create, which takes its expected call from
// a `chk` step addressed to "IFcgi" (no object of that name exists); without
// that step the run ends with "check missed".
#pragma once

#include "check/test_double.h"
#include "interfaces/fcgi.h"
#include "interfaces/iomux.h"

MODULETEST_OPERATIONS(FcgiFactory, Create);

class FcgiFactory : public factory_double<FcgiFactory> {
public:
    static const object_vocabulary declaration;
    // The service the accepted step names, for `user`: the double, or the
    // one of the services the driver was handed.
    static IFcgi* create(const char* name, IIoMux*, UFcgi* user);

    MODULETEST_FUNCTION(Create, IFcgi*(IIoMux*, UFcgi*),
                        "the message store asks for its FastCGI service: the service double ret is created", any, any,
                        returns(object_name("ret", "the name of the new FastCGI service double").needed_for("service")),
                        then(&FcgiFactory::create));
};

class Fcgi : public test_double<Fcgi, IFcgi> {
public:
    // The multiplexer that IFcgi::Create is given is not needed: requests
    // arrive by exe steps, not on an event loop.
    Fcgi(const char* service_name, UFcgi* user) : test_double(service_name), user_(user) {}

    static const object_vocabulary declaration;
    // The calls of the factory (Create), which takes them under the
    // interface's name without being an object.
    static constexpr const object_vocabulary& factory = FcgiFactory::declaration;

private:
    void request(const char* request_name);

    UFcgi* user_;

public:
    static constexpr auto events = event_table(event(
        "FcgiSocket",
        "a request arrives: the request double ret is created and handed to the store, which replies at once",
        object_name("ret", "the name of the new request double").needed_for("request"), &Fcgi::request));
};
