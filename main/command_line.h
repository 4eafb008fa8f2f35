// Which arguments of the command line the program used, for the warnings
// about the rest: an option it does not know (--in), a script named without
// -in, the list of a second -in, -out or -html without a file name, and a run
// with no script at all. The main routine reads the command line in its own
// passes and tells this record which arguments each pass took.
#pragma once

#include <cstddef>
#include <vector>

class command_line_use {
public:
    command_line_use(int argc, char** argv);
    void take(int index) { taken[static_cast<size_t>(index)] = true; }
    // Warns about every argument that no pass took (a run of file names after
    // one of them belongs to it), and about a run without scripts.
    void warn_unused(bool scripts_given) const;

private:
    int count;
    char** arguments;
    std::vector<bool> taken;
};
