// The lookup double: the check of GetHostByName and the delivery of the
// lookup result. An empty or absent `ipaddress` is delivered as no address,
// which the client takes for a failed lookup.
#include "doubles/test_dns.h"

#include <string>

#include "check/checked_call.h"
#include "engine/check.h"
#include "engine/test.h"

TestDns::TestDns(const char* dns_name) : test_object(dns_name), user_(nullptr) {}

TestDns::~TestDns() { watch_check("_DNS"); }

bool TestDns::GetHostByName(const char* host, UDns* user) {
    checked_call call(name, "GetHostByName");
    call.text("host", host);
    call.verify();
    user_ = user;
    return true;
}

void TestDns::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (!has_tag(event, "DnsGetHostByNameResult")) return;
    if (user_ == nullptr) global_engine->fail("Dns->user is NULL");
    xml_io& doc = global_engine->document();
    const char* ipaddress = doc.attribute(event, "ipaddress");
    bool is_ipv6 = doc.attribute_flag(event, "isIPv6");
    // The step's text lives only until the next next_check, which the client
    // reaches during the call; the client gets a copy that outlives it.
    bool resolved = ipaddress != nullptr && ipaddress[0] != '\0';
    std::string address = resolved ? ipaddress : "";
    user_->DnsGetHostByNameResult(resolved ? address.c_str() : nullptr, is_ipv6);
}
