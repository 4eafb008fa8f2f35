// TestDns: the double of the name lookup, created by the client driver as
// "Dns". A lookup is split in two as with a real resolver: the request is
// matched against a GetHostByName step, and the answer reaches the requester
// only when an `exe` step with DnsGetHostByNameResult delivers it.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/dns.h"

class TestDns : public IDns, public test_object {
public:
    explicit TestDns(const char* dns_name);
    // Expects <chk obj="test_watch"><_DNS/></chk>; nothing runs it during a run.
    ~TestDns() override;

    bool GetHostByName(const char* host, UDns* user) override;

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    // The last accepted requester; every later result goes to it.
    UDns* user_;
};
