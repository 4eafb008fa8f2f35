// Reading a script file back for messages. The engine reads its scripts in
// place (the reader writes zero bytes over the ends of names and values), so
// a message that shows what a person wrote reads those bytes again from the
// file, which stays open while its script runs: the line that holds a byte,
// the byte's column in it, and the line's text to put a caret under.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct source_line {
    uint32_t column = 0;  // of the byte asked for, from 1, counted in characters (UTF-8)
    std::string text;     // the line without its line break, cut around the byte when it is long
    size_t caret = 0;     // index in `text` of the byte asked for
};

class script_source {
public:
    // Finds the line of the byte at `offset` of `file`. False when the file
    // cannot be read back (a pipe, say) or is shorter than that now.
    bool line_at(FILE* file, uint64_t offset, source_line& out, bool with_text);
    // The number of line feeds in the bytes [from, to) of `file`; false when
    // they cannot be read.
    bool line_feeds_between(FILE* file, uint64_t from, uint64_t to, uint32_t& count);
    // Up to `most` bytes of `file` from `offset` on, as they stand there;
    // false when none can be read.
    bool bytes_at(FILE* file, uint64_t offset, size_t most, std::string& out);
    // Forgets what it knows of a file (call it when a script file is closed:
    // another file may be opened under the same handle).
    void forget() { cached_file = nullptr; }

private:
    bool column_from_cache(int fd, uint64_t offset, uint64_t& line_start, uint32_t& column);

    // The last byte asked for, so that asking for bytes further on reads only
    // the bytes between (messages come in the order of the script).
    FILE* cached_file = nullptr;
    uint64_t cached_offset = 0;
    uint64_t cached_line_start = 0;
    uint32_t cached_column = 0;
};
