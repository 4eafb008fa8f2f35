// Name lookup: the service and the callback interface of its user.
#pragma once

class UDns {
public:
    // ipaddress: the resolved address text, or null when the lookup failed.
    // The receiver copies the text during the call.
    virtual void DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) = 0;
};

class IDns {
public:
    virtual ~IDns() = default;
    // Starts resolving `host`; the result comes later through user.
    virtual bool GetHostByName(const char* host, UDns* user) = 0;
};
