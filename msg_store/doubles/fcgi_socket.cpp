// The request double: the checks of PutS and Finish. PutS's text is one the
// module built, so its call line shows it escaped (checked_call::long_text).
#include "msg_store/doubles/fcgi_socket.h"

#include "check/checked_call.h"

FcgiSocket::FcgiSocket(const char* request_name) : test_object(request_name) {}

void FcgiSocket::PutS(const char* str) {
    checked_call call(name, "PutS");
    call.long_text("str", str);
    call.verify();
}

void FcgiSocket::Finish() { checked_call(name, "Finish").verify(); }
