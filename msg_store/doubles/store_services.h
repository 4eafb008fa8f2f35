// store_services: where the message store's driver and factories take the
// store's services from. A driver that is handed a source of services
// (test_msg_store::hand_services) takes the multiplexer of its `start` from
// there, and the two factories, once their Create step has been accepted as
// always, take the service that the step names from there too: a real
// platform, say. Without a source, `start` creates the multiplexer double
// and the factories the listener and FastCGI doubles. The store notices
// neither.
#pragma once

#include "interfaces/fcgi.h"
#include "interfaces/iomux.h"
#include "interfaces/websocket_listener.h"

class store_service_source {
public:
    // The multiplexer for one `start`; it lives to the end of the process.
    virtual IIoMux* create_iomux() = 0;
    // The service that the accepted Create step names `name`, for `user`.
    virtual IWebsocketListener* create_listener(const char* name, UWebsocketListener* user) = 0;
    virtual IFcgi* create_fcgi(const char* name, UFcgi* user) = 0;

    // The source of the driver's `start` under way, for the factories that
    // the store's constructor calls: set by the driver around that
    // construction; null outside it, and for the doubles.
    static store_service_source* of_start;

protected:
    ~store_service_source() = default;
};
