// FastCGI: the application service, the channel of one request and the
// callback interface of the service's user.
#pragma once

class IIoMux;

class IFcgiSocket {
public:
    // Not called by any module: the channel belongs to the service.
    virtual ~IFcgiSocket() = default;
    // Appends the zero-terminated text to the response.
    virtual void PutS(const char* str) = 0;
    // The response is complete.
    virtual void Finish() = 0;
};

class UFcgi {
public:
    // A request: the receiver writes the whole response and Finish()es it during the call.
    virtual void FcgiRequest(IFcgiSocket* request) = 0;
};

// The service has no operation of its own; a module only keeps it.
class IFcgi {
public:
    static IFcgi* Create(IIoMux* iomux, UFcgi* user);
};
