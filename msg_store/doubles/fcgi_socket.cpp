// The request double: the checks of PutS and Finish. PutS's text is one the
// module built, so its call line shows it escaped (checked_call::long_text).
#include "msg_store/doubles/fcgi_socket.h"

#include "check/checked_call.h"

namespace {

const vocabulary_attribute puts_attributes[] = {
    {"str", value_form::text, "must equal the text the store writes (write CR LF as &#xD;&#xA;)"},
};
const vocabulary_element request_calls[] = {
    {"PutS", "the store writes a text of its reply", listed(puts_attributes)},
    {"Finish", "the store ends its reply"},
};

}  // namespace

const object_vocabulary FcgiSocket::declaration = {
    "FcgiSocket", "request", {}, "the ret of its FcgiSocket event",
    "one FastCGI request: the store's reply is checked, three PutS and a Finish", {}, listed(request_calls)};

FcgiSocket::FcgiSocket(const char* request_name) : test_object(request_name) {}

void FcgiSocket::PutS(const char* str) {
    checked_call call(*this, "PutS");
    call.long_text("str", str);
    call.verify();
}

void FcgiSocket::Finish() { checked_call(*this, "Finish").verify(); }
