// The FastCGI service double and the service factory: the expected Create
// call and the FcgiSocket event that starts one request.
#include "msg_store/doubles/fcgi.h"

#include "check/checked_call.h"
#include "check/step_event.h"
#include "msg_store/doubles/fcgi_socket.h"
#include "msg_store/doubles/store_services.h"

namespace {

const char* const factory_names[] = {"IFcgi"};
const vocabulary_attribute create_attributes[] = {
    {"ret", value_form::name, "the name of the new FastCGI service double", nullptr, true},
};
const vocabulary_element factory_calls[] = {
    {"Create", "the message store asks for its FastCGI service: the service double ret is created",
     listed(create_attributes)},
};
const object_vocabulary* const factory_creates[] = {&Fcgi::declaration};

const vocabulary_attribute request_attributes[] = {
    {"ret", value_form::name, "the name of the new request double", nullptr, true},
};
const vocabulary_element fcgi_events[] = {
    {"FcgiSocket", "a request arrives: the request double ret is created and handed to the store, which replies at once",
     listed(request_attributes)},
};
const object_vocabulary* const fcgi_creates[] = {&FcgiSocket::declaration};

}  // namespace

const object_vocabulary Fcgi::factory = {
    "IFcgi", "FastCGI factory", listed(factory_names), nullptr,
    "the factory of the FastCGI service (no object: it takes its expected call under this name)", {},
    listed(factory_calls), listed(factory_creates), true};

const object_vocabulary Fcgi::declaration = {
    "Fcgi", "FastCGI service", {}, "the ret of its Create step",
    "the FastCGI service of the message store: a request arriving is an exe step", listed(fcgi_events), {},
    listed(fcgi_creates)};

IFcgi* IFcgi::Create(IIoMux*, UFcgi* user) {
    checked_call call("IFcgi", Fcgi::factory, "Create");
    call.result("ret");
    call.verify();
    const char* name = call.name_for("ret", "service");
    if (store_service_source* source = store_service_source::of_start) return source->create_fcgi(name, user);
    return new Fcgi(name, user);
}

Fcgi::Fcgi(const char* service_name, UFcgi* user) : test_object(service_name), user_(user) {}

void Fcgi::execute(uint16_t step) {
    step_event event(*this, step);
    if (!event.is("FcgiSocket")) return;
    // The request is created, and its name read, before the user runs: the
    // reply consumes the following steps. The request belongs to this
    // service and lives to the end of the process.
    FcgiSocket* request = new FcgiSocket(event.name_for("ret", "request"));
    user_->FcgiRequest(request);
}
