// Warnings about the command line: arguments that no pass of the main
// routine took, with the option most likely meant, and a run without scripts.
#include "engine/command_line.h"

#include <cstring>
#include <string>

#include "engine/warnings.h"

namespace {

const char* const known_options[] = {"-in",      "-out",    "-html", "-junit", "-junit-suite", "-strict", "-debug",
                                     "-live",    "-timeout", "-tls-ca", "-record", "-h",   "-help",  "--help",
                                     "--vocabulary", "--schema", "-listen", "-fcgi", "-tls-cert", "-tls-key",
                                     "-max-message", "-max-connections", "-handshake-timeout"};

const char options_list[] =
    "the options are -in SCRIPT..., -out LOG, -html REPORT, -junit FILE, -junit-suite NAME, -strict, -debug, -live, "
    "-timeout SECONDS, -tls-ca FILE, -record FILE, the message store's -listen ADDRESS, -fcgi ADDRESS, -tls-cert FILE, "
    "-tls-key FILE, -max-message BYTES, -max-connections N, -handshake-timeout SECONDS, and -h (--vocabulary and "
    "--schema print what scripts can say)";

bool is_option(const char* argument) { return argument[0] == '-'; }

bool is_known_option(const char* argument) {
    for (const char* option : known_options)
        if (std::strcmp(option, argument) == 0) return true;
    return false;
}

// The options that take a value: the value's name in the usage, whether it
// names a file, and what the run does without it.
struct value_option {
    const char* option;
    const char* value;
    bool file;
    const char* without;
};
const value_option value_options[] = {
    {"-out", "LOG", true, "the log is written to out.xml"},
    {"-html", "REPORT", true, "no report is written"},
    {"-junit", "FILE", true, "no JUnit file is written"},
    {"-junit-suite", "NAME", false, "the suite is named moduletest"},
};

const value_option* value_option_of(const char* argument) {
    for (const value_option& v : value_options)
        if (std::strcmp(v.option, argument) == 0) return &v;
    return nullptr;
}

}  // namespace

command_line_use::command_line_use(int argc, char** argv)
    : count(argc), arguments(argv), taken(static_cast<size_t>(argc > 0 ? argc : 0), false) {
    if (argc > 0) taken[0] = true;  // the program's own name
}

void command_line_use::warn_unused(bool scripts_given) const {
    const script_place command_line;
    // An option that takes a value takes the next argument whatever it is:
    // `-out -in a.xml` names the log "-in". A value that is an option's name
    // is almost surely a forgotten file name.
    for (int i = 1; i + 1 < count; ++i) {
        const value_option* takes = value_option_of(arguments[i]);
        if (!takes) continue;
        const char* value = arguments[++i];
        if (!is_known_option(value)) continue;
        std::string advice = std::string("write ") + takes->option + " " + takes->value;
        if (takes->file) advice += std::string(" (a file that is named ") + value + ": " + takes->option + " ./" + value + ")";
        warn_at(warn_unknown_argument, command_line, advice.c_str(), "%s takes \"%s\", the argument after it, for %s",
                takes->option, value, takes->file ? "its file name" : "the suite's name");
    }
    for (int i = 1; i < count; ++i) {
        if (taken[static_cast<size_t>(i)]) continue;
        const char* argument = arguments[i];
        // The file names after this argument that nothing took go with it.
        int end = i + 1;
        while (end < count && !taken[static_cast<size_t>(end)] && !is_option(arguments[end])) ++end;
        const int first_name = is_option(argument) ? i + 1 : i;
        std::string names, scripts;
        for (int j = first_name; j < end; ++j) {
            names += std::string(names.empty() ? "\"" : " \"") + arguments[j] + "\"";
            scripts += std::string(" ") + arguments[j];
        }
        const bool several = end - first_name > 1;
        std::string not_run = names.empty() ? "" : ", so " + names + (several ? " do not run" : " does not run");

        if (!is_option(argument)) {
            std::string advice = "to run scripts, name them after -in: moduletest -in" + scripts;
            warn_at(warn_unknown_argument, command_line, advice.c_str(), "unknown argument%s %s", several ? "s" : "",
                    names.c_str());
        } else if (std::strcmp(argument, "-in") == 0) {
            std::string advice = "name every script after the first -in";
            warn_at(warn_unknown_argument, command_line, advice.c_str(), "a second -in: only the first one counts%s",
                    not_run.c_str());
        } else if (i + 1 == count && value_option_of(argument)) {
            const value_option* takes = value_option_of(argument);
            std::string advice = std::string(takes->without) + ": write " + takes->option + " " + takes->value;
            warn_at(warn_unknown_argument, command_line, advice.c_str(), "%s without %s after it", argument,
                    takes->file ? "a file name" : "a name");
        } else {
            const char* meant = nearest_name(argument, known_options, sizeof known_options / sizeof *known_options);
            // The names after an option meant to be another than -in are not scripts.
            if (meant && std::strcmp(meant, "-in") != 0 && !names.empty()) not_run = " (with " + names + " after it)";
            std::string advice;
            if (meant) {
                advice = std::string("did you mean ") + meant + "?";
                if (std::strcmp(meant, "-in") == 0 && !scripts.empty()) advice += " (moduletest -in" + scripts + ")";
            } else if (std::strchr(argument, '.') || std::strchr(argument, '/')) {
                advice = std::string("a script name cannot begin with '-', which ends the -in list: write ./") +
                         argument;
            } else {
                advice = options_list;
            }
            warn_at(warn_unknown_argument, command_line, advice.c_str(), "unknown option \"%s\"%s", argument,
                    not_run.c_str());
        }
        i = end - 1;
    }
    if (!scripts_given)
        warn_at(warn_no_script, command_line, "name the scripts after -in: moduletest -in script.xml",
                "no script to run");
}
