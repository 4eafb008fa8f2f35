// The operating system's random source.
#include "platform/os_random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

// Fills the value from getrandom and turns to /dev/urandom when that call fails or returns too few
// bytes; true means the whole value was written.
bool os_random(uint32_t& value) {
    for (;;) {
        ssize_t n = getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return true;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
    while (got < sizeof value) {
        ssize_t n = read(fd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A short read only advances got, so the next read fills the remaining bytes.
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == sizeof value;
}
