// moduletest -live: the modules of a script run against their real platforms
// (live_platform.h) instead of the doubles. The script's own `exe` steps
// drive the modules as usual; the steps of the doubles the real services
// replace are passed over; the notifications the script expects are waited
// for on the real event loop, each up to -timeout seconds, and checked as
// usual. -record writes the session as a script that replays it against
// the doubles.
#pragma once

#include <vector>

class command_line;
class live_platform;
class test_engine;

// Makes the real platforms of the program's modules (live_platforms.h, which
// the build writes); called only for a live run.
using live_platform_maker = std::vector<live_platform*> (*)();

// Reads -live, -timeout SECONDS and -record FILE from `line`
// (main/options.h), and every option of live runs only with -live. With
// -live, builds the live run and its platforms and installs the run in the
// engine as its step filter; `first_script` is the first script of the run,
// which a recording names. A value that cannot be used ends the run through
// the engine's fail with a cause that says which option and why.
void set_up_live_run(const command_line& line, test_engine& engine, const char* first_script,
                     live_platform_maker platforms);
