// TestDns: the double of the name lookup, created by the client driver as
// "Dns". A lookup is split in two as with a real resolver: the request is
// matched against a GetHostByName step, and the answer reaches the requester
// only when an `exe` step with DnsGetHostByNameResult delivers it.
#pragma once

#include <cstdint>

#include "check/test_double.h"
#include "interfaces/dns.h"

MODULETEST_OPERATIONS(TestDns, GetHostByName);

class TestDns : public test_double<TestDns, IDns> {
public:
    explicit TestDns(const char* dns_name) : test_double(dns_name) {}
    // Expects <chk obj="test_watch"><_DNS/></chk>; nothing runs it during a run.
    ~TestDns() override;

    static const object_vocabulary declaration;

private:
    void remember(const char*, UDns* user) { user_ = user; }
    void deliver(const char* ipaddress, bool is_ipv6);

    // The last accepted requester; every later result goes to it.
    UDns* user_ = nullptr;

public:
    MODULETEST_CALL(GetHostByName, "the client asks for the address of a host",
                    text("host", "must equal the host the client looks up"), any, then(&TestDns::remember),
                    answer(true));

    static constexpr auto events = event_table(event(
        "DnsGetHostByNameResult",
        "delivers the result of the lookup to the last requester (before any request: Dns->user is NULL)",
        text("ipaddress", "the address found; absent or empty: the lookup failed"),
        flag("isIPv6", "whether the address is an IPv6 address"), &TestDns::deliver));
};
