// The FastCGI service double and the service factory: the expected Create
// call and the FcgiSocket event that starts one request.
#include "msg_store/doubles/fcgi.h"

#include "check/checked_call.h"
#include "engine/bounded.h"
#include "engine/test.h"
#include "msg_store/doubles/fcgi_socket.h"

IFcgi* IFcgi::Create(IIoMux* iomux, UFcgi* user) {
    checked_call call("IFcgi", "Create");
    call.result("ret");
    call.verify();
    const char* service_name = call.attribute("ret");
    // An object without a name could never be reached by a step: refuse it.
    if (!service_name) global_engine->fail("Create for IFcgi without ret: the service needs a name");
    return new Fcgi(service_name, iomux, user);
}

Fcgi::Fcgi(const char* service_name, IIoMux* iomux, UFcgi* user)
    : test_object(service_name), iomux_(iomux), user_(user) {
    (void)iomux_;
}

void Fcgi::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (!has_tag(event, "FcgiSocket")) return;
    const char* request_name = global_engine->document().attribute(event, "ret");
    if (!request_name) {
        char cause[128];
        format_into(cause, sizeof cause, "FcgiSocket on %s without ret: the request needs a name", name);
        global_engine->fail(cause);
    }
    // The request is created, and its name read, before the user runs: the
    // reply consumes the following steps. The request belongs to this
    // service and lives to the end of the process.
    FcgiSocket* request = new FcgiSocket(request_name);
    user_->FcgiRequest(request);
}
