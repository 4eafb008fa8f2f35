// test_tally: the built-in driver of the Tally module.
// <exe obj="test_tally"><start limit="10"/></exe> creates the display double
// "TallyDisplay" and a tally with that limit; <exe obj="test_tally"><Add
// amount="3"/></exe> adds to it. Other events, or Add before start, do nothing.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"

class Tally;

class test_tally : public test_object {
public:
    test_tally() : test_object("test_tally") {}

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    // Created by start and kept to the end of the process, like its display.
    Tally* tally_ = nullptr;
};
