// The lookup double: the check of GetHostByName and the delivery of the
// lookup result. An empty or absent `ipaddress` is delivered as no address,
// which the client takes for a failed lookup.
#include "websocket/doubles/test_dns.h"

#include <string>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"
#include "engine/test_watch.h"

namespace {

const char* const dns_names[] = {"Dns"};

const vocabulary_attribute lookup_attributes[] = {
    {"host", value_form::text, "must equal the host the client looks up"},
};
const vocabulary_attribute result_attributes[] = {
    {"ipaddress", value_form::text, "the address found; absent or empty: the lookup failed"},
    {"isIPv6", value_form::boolean, "whether the address is an IPv6 address"},
};

const vocabulary_element dns_calls[] = {
    {"GetHostByName", "the client asks for the address of a host", listed(lookup_attributes)},
};
const vocabulary_element dns_events[] = {
    {"DnsGetHostByNameResult",
     "delivers the result of the lookup to the last requester (before any request: Dns->user is NULL)",
     listed(result_attributes)},
};

}  // namespace

const object_vocabulary TestDns::declaration = {
    "TestDns", "name lookup", listed(dns_names), nullptr,
    "the name lookup: a request is checked, its answer delivered by an exe step", listed(dns_events),
    listed(dns_calls)};

TestDns::TestDns(const char* dns_name) : test_object(dns_name), user_(nullptr) {}

TestDns::~TestDns() { watch_check("_DNS"); }

bool TestDns::GetHostByName(const char* host, UDns* user) {
    checked_call call(*this, "GetHostByName");
    call.text("host", host);
    call.verify();
    user_ = user;
    return true;
}

void TestDns::execute(uint16_t step) {
    step_event event(*this, step);
    if (!event.is("DnsGetHostByNameResult")) return;
    if (user_ == nullptr) global_engine->fail("Dns->user is NULL");
    const char* ipaddress = event.text("ipaddress");
    bool is_ipv6 = event.flag("isIPv6");
    // The step's text lives only until the next next_check, which the client
    // reaches during the call; the client gets a copy that outlives it.
    bool resolved = ipaddress != nullptr && ipaddress[0] != '\0';
    std::string address = resolved ? ipaddress : "";
    user_->DnsGetHostByNameResult(resolved ? address.c_str() : nullptr, is_ipv6);
}
