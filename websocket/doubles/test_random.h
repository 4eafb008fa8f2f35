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

#include "engine/test_object.h"
#include "engine/vocabulary.h"

class TestRandom : public test_object {
public:
    TestRandom();

    // Steps addressed to "IRandom" change nothing.
    void execute(uint16_t step) override;

    // Also the vocabulary of GetRandom's steps, which exist before any object.
    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }
};

// The source of GetRandom's values instead of the script (null: the script).
using random_source = uint32_t (*)();
void set_random_source(random_source source);
