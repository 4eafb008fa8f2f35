// listen_address: where a server of the real platform listens, as the
// command line writes it, and the listening socket itself. A TCP address is
// "PORT" (on the loopback address 127.0.0.1), "IPv4:PORT" or "[IPv6]:PORT"
// (an IPv6 socket takes only IPv6); port 0 lets the system choose. A Unix
// socket is "unix:PATH", or any PATH with a slash in it; a stale socket file
// (one nothing listens on any more) is replaced, any other file is refused,
// and the file is removed again when the process ends.
#pragma once

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

struct listen_address {
    bool unix_socket = false;
    std::string path;  // a Unix socket's file
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Reads `text`. False with the reason in `why`.
bool parse_listen_address(const char* text, listen_address& into, std::string& why);

// A non-blocking listening socket bound to `where`, or -1 with the reason in
// `why`. `backlog` is the queue of connections not yet accepted.
int open_listening_socket(const listen_address& where, int backlog, std::string& why);

// "a.b.c.d:port", "[v6]:port" or "unix:PATH" for an address.
std::string socket_address_text(const sockaddr* address, socklen_t length);
// The address a listening socket really has (its port once the system chose one).
std::string listening_address_text(int fd, const listen_address& where);

// Raises the process's limit of open descriptors towards `wanted` (as far as
// the hard limit allows); returns the limit now in force.
unsigned long raise_descriptor_limit(unsigned long wanted);
