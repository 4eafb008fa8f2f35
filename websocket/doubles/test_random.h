// TestRandom: the built-in object "IRandom" that stands for the random-number
// source. GetRandom (interfaces/random.h) is a plain function, not an
// operation of this class: each call takes its value from the next `chk` step
// addressed to "IRandom", so a script fixes the WebSocket key and the masking
// keys that the client uses. It is a built-in object of the websocket module
// (websocket/CMakeLists.txt), held by the program from before main.
// The client driver, when handed other services, hands GetRandom their
// source of random numbers (client_services.h).
#pragma once

#include <cstdint>

#include "check/test_double.h"

MODULETEST_OPERATIONS(TestRandom, GetRandom);

class TestRandom : public test_double<TestRandom> {
public:
    // Steps addressed to "IRandom" change nothing.
    TestRandom() : test_double("IRandom") {}

    // Also the vocabulary of GetRandom's steps, which exist before any object.
    static const object_vocabulary declaration;

    // It has no arguments to compare, so a request can only miss.
    MODULETEST_FUNCTION(GetRandom, uint32_t(),
                        "the client draws a random number: four for the key of each opening handshake, one for "
                        "every frame it masks",
                        returns(number("ret", "the value, as an unsigned 32-bit number (0 when absent, the largest "
                                              "value beyond 32 bits; -1 is the largest value too)")));
};

// The source of GetRandom's values instead of the script (null: the script).
using random_source = uint32_t (*)();
void set_random_source(random_source source);
