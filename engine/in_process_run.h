// Running the program's code more than once in one process (the fuzz targets
// do, one run per input). A normal run ends the process and leaves its engine,
// buffers and open files to the operating system; a run inside a process that
// goes on has to give them back and put the object registry back in the state
// of start-up, or every run would leak an engine and its script files.
#pragma once

class test_engine;

// Closes the engine's log and every script file it holds open (the current
// script and each one suspended by an include), frees every script buffer,
// including the one handed to its constructor (which must come from new[]),
// its spare areas and include contexts, and deletes the engine. Clears the
// global engine reference if it refers to this engine. Call it only after the
// run has ended (end_process reached through an installed hook, or finish).
void release_engine(test_engine* engine);

// Empties the object registry without destroying anything: objects that a run
// created stay where they are (a run never destroys them) and are no longer
// found by name. The caller constructs the built-in objects again afterwards.
void forget_registered_objects();
