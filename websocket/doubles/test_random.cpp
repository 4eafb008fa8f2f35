// The random double: the "IRandom" object and GetRandom, which answers every
// request with the `ret` of the next GetRandom step. It has no arguments to
// compare, so a request can only miss. Another source, when one is set,
// gives the values instead.
#include "websocket/doubles/test_random.h"

#include "check/checked_call.h"
#include "interfaces/random.h"

static const char random_name[] = "IRandom";

namespace {

const char* const random_names[] = {random_name};

const vocabulary_attribute random_attributes[] = {
    {"ret", value_form::integer,
     "the value, as an unsigned 32-bit number (0 when absent, the largest value beyond 32 bits; -1 is the largest "
     "value too)"},
};
const vocabulary_element random_calls[] = {
    {"GetRandom", "the client draws a random number: four for the key of each opening handshake, one for every "
                  "frame it masks",
     listed(random_attributes)},
};

}  // namespace

const object_vocabulary TestRandom::declaration = {
    "TestRandom", "random-number double", listed(random_names), nullptr,
    "the random numbers: each one the client draws is the ret of the next GetRandom step", {},
    listed(random_calls)};

TestRandom::TestRandom() : test_object(random_name) {}

void TestRandom::execute(uint16_t step) { (void)step; }

namespace {
random_source installed_source = nullptr;
}

void set_random_source(random_source source) { installed_source = source; }

uint32_t GetRandom() {
    if (installed_source) return installed_source();
    checked_call call(random_name, TestRandom::declaration, "GetRandom");
    call.result("ret");
    call.verify();
    return call.unsigned_result("ret");
}
