// Listening addresses: their text, the socket bound to one, and the removal
// of Unix socket files when the process ends.
#include "server_platform/listen_address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The Unix socket files this process made, removed at its end.
std::vector<std::string>& socket_files() {
    // The vector is allocated once and never freed, so no static destructor can take it away
    // before remove_socket_files() walks it during exit.
    static std::vector<std::string>* files = new std::vector<std::string>();
    return *files;
}

// Runs through atexit, so on a normal exit. A process killed by a signal leaves its files behind,
// and the next open_listening_socket() on the same path finds them stale.
void remove_socket_files() {
    for (const std::string& file : socket_files()) unlink(file.c_str());
}

// Accepts one to five decimal digits, with no sign or space. "00080" gives 80, a sixth character
// is refused before it is added, and "65536" passes the loop but fails the range check. `port` is
// written only on success.
bool parse_port(const char* text, uint16_t& port) {
    if (!*text) return false;
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 5) return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

// `into` is reset first and may be partly filled when the answer is false, so use it only after
// true. A null text is read as an empty one, which fails as a port.
bool parse_listen_address(const char* text, listen_address& into, std::string& why) {
    into = listen_address();
    std::string value = text ? text : "";
    // A slash marks a path unless the text opens with a bracket, which goes on to the IPv6 branch.
    // "/run/a.sock" and "unix:a.sock" are both paths; "a.sock" alone is taken for a port and
    // refused.
    if (value.compare(0, 5, "unix:") == 0 || (value.find('/') != std::string::npos && value[0] != '[')) {
        std::string path = value.compare(0, 5, "unix:") == 0 ? value.substr(5) : value;
        sockaddr_un probe;
        if (path.empty()) {
            why = "unix: names no file";
            return false;
        }
        // The path must leave room for its terminating null, because open_listening_socket()
        // copies size + 1 bytes into sun_path without checking again.
        if (path.size() >= sizeof probe.sun_path) {
            why = "the socket file's path is longer than " + std::to_string(sizeof probe.sun_path - 1) + " bytes";
            return false;
        }
        into.unix_socket = true;
        into.path = path;
        return true;
    }
    std::string host = "127.0.0.1", port_text = value;
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080" in spite
    // of the colons in the address. Without a colon, "8080" keeps the loopback host.
    size_t colon = value.rfind(':');
    if (colon != std::string::npos) {
        host = value.substr(0, colon);
        port_text = value.substr(colon + 1);
    }
    uint16_t port = 0;
    if (!parse_port(port_text.c_str(), port)) {
        why = "\"" + value + "\" is not PORT, IPv4:PORT, [IPv6]:PORT or unix:PATH (a port is 0 to 65535)";
        return false;
    }
    if (!host.empty() && host[0] == '[') {
        if (host.size() < 3 || host.back() != ']') {
            why = "\"" + value + "\": an IPv6 address goes in brackets, [::1]:PORT";
            return false;
        }
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&into.address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1) {
            why = "\"" + host + "\" is not a numeric IPv6 address";
            return false;
        }
        into.length = sizeof *a;
        return true;
    }
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&into.address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    // inet_pton takes numeric addresses only, so a host name such as "localhost" is refused, as is
    // the empty host of ":8080".
    if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
        why = "\"" + host + "\" is not a numeric IPv4 address (an IPv6 address goes in brackets)";
        return false;
    }
    into.length = sizeof *a;
    return true;
}

int open_listening_socket(const listen_address& where, int backlog, std::string& why) {
    if (where.unix_socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, where.path.c_str(), where.path.size() + 1);
        struct stat status;
        // lstat looks at the link itself, so a symbolic link at this path is refused as not a
        // socket, even if it leads to one.
        if (lstat(where.path.c_str(), &status) == 0) {
            if (!S_ISSOCK(status.st_mode)) {
                why = "\"" + where.path + "\" exists and is not a socket";
                return -1;
            }
            // A socket file that something still listens on is not ours to take.
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool alive = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (probe >= 0) close(probe);
            if (alive) {
                why = "\"" + where.path + "\" is the socket of a server that is running";
                return -1;
            }
            // bind fails with EADDRINUSE while the file exists, so a stale one has to go first.
            unlink(where.path.c_str());
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            return -1;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
            why = "\"" + where.path + "\": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        // The exit handler is registered once, however many Unix sockets are opened; the list then
        // grows by one path for each success.
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(remove_socket_files); });
        socket_files().push_back(where.path);
        return fd;
    }
    int family = where.address.ss_family;
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a restarted server bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps the IPv6 socket from taking IPv4 too, so that an IPv4 socket can listen on the same
    // port beside it.
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where.address), where.length) != 0 || listen(fd, backlog) != 0) {
        why = socket_address_text(reinterpret_cast<const sockaddr*>(&where.address), where.length) + ": " +
              std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

std::string socket_address_text(const sockaddr* address, socklen_t length) {
    char host[INET6_ADDRSTRLEN] = "?";
    char text[INET6_ADDRSTRLEN + 16];
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        std::snprintf(text, sizeof text, "%s:%u", host, static_cast<unsigned>(ntohs(a->sin_port)));
        return text;
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        std::snprintf(text, sizeof text, "[%s]:%u", host, static_cast<unsigned>(ntohs(a->sin6_port)));
        return text;
    }
    if (address->sa_family == AF_UNIX) return "unix peer";
    return "an address of family " + std::to_string(address->sa_family);
}

std::string listening_address_text(int fd, const listen_address& where) {
    if (where.unix_socket) return "unix:" + where.path;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks the port, and getsockname tells which; if it fails, the address
    // is given as configured, port 0 included.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return socket_address_text(reinterpret_cast<const sockaddr*>(&where.address), where.length);
    return socket_address_text(reinterpret_cast<const sockaddr*>(&bound), length);
}

// 0 means the limit could not be read. The soft limit is never lowered, and stays as it was if
// setrlimit fails.
unsigned long raise_descriptor_limit(unsigned long wanted) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < wanted && limit.rlim_cur != RLIM_INFINITY) {
        rlimit raised = limit;
        // With a soft limit of 1024 and 65536 wanted, a hard limit of 4096 gives 4096 and one of
        // 1048576 gives 65536.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<unsigned long>(limit.rlim_cur);
}
