// How the XML library reports a broken contract (a document that needs more
// entries than its table holds). The library knows nothing of the program
// around it: the program installs the procedure that ends the run, which in
// moduletest is the engine's assertion procedure (the engine installs it when
// it is constructed). So the dependency runs one way, from the engine to xml/.
#pragma once

// Must not return.
using xml_assert_handler = void (*)(const char* text);

// Installs the procedure that xml_assert calls; null puts the default back,
// which prints "ASSERT: <text>" on standard error and aborts.
void set_xml_assert_handler(xml_assert_handler handler);

[[noreturn]] void xml_assert(const char* text);
