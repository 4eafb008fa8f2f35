// FcgiSocket: the double of the channel of one FastCGI request, created by the
// service double under the name that its FcgiSocket event gives. Every text
// that the module puts into the response, and the end of the response, is
// matched against `chk` steps addressed to the request. The module never
// deletes a request, so a request keeps its name for the rest of the run.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/fcgi_socket.h"

class FcgiSocket : public IFcgiSocket, public test_object {
public:
    explicit FcgiSocket(const char* request_name);
    // Only leaves the registry; no watch check.
    ~FcgiSocket() override = default;

    // Matched with the step's text attribute `str`; on a difference the
    // call's and the expected text are dumped before the call line, which
    // shows the call's text escaped.
    void PutS(const char* str) override;
    void Finish() override;

    // Steps addressed to a request do nothing.
    void execute(uint16_t) override {}

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }
};
