// The FastCGI application service and the callback interface of its user.
// The service has no operation of its own; a module only keeps it.
#pragma once

class IFcgiSocket;
class IIoMux;

class UFcgi {
public:
    // A request: the receiver writes the whole response and Finish()es it during the call.
    virtual void FcgiRequest(IFcgiSocket* request) = 0;
};

class IFcgi {
public:
    static IFcgi* Create(IIoMux* iomux, UFcgi* user);
};
