// FcgiSocket: the double of the channel of one FastCGI request, created by the
// service double under the name that its FcgiSocket event gives. Every text
// that the module puts into the response, and the end of the response, is
// matched against `chk` steps addressed to the request. The module never
// deletes a request, so a request keeps its name for the rest of the run.
#pragma once

#include "check/test_double.h"
#include "interfaces/fcgi_socket.h"

MODULETEST_OPERATIONS(FcgiSocket, PutS, Finish);

class FcgiSocket : public test_double<FcgiSocket, IFcgiSocket> {
public:
    // Only leaves the registry; no watch check. Steps addressed to a request do nothing.
    explicit FcgiSocket(const char* request_name) : test_double(request_name) {}

    static const object_vocabulary declaration;

    // PutS's text is one the module built: on a difference the call's and the
    // expected text are dumped before the call line, which shows the call's
    // text escaped.
    MODULETEST_CALL(PutS, "the store writes a text of its reply",
                    long_text("str", "must equal the text the store writes (write CR LF as &#xD;&#xA;)"));
    MODULETEST_CALL(Finish, "the store ends its reply");
};
