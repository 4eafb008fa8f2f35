// The display that Tally shows its totals on: the one service of the module,
// and so its one double. An interface that only this module uses stays in the
// module's folder; one that several modules share belongs in interfaces/.
#pragma once

#include <cstdint>

class ITallyDisplay {
public:
    virtual ~ITallyDisplay() = default;
    // `caption` is the module's text for the total; the display copies it.
    virtual void Show(uint32_t total, const char* caption) = 0;
};
