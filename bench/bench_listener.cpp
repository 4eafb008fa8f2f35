// bench_listener: messages a second through the WebSocket listener of the
// real platform (bench_ws_server, ws_server.cpp) beside the `websockets`
// server of python3-websockets (ws_peer.py) and the `ws` server from npm
// (ws_peer.js), in paired rounds (paired.h).
//
// Every server runs as a process of its own pinned to one processor
// (BENCH_SERVER_CPU, default 2), so each is measured on one core; the load
// comes from this process, a thread per group of connections on other
// processors. A turn opens the connections (their opening handshakes are not
// timed), then every connection writes its share of masked binary messages
// as fast as the server takes them, and the turn ends when the server says
// that the last of them has reached its code; then the connections are
// closed. The pairs: 1, 10 and 1,000 connections, 16-byte and 64 KiB
// messages, our listener against each peer.
//
// After the pairs: 1,000 connections x 100 messages, each numbered on its
// connection, which every server checks (nothing lost, nothing out of
// order); and the memory of each server per idle connection: its resident
// memory with 1,000 open idle connections, less that with none, over 1,000.
//
// BENCH_PYTHON, BENCH_PYTHONPATH and BENCH_NODE, BENCH_NODE_PATH say how
// the peers run (bench/run.sh sets them to the peers at their best).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "paired.h"

namespace {

// Measures WebSocket servers from outside by driving them as child processes over two pipes:
// commands go to a server's standard input, and its "ready", "ok" and "done" lines come back. A
// turn opens its connections, announces the expected total, releases the writer threads through
// one atomic flag and stops its clock when the "done" line arrives. The wait for "ok" must come
// before the flag is set, so that the server knows the total before the first message. main starts
// the servers, hands the turns to run_pairs as closures and then makes the ordering and memory
// runs. Failures along the way end the whole program through give_up.
double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "bench_listener: %s\n", why.c_str());
    std::exit(1);
}

// A variable that is set but empty counts as unset, so an empty override still yields the default.
const char* env_or(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// ---------------------------------------------------------------- servers

struct server_process {
    std::string name;
    pid_t pid = -1;
    // The parent's ends of the two pipes. Copies of this struct share the same descriptors and
    // pid, so only one copy may be passed to stop_server.
    int to_server = -1;
    int from_server = -1;
    int port = 0;
    std::string pending;  // of its standard output
};

// The next line of the server's standard output, or "" after `timeout` seconds.
std::string read_line(server_process& s, double timeout) {
    double deadline = now() + timeout;
    for (;;) {
        // Bytes after the newline stay in `pending` for the next call, since one read can bring
        // several lines. A blank line also returns "", which callers cannot tell from a timeout.
        size_t end = s.pending.find('\n');
        if (end != std::string::npos) {
            std::string line = s.pending.substr(0, end);
            s.pending.erase(0, end + 1);
            return line;
        }
        double left = deadline - now();
        if (left <= 0) return "";
        pollfd p{s.from_server, POLLIN, 0};
        // The added millisecond makes up for the cast rounding down: with 0.4 ms left poll would
        // otherwise get 0 and the loop would spin. An interrupted poll also lands here and simply
        // checks the deadline again.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char chunk[512];
        ssize_t n = read(s.from_server, chunk, sizeof chunk);
        if (n <= 0) give_up(s.name + " ended");
        s.pending.append(chunk, static_cast<size_t>(n));
    }
}

// Forks, pins the child, wires the two pipes to its standard input and output, and returns only
// after the child has printed "ready PORT". A child that exits early closes its output, which
// read_line reports by ending the program; one that stays silent for 20 seconds fails the check on
// the line.
server_process start_server(const std::string& name, std::vector<std::string> argv,
                            std::vector<std::pair<std::string, std::string>> environment) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) give_up("no pipes");
    pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::atoi(env_or("BENCH_SERVER_CPU", "2")), &one);
        // Set before execvp because the affinity mask survives it, so the server and the threads
        // it creates later start out on this one processor.
        sched_setaffinity(0, sizeof one, &one);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        for (const auto& e : environment) setenv(e.first.c_str(), e.second.c_str(), 1);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(&a[0]);
        // execvp finds the end of the argument list by this null pointer. The strings themselves
        // live in `argv`, this function's own copy.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "bench_listener: cannot start %s\n", argv[0].c_str());
        // _exit rather than exit, so that the child does not flush its copy of the parent's
        // buffered output, which would now go into the pipe as if the server had said it.
        _exit(127);
    }
    close(in[0]);
    // The parent must drop its copy of the write end, or read would never report the end of the
    // output when the server exits.
    close(out[1]);
    server_process s;
    s.name = name;
    s.pid = pid;
    s.to_server = in[1];
    s.from_server = out[0];
    std::string ready = read_line(s, 20);
    if (ready.compare(0, 6, "ready ") != 0) give_up(name + " did not start (it said \"" + ready + "\")");
    s.port = std::atoi(ready.c_str() + 6);
    return s;
}

void stop_server(server_process& s) {
    close(s.to_server);  // every server ends at the end of its input
    int status;
    // Polls for up to 100 x 20 ms, two seconds, for the process to end. Once this loop has reaped
    // it, the waitpid below returns -1 instead of 0, so the kill is skipped and no signal goes to
    // a pid that is no longer ours.
    for (int i = 0; i < 100 && waitpid(s.pid, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(s.pid, &status, WNOHANG) == 0) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    close(s.from_server);
}

// Sends one line such as "expect 100000" and waits for "ok". Waiting keeps the steps in order: the
// caller may send messages only after the server has taken the total.
void tell(server_process& s, const char* word, uint64_t n) {
    char line[64];
    int length = std::snprintf(line, sizeof line, "%s %llu\n", word, static_cast<unsigned long long>(n));
    if (write(s.to_server, line, static_cast<size_t>(length)) != length) give_up("cannot talk to " + s.name);
    if (read_line(s, 20) != "ok") give_up(s.name + " did not take \"" + std::string(line, length - 1) + "\"");
}

// Picks the VmRSS line, given in KiB, out of the process's status in /proc. It returns 0 if the
// file cannot be opened or has no such line.
long resident_kib(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

// ---------------------------------------------------------------- clients

// A client frame: binary, masked, FIN set.
std::vector<uint8_t> client_frame(const uint8_t* payload, size_t n) {
    std::vector<uint8_t> out{0x82};
    // The length takes one of three forms. 16 bytes fit in the second byte, giving a frame of 2 +
    // 4 + 16 = 22 bytes; 65536 is one more than 0xFFFF, so it takes the eight-byte form and the
    // frame has 2 + 8 + 4 + 65536 = 65550 bytes.
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(0x80 | n));
    } else if (n <= 0xFFFF) {
        out.push_back(0x80 | 126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x80 | 127);
        // Most significant byte first. The widening to 64 bits matters where size_t has 32,
        // because a shift by 56 would be undefined there.
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uint64_t(n) >> shift));
    }
    // One fixed key for all frames, so that equal payloads give equal bytes and a single prepared
    // frame can be sent again and again without masking it inside the timed part.
    const uint8_t key[4] = {0x5a, 0xc3, 0x17, 0x9e};
    out.insert(out.end(), key, key + 4);
    for (size_t i = 0; i < n; ++i) out.push_back(payload[i] ^ key[i % 4]);
    return out;
}

// Opens `count` connections and completes their opening handshakes, all
// requests first, then all the responses.
std::vector<int> open_connections(int port, size_t count) {
    static const char request[] =
        "GET /bench HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::vector<int> fds;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    for (size_t i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) give_up("cannot connect");
        int one = 1;
        // Turns off Nagle's algorithm, so small writes are not held back until earlier data is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1))
            give_up("cannot send a handshake");
        fds.push_back(fd);
    }
    for (int fd : fds) {
        std::string response;
        char c;
        // Reads one byte at a time to stop exactly after the blank line; anything the server sends
        // after its response stays in the socket. The 20 seconds apply to each byte, not to the
        // whole response.
        while (response.size() < 4 || response.compare(response.size() - 4, 4, "\r\n\r\n") != 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0 || recv(fd, &c, 1, 0) != 1) give_up("no handshake response");
            response += c;
        }
        if (response.compare(0, 12, "HTTP/1.1 101") != 0) give_up("handshake refused: " + response);
        // Non-blocking only from here on: the connect, the send and the handshake above rely on a
        // blocking socket, while write_some relies on EAGAIN to return to its caller.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fds;
}

void close_connections(std::vector<int>& fds) {
    const uint8_t close_frame[] = {0x88, 0x82, 0, 0, 0, 0, 0x03, 0xe8};
    for (int fd : fds) {
        ssize_t n = send(fd, close_frame, sizeof close_frame, MSG_NOSIGNAL);
        (void)n;
    }
    // One deadline of five seconds is shared by all the connections, so a server that never closes
    // costs five seconds in total, not five for each. Reading until the peer closes also empties
    // the socket; closing it with unread data would reset the connection.
    double deadline = now() + 5;
    for (int fd : fds) {
        char sink[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            int left = static_cast<int>((deadline - now()) * 1000);
            if (left <= 0 || poll(&p, 1, left) <= 0) break;
            if (recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
        close(fd);
    }
    fds.clear();
}

// What one connection still has to write: `frames` copies of `frame`, or
// the bytes of `own` (numbered messages).
struct outgoing {
    int fd;
    // Not owned: it points at the frame in one_turn, shared by all connections of the turn, which
    // must outlive the writer threads. It is not used when `own` has bytes.
    const std::vector<uint8_t>* frame;
    uint64_t frames_left;
    size_t offset;  // into the current frame, or into `own`
    std::vector<uint8_t> own;
};

// Writes until the connection would block; true once all is written.
bool write_some(outgoing& o) {
    for (;;) {
        if (!o.own.empty()) {
            if (o.offset == o.own.size()) return true;
            ssize_t n = send(o.fd, o.own.data() + o.offset, o.own.size() - o.offset, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
                give_up(std::string("send failed: ") + std::strerror(errno));
            }
            o.offset += static_cast<size_t>(n);
            continue;
        }
        if (o.frames_left == 0) return true;
        // Gathers up to 1024 frames in one system call, which is Linux's limit for writev. For
        // 22-byte frames that is up to 22528 bytes a call, so small messages do not cost a call
        // each.
        iovec parts[1024];
        int count = 0;
        const std::vector<uint8_t>& f = *o.frame;
        // Only the first part starts at the offset, to finish a frame that an earlier call left
        // cut in the middle; the parts after it are whole frames.
        parts[count++] = iovec{const_cast<uint8_t*>(f.data()) + o.offset, f.size() - o.offset};
        for (uint64_t k = 1; k < o.frames_left && count < 1024; ++k)
            parts[count++] = iovec{const_cast<uint8_t*>(f.data()), f.size()};
        ssize_t n = writev(o.fd, parts, count);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            give_up(std::string("writev failed: ") + std::strerror(errno));
        }
        // Turns a byte count back into frames. With 22-byte frames, an offset of 10 and 60 bytes
        // written, 12 finish the first frame; of the other 48, two whole frames take 44, so
        // frames_left drops by 3 and the offset becomes 4.
        size_t written = static_cast<size_t>(n);
        size_t first = f.size() - o.offset;
        if (written < first) {
            o.offset += written;
            continue;
        }
        written -= first;
        o.frames_left--;
        o.offset = 0;
        uint64_t whole = written / f.size();
        o.frames_left -= whole;
        o.offset = written % f.size();
    }
}

// Body of one load thread: it pins itself, waits for the flag, and writes for its group until
// nothing is left. Connections that take everything at once never enter epoll; `left` counts the
// registered ones that still have bytes to write.
void writer(std::vector<outgoing>* group, std::atomic<bool>* go, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    int ep = epoll_create1(0);
    size_t left = 0;
    while (!go->load(std::memory_order_acquire)) std::this_thread::yield();
    for (size_t i = 0; i < group->size(); ++i) {
        if (write_some((*group)[i])) continue;
        epoll_event e{};
        e.events = EPOLLOUT;
        // The index into the group, which finds the connection again when epoll reports it
        // writable.
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, (*group)[i].fd, &e);
        ++left;
    }
    epoll_event events[256];
    while (left > 0) {
        int n = epoll_wait(ep, events, 256, 10000);
        // Ten seconds in which none of the waiting connections became writable count as a stalled
        // server. An error from epoll_wait ends the program in the same way.
        if (n <= 0) give_up("a server stopped reading");
        for (int i = 0; i < n; ++i) {
            outgoing& o = (*group)[events[i].data.u64];
            if (write_some(o)) {
                epoll_ctl(ep, EPOLL_CTL_DEL, o.fd, nullptr);
                --left;
            }
        }
    }
    close(ep);
}

unsigned processors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Never 0, since one_turn takes a remainder by this number.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

struct turn_result {
    double seconds;
    uint64_t errors;
};

// One turn: `connections` each writing `per_connection` messages of `size` bytes.
turn_result one_turn(server_process& s, size_t connections, uint64_t per_connection, size_t size, bool numbered) {
    std::vector<int> fds = open_connections(s.port, connections);
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> frame = client_frame(payload.data(), size);
    // At most eight threads, and no more than there are connections. The connections are dealt out
    // in turn: with 10, the first two threads get two each and the other six get one.
    unsigned threads = static_cast<unsigned>(connections < 8 ? connections : 8);
    std::vector<std::vector<outgoing>> groups(threads);
    for (size_t i = 0; i < fds.size(); ++i) {
        outgoing o{fds[i], &frame, per_connection, 0, {}};
        if (numbered) {
            for (uint64_t k = 0; k < per_connection; ++k) {
                // Writes the message's number, counted from 0 on each connection, over the first 8
                // bytes of the payload, in this machine's byte order. Numbered turns therefore
                // need messages of at least 8 bytes.
                std::memcpy(payload.data(), &k, 8);
                std::vector<uint8_t> f = client_frame(payload.data(), size);
                o.own.insert(o.own.end(), f.begin(), f.end());
            }
        }
        groups[i % threads].push_back(std::move(o));
    }
    uint64_t total = per_connection * connections;
    tell(s, numbered ? "check" : "expect", total);
    std::atomic<bool> go(false);
    std::vector<std::thread> workers;
    unsigned cpus = processors();
    // With 12 or more processors the threads land on 4 to 11, clear of the server's default
    // processor 2. They keep pointers into `groups` and to `go`, so neither may move or go away
    // before the joins below.
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(writer, &groups[t], &go, static_cast<int>((4 + t) % cpus));
    double start = now();
    go.store(true, std::memory_order_release);
    // The clock runs from the release of the flag to the server's own report, so it covers
    // delivery and not just the writing. The joins come after the clock has stopped.
    std::string done = read_line(s, 120);
    double seconds = now() - start;
    for (std::thread& w : workers) w.join();
    unsigned long long count = 0, errors = 0;
    // A missing or different total ends the program, so a returned result means that the server
    // counted every message. Only its error count is left to the caller.
    if (std::sscanf(done.c_str(), "done %llu %llu", &count, &errors) != 2 || count != total)
        give_up(s.name + " did not count " + std::to_string(total) + " messages (it said \"" + done + "\")");
    close_connections(fds);
    return {seconds, errors};
}

// Adapts a turn to the paired runner, which asks for n iterations, here messages. Each connection
// sends the same whole number, at least one, and the time is scaled to n: for n = 1500 on 1000
// connections, 1000 are sent and the time is multiplied by 1.5. The server is captured by
// reference, so the vector holding it must not grow or be cleared while the pairs run.
bench_run_fn turns_of(server_process& s, size_t connections, size_t size) {
    return [&s, connections, size](uint64_t n) {
        uint64_t per = n / connections ? n / connections : 1;
        turn_result r = one_turn(s, connections, per, size, false);
        return r.seconds * static_cast<double>(n) / static_cast<double>(per * connections);
    };
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options = parse_bench_options(argc, argv);
    // writev has no flag like MSG_NOSIGNAL, so without this a server that closes a connection
    // would kill the benchmark with a signal instead of giving an error to report.
    signal(SIGPIPE, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit on open files to the hard one, for turns with 1,000 sockets. It has to
    // precede start_server, because the children inherit the limit and hold as many sockets
    // themselves.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::string pythonpath = env_or("BENCH_PYTHONPATH", "");
    std::string nodepath = env_or("BENCH_NODE_PATH", "");
    std::vector<server_process> servers;
    servers.push_back(start_server("ours", {WS_SERVER_PROGRAM}, {}));
    servers.push_back(start_server("websockets", {env_or("BENCH_PYTHON", "/usr/bin/python3"), PEER_PY},
                                   {{"PYTHONPATH", pythonpath}}));
    servers.push_back(start_server("ws", {env_or("BENCH_NODE", "node"), PEER_JS}, {{"NODE_PATH", nodepath}}));

    struct config {
        const char* name;
        size_t connections;
        size_t size;
    };
    const config configs[] = {
        {"16B_1conn", 1, 16},       {"16B_10conns", 10, 16},       {"16B_1000conns", 1000, 16},
        {"64KiB_1conn", 1, 65536}, {"64KiB_10conns", 10, 65536}, {"64KiB_1000conns", 1000, 65536},
    };
    std::vector<bench_pair> pairs;
    for (const config& c : configs) {
        // Server 0 is ours, so each configuration adds two neighbouring pairs, first against
        // websockets and then against ws. The table after run_pairs steps by two and depends on
        // this order.
        for (size_t peer = 1; peer < servers.size(); ++peer) {
            bench_pair p;
            p.name = std::string("listener/") + c.name;
            p.ours_name = "ours";
            p.peer_name = servers[peer].name;
            p.ours = turns_of(servers[0], c.connections, c.size);
            p.peer = turns_of(servers[peer], c.connections, c.size);
            p.bytes = static_cast<double>(c.size);
            // Caps the rounds at 7, while a smaller number from the options still holds.
            p.rounds = options.rounds < 7 ? options.rounds : 7;
            // A turn of at least 1,000 messages for the many connections, so
            // that each writes one.
            if (c.connections == 1000) p.iterations = c.size > 1000 ? 2000 : 100000;
            pairs.push_back(p);
        }
    }
    run_pairs(pairs, options);
    if (!options.list) {
        std::printf("messages a second (median): ours / websockets / ws\n");
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            // A row needs both pairs of its configuration, so it is left out if either was not
            // measured. Our own figure is taken from the first pair of the two.
            if (!pairs[i].measured || !pairs[i + 1].measured) continue;
            std::printf("  %-26s %12.0f %12.0f %12.0f\n", pairs[i].name.c_str(), 1 / pairs[i].ours_seconds,
                        1 / pairs[i].peer_seconds, 1 / pairs[i + 1].peer_seconds);
        }
    }

    bool extras = options.filters.empty();
    // With filters given, the extra runs happen only if one of them contains "listener"; a filter
    // like "16B_1conn" alone leaves them out.
    for (const std::string& f : options.filters) extras = extras || f.find("listener") != std::string::npos;
    if (extras && !options.list) {
        std::printf("\n1,000 connections x 100 messages of 16 bytes, each numbered on its connection:\n");
        for (server_process& s : servers) {
            turn_result r = one_turn(s, 1000, 100, 16, true);
            // The fixed 100000 is true whenever this prints: one_turn ends the program unless the
            // server counted all 1000 x 100 messages.
            std::printf("  %-12s 100000 of 100000 arrived, %llu out of order, in %.3f s\n", s.name.c_str(),
                        static_cast<unsigned long long>(r.errors), r.seconds);
        }
        std::printf("\nresident memory per idle connection (1,000 open connections after their handshakes, each\n"
                    "server started anew for it):\n");
        for (server_process& s : servers) stop_server(s);
        // Emptied so that the loop at the end does not stop these processes a second time. The
        // closures in `pairs` refer to these elements and must not be called from here on.
        servers.clear();
        for (int k = 0; k < 3; ++k) {
            server_process s = k == 0 ? start_server("ours", {WS_SERVER_PROGRAM}, {})
                               : k == 1 ? start_server("websockets", {env_or("BENCH_PYTHON", "/usr/bin/python3"), PEER_PY},
                                                       {{"PYTHONPATH", pythonpath}})
                                        : start_server("ws", {env_or("BENCH_NODE", "node"), PEER_JS}, {{"NODE_PATH", nodepath}});
            // One connection first, so that what every server makes once is made.
            std::vector<int> first = open_connections(s.port, 1);
            // The pauses here and below give the server time to finish its work after the
            // handshakes before its memory is read.
            usleep(300000);
            long before = resident_kib(s.pid);
            std::vector<int> fds = open_connections(s.port, 1000);
            usleep(500000);
            long after = resident_kib(s.pid);
            // The first connection is in both readings and cancels out, leaving the 1,000 added
            // ones: 20000 KiB before and 24000 KiB after would print 4.00.
            std::printf("  %-12s %8.2f KiB a connection (%ld KiB with one, %ld KiB with 1,001)\n", s.name.c_str(),
                        (after - before) / 1000.0, before, after);
            close_connections(fds);
            close_connections(first);
            servers.push_back(s);
        }
    }
    for (server_process& s : servers) stop_server(s);
    return 0;
}
