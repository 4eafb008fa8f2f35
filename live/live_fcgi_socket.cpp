// A FastCGI request in a live run: PutS and Finish checked, then carried out.
#include "live/live_fcgi_socket.h"

#include "check/checked_call.h"
#include "live/session_taps.h"
#include "msg_store/doubles/fcgi_socket.h"

// Keeps real without taking ownership, so it must stay valid until the last PutS or Finish.
LiveFcgiSocket::LiveFcgiSocket(const char* request_name, store_live_context& platform, IFcgiSocket* real)
    : test_object(request_name), platform_(platform), real_(real) {}

const object_vocabulary& LiveFcgiSocket::vocabulary() const { return FcgiSocket::declaration; }

void LiveFcgiSocket::PutS(const char* str) {
    {
        // The block destroys the checked_call before the step is recorded and the text goes to the
        // real request.
        checked_call call(*this, "PutS");
        call.long_text("str", str);
        call.verify();
    }
    session_step recorded = declared_step(true, name, FcgiSocket::declaration, "PutS");
    // A null str is recorded as empty text, just like "".
    add_attribute(recorded, "str", str ? str : "");
    platform_.record(recorded);
    real_->PutS(str);
}

void LiveFcgiSocket::Finish() {
    // This temporary dies at the semicolon, so no block is needed here.
    checked_call(*this, "Finish").verify();
    platform_.record(declared_step(true, name, FcgiSocket::declaration, "Finish"));
    real_->Finish();
}
