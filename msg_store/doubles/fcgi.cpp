// The FastCGI service double and the service factory: their vocabularies, the
// service the accepted Create step names and the request its FcgiSocket
// event starts.
#include "msg_store/doubles/fcgi.h"

#include "msg_store/doubles/fcgi_socket.h"
#include "msg_store/doubles/store_services.h"

namespace {
const char* const factory_names[] = {"IFcgi"};
const object_vocabulary* const factory_creates[] = {&Fcgi::declaration};
const object_vocabulary* const fcgi_creates[] = {&FcgiSocket::declaration};
}  // namespace

const object_vocabulary FcgiFactory::declaration = described<FcgiFactory>(
    {"IFcgi", "FastCGI factory", listed(factory_names), nullptr,
     "the factory of the FastCGI service (no object: it takes its expected call under this name)",
     listed(factory_creates), true});

const object_vocabulary Fcgi::declaration = described<Fcgi>(
    {"Fcgi", "FastCGI service", {}, "the ret of its Create step",
     "the FastCGI service of the message store: a request arriving is an exe step", listed(fcgi_creates)});

IFcgi* IFcgi::Create(IIoMux* iomux, UFcgi* user) { return FcgiFactory::Create(iomux, user); }

IFcgi* FcgiFactory::create(const char* name, IIoMux*, UFcgi* user) {
    if (store_service_source* source = store_service_source::of_start) return source->create_fcgi(name, user);
    return new Fcgi(name, user);
}

void Fcgi::request(const char* request_name) {
    // The request is created before the user runs: the reply consumes the
    // following steps. The request belongs to this service and lives to the
    // end of the process.
    user_->FcgiRequest(new FcgiSocket(request_name));
}
