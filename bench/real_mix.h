// real_mix: the headline input of the whole-run benchmarks, scripts made of
// real step shapes. Streams of sessions take turns in one long script:
//   - recorded: the sessions the live tests record (tests/live, -record: the
//     client against real servers, its sockets' bytes as hex dumps with
//     comments) and the bundled examples, each as written, without its
//     driver's start;
//   - client: generated WebSocket client sessions as people write them by
//     hand: a host name looked up, the handshake in the data language's text
//     form with the accept value as a digest, messages whose text carries
//     references (&amp; &lt; &quot;), masked frames in hex, pings, the close;
//   - store: generated message store sessions: connections accepted and
//     bound, messages with references, FastCGI requests with their checked
//     replies, shutdowns.
// A run tests one module: both drivers create "iomux", so one process holds
// the client's sessions or the store's, never both. The client's run takes
// two thirds of its bytes from the recorded stream and a third from the
// generated one; the store's run a quarter from its example and the rest
// generated. Each stream's next session goes in whenever its share is the
// furthest behind. Every session ends with its connection closed and its
// socket or connection deleted, so the next can reuse the names; the driver
// starts once, at the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One session of the recorded stream: the steps of one script without its
// driver's start, ready to be put between other sessions.
struct recorded_session {
    std::string name;     // "server_text_echo", "example websocket_session"
    std::string steps;    // whole lines, each step at a line's start
    bool store = false;   // a message store session (else the client's)
};

// The recorded stream: every recording `recordings_dir`/*/recorded.xml that
// ends with the client's WebsocketCloseComplete (a session cut short by a
// timeout is left out: the next one could not reuse its socket's name), and
// the examples under `examples_dir` that run to their end and use no name
// twice. Sessions come in the order of their names, the examples last.
// `skipped` receives what was left out and why.
std::vector<recorded_session> load_recorded_sessions(const std::string& recordings_dir, const std::string& examples_dir,
                                                     std::vector<std::string>& skipped);

// Which streams a run holds: recorded sessions (of the module that the other
// stream names; the client's when alone) and generated client or store
// sessions, not both.
enum mix_streams : unsigned {
    mix_recorded = 1,
    mix_client = 2,
    mix_store = 4,
    client_mix = mix_recorded | mix_client,
    store_mix = mix_recorded | mix_store,
};

// What a run holds, stream by stream.
struct mix_contents {
    uint64_t sessions[3] = {};
    uint64_t bytes[3] = {};
    uint64_t steps[3] = {};
    uint64_t recorded_rounds = 0;  // how often the recorded stream went round
    uint64_t start_steps = 0;      // the driver's start at the top
    uint64_t total_steps() const { return start_steps + steps[0] + steps[1] + steps[2]; }
};

// A script of about `total` bytes made of the `streams` asked for (recorded
// sessions from `recorded`); empty when the streams cannot share a run.
// `contents` says what went in.
std::string make_real_script(size_t total, const std::vector<recorded_session>& recorded, unsigned streams,
                             mix_contents& contents);

// The same script written to `folder`/main.xml, a whole run. Returns the
// number of steps (0 when the streams cannot share a run).
uint64_t write_real_run(const std::string& folder, size_t total, const std::vector<recorded_session>& recorded,
                        unsigned streams, mix_contents& contents);

// Steps in a script text: the lines that begin (after white space) with an
// exe, chk or inc element, as the generated and recorded scripts write them.
uint64_t steps_at_line_starts(const std::string& text);

// The name of a stream: "recorded", "client", "store".
const char* stream_name(int stream);
