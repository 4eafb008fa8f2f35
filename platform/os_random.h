// Random numbers from the operating system (getrandom, else /dev/urandom),
// for the WebSocket key and the masking keys of a live run.
#pragma once

#include <cstdint>

// False only when the system gives no random bytes at all.
bool os_random(uint32_t& value);
