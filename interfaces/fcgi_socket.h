// The channel of one FastCGI request, through which a module writes its
// response. It belongs to the FastCGI service (fcgi.h).
#pragma once

class IFcgiSocket {
public:
    // Not called by any module: the channel belongs to the service.
    virtual ~IFcgiSocket() = default;
    // Appends the zero-terminated text to the response.
    virtual void PutS(const char* str) = 0;
    // The response is complete.
    virtual void Finish() = 0;
};
