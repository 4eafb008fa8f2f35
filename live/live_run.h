// moduletest -live: the WebSocket client of a script runs against the real
// platform (platform/) instead of the doubles. The user double's `exe` steps
// drive the client as usual; steps addressed to the doubles that the real
// services replace are passed over; the user double's `chk` steps are waited
// for on the real event loop, each up to -timeout seconds, and checked as
// usual. -tls-ca adds trust anchors for wss://, and -record writes the
// session as a script that replays it against the doubles.
#pragma once

class command_line;
class test_engine;

// Reads -live, -timeout SECONDS, -tls-ca FILE and -record FILE from `line`
// (main/options.h). With -live, builds the live run and installs it in the
// engine, the client driver and GetRandom; `first_script` is the first
// script of the run, which a recording names. A value that cannot be used
// ends the run through the engine's fail with a cause that says which
// option and why.
void set_up_live_run(const command_line& line, test_engine& engine, const char* first_script);
