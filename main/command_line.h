// command_line: the options of a program as one table (option_row), and
// everything that reads the table: the parser, the usage text of --help, and
// the warnings about the arguments that no option took (an option the
// program does not know, a script named without -in, the list of a second
// -in, an option without its value, an option's name taken for a value).
//
// The command line is read in passes, each one walk over all arguments that
// looks for the options of that pass only: an option's value is consumed
// within its pass, so it is no option there, while another pass still sees
// it as one (`-out -in a.xml` names the log "-in", and the scripts of that
// -in run; the warnings point it out).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// How an option takes its value.
enum class option_value {
    none,        // a flag
    next,        // the next argument, whatever it is; without one the option is not taken
    next_plain,  // the next argument unless it begins with '-'; without one the option is taken bare
    list,        // the arguments up to the next one that begins with '-' (none is a list too)
};

// Where --help shows an option, and in which order the lists name it.
enum class option_group {
    run,           // what a run does: the first usage line
    live,          // live runs: the second usage line, nested in its first option
    declarations,  // what the program declares instead of a run: the third usage line
    help,          // --help itself: its line comes last
};

struct option_row {
    int id;                  // the program's name for the option
    const char* name;        // "-out"
    const char* aliases[2];  // other spellings ("-help", "--help"), or null
    option_value value;
    const char* value_name;  // "LOG" (null for a flag)
    // The pass that reads it: options of one pass are read in one walk, and
    // the passes go in the order of their numbers.
    int pass;
    // Only the first occurrence is the option's; a later one is no option
    // (warned about). Otherwise every occurrence is taken.
    bool first_only;
    option_group group;
    // The value names a file (the advice for a value that is an option's name).
    bool names_file;
    // What the run does without the value ("the log is written to out.xml").
    const char* without;
    // The lines of --help after the option (the first beside it); none: the
    // option is not shown in the usage or the list of options (the line of
    // another names it, or it is a tool of the build).
    const char* help[4];
    // The option as --help and the lists show it, when not "name value".
    const char* shown;
};

// One occurrence of an option that its pass took: the index of the option,
// of its value (-1: none) and, for a list, the end of the list.
struct option_use {
    int at;
    int value;
    int end;
};

class command_line {
public:
    // Reads `argv` with the `count` rows of `table`; the table stays where
    // it is while this object lives.
    command_line(int argc, char** argv, const option_row* table, size_t count);

    // Every occurrence of option `id` that its pass took, in order.
    const std::vector<option_use>& uses(int id) const;
    bool given(int id) const { return !uses(id).empty(); }
    // The argument at `index` (null when outside the command line).
    const char* argument(int index) const;
    // The value of the last occurrence that has one, or null.
    const char* last_value(int id) const;

    // --help: the usage lines of the rows, `program` named in them.
    void print_usage(FILE* out, const char* program) const;
    // Warns about every argument that no pass took (a run of file names
    // after one of them belongs to it), about a value that is the name of an
    // option, and about a run without scripts.
    void warn_unused(bool scripts_given) const;

private:
    const option_row* row_named(const char* name) const;
    const option_row* value_row(int index) const;
    std::string options_list() const;
    bool is_known_option(const char* name) const;
    std::vector<const char*> known_names() const;
    std::vector<const option_row*> rows_in(option_group group) const;
    static std::string shown(const option_row& row);

    int count_;
    char** arguments_;
    const option_row* table_;
    size_t rows_;
    std::vector<std::vector<option_use>> uses_;
    std::vector<bool> taken_;
    std::vector<int> row_of_;  // the row each argument names, -1 for none
};
