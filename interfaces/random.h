// The random-number source: a plain function, not an interface object. The
// WebSocket client calls it four times per opening handshake (the key) and
// once per frame it masks.
#pragma once

#include <cstdint>

uint32_t GetRandom();
