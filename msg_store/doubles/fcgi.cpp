// The FastCGI service double and the service factory: the expected Create
// call and the FcgiSocket event that starts one request.
#include "msg_store/doubles/fcgi.h"

#include "check/checked_call.h"
#include "msg_store/doubles/fcgi_socket.h"

IFcgi* IFcgi::Create(IIoMux* iomux, UFcgi* user) {
    checked_call call("IFcgi", "Create");
    call.result("ret");
    call.verify();
    return new Fcgi(call.name_for("ret", "service"), iomux, user);
}

Fcgi::Fcgi(const char* service_name, IIoMux* iomux, UFcgi* user)
    : test_object(service_name), iomux_(iomux), user_(user) {
    (void)iomux_;
}

void Fcgi::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (!has_tag(event, "FcgiSocket")) return;
    // The request is created, and its name read, before the user runs: the
    // reply consumes the following steps. The request belongs to this
    // service and lives to the end of the process.
    FcgiSocket* request = new FcgiSocket(event_name_for(event, name, "ret", "request"));
    user_->FcgiRequest(request);
}
