// script_maker: the long scripts the benchmarks read and run, generated the
// way people write scripts: indented steps, a comment now and then, most
// steps for the built-in "test_watch" (naming no event: it has none), every
// tenth a message for the message store's connection "client1", and `inc`
// steps that run part scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Steps only, one per line, until `text` has grown by at least `bytes`.
// `counter` numbers the steps across calls. With `store` false only
// "test_watch" steps are made.
void append_steps(std::string& text, size_t bytes, uint32_t& counter, bool store = true);

// A whole script of about `bytes` bytes; with `store` it starts the message
// store and accepts "client1" first (a driver `start` runs once a process).
std::string make_script(size_t bytes, bool store);

// A run of about `total` bytes written into `folder`: "main.xml" and part
// scripts that main.xml includes again and again. `inputs` receives the files
// in the order the run reads them (a part once per inclusion): the I/O floor
// copies exactly these bytes. Returns the number of steps the run takes,
// counting each `inc` step.
uint64_t write_run(const std::string& folder, size_t total, std::vector<std::string>& inputs);

// Scripts for the report's benchmark, of about `steps` steps each, that
// fail at their last step. Client sessions of real shape: connect, name
// lookup, handshake with its bytes, three messages each way with masked
// frames, close, again and again with other names and payloads; the last
// session's first Send states one byte wrong, so that its check fails with
// both byte strings dumped. Or the short step that most of write_run's
// steps are (<exe obj="test_watch"/>, every tenth a message for the
// message store), and a chk step that no double takes at the end.
std::string make_sessions(uint64_t steps);
std::string make_watch_steps(uint64_t steps);

bool write_file(const std::string& path, const std::string& text);
bool read_file(const std::string& path, std::string& text);
