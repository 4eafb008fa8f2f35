// The lookup double: its vocabulary and the delivery of the lookup result.
// An empty or absent `ipaddress` is delivered as no address, which the
// client takes for a failed lookup.
#include "websocket/doubles/test_dns.h"

#include "engine/test.h"
#include "engine/test_watch.h"

namespace {
const char* const dns_names[] = {"Dns"};
}

const object_vocabulary TestDns::declaration = described<TestDns>(
    {"TestDns", "name lookup", listed(dns_names), nullptr,
     "the name lookup: a request is checked, its answer delivered by an exe step"});

TestDns::~TestDns() { watch_check("_DNS"); }

void TestDns::deliver(const char* ipaddress, bool is_ipv6) {
    if (user_ == nullptr) global_engine->fail("Dns->user is NULL");
    bool resolved = ipaddress != nullptr && ipaddress[0] != '\0';
    user_->DnsGetHostByNameResult(resolved ? ipaddress : nullptr, is_ipv6);
}
