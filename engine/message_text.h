// message_text: the small pieces that the messages of a run are made of, as
// standard error shows them: a place ("script.xml:12:5"), a name taken from a
// script (cut when long), counts of steps and step tags, and what markup read
// as a start tag really was. The failure messages (engine/failure_message.h)
// and the script reader's messages (engine/script_reader_messages.cpp) use
// them, so that both say the same things the same way.
#pragma once

#include <cstddef>
#include <string>

#include "engine/warnings.h"

bool is_space(char c);

// "script.xml:12:5", "script.xml:12", "script.xml", or "moduletest" for a
// place without a script (the command line).
std::string place_text(const script_place& place);

// A name from the script as it appears in a message: cut when it is long.
std::string shown_name(const char* name, size_t length);
std::string shown_name(const char* name);

// "1 step", "3 steps".
std::string step_count(unsigned n);
// "no step tag", "1 step tag", "3 step tags".
std::string tag_count(unsigned n);

// How many start tags of steps (exe, chk, inc) lie in [from, to), and where
// the first is. With `first`, tags inside comments are not counted.
unsigned count_step_tags(const char* from, const char* to, const char** first = nullptr);

// What a start tag named `name` really was, when it is markup that begins
// with "<!": right after <?xml ...?> the reader takes a comment, a CDATA
// section or a declaration for a start tag. Null for any other name.
const char* markup_read_as_tag(const char* name);
// What to do with such markup.
const char* markup_advice(const char* name);

// The references of `text` that the reader does not decode as written
// (xml_io::undecoded_reference; `in_value`: an attribute value, which its
// first zero byte ends): the first, from its '&' to its ';'; a sentence that
// says what the reader makes of it and names the others ("the reference
// &eacute; is none the reader knows: ... (and 2 more references ...)"); and
// what to write instead. `first` is null when there is none.
struct reference_words {
    const char* first = nullptr;
    const char* first_end = nullptr;
    std::string sentence;
    std::string advice;
};
reference_words describe_references(const char* text, bool in_value);
// A decoded text as a message shows it: cut when long, bytes that are not
// printable as \xNN.
std::string shown_text(const char* text, size_t length);
