// test_tally: the built-in driver of the Tally module.
// <exe obj="test_tally"><start limit="10"/></exe> creates the display double
// "TallyDisplay" and a tally with that limit; <exe obj="test_tally"><Add
// amount="3"/></exe> adds to it. Other events, or Add before start, do nothing.
#pragma once

#include <cstdint>

#include "check/test_double.h"

class Tally;

class test_tally : public test_double<test_tally> {
public:
    test_tally() : test_double("test_tally") {}

    static const object_vocabulary declaration;

private:
    void start(uint32_t limit);
    void add(uint32_t amount);

    // Created by start and kept to the end of the process, like its display.
    Tally* tally_ = nullptr;

public:
    static constexpr auto events = event_table(
        event("start", "creates the display double TallyDisplay and a tally with the limit",
              number("limit", "the total at which the tally says so on standard output"), &test_tally::start),
        event("Add", "adds the amount (before start: nothing)",
              number("amount", "what to add; 0 is a contract violation of the tally"), &test_tally::add));
};
