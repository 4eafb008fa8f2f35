// The table of options read in passes, the usage text and the warnings about
// what no option took (see command_line.h).
#include "main/command_line.h"

#include <cstring>
#include <string>

#include "engine/warnings.h"

namespace {

bool is_option(const char* argument) { return argument[0] == '-'; }

bool names_row(const option_row& row, const char* argument) {
    if (std::strcmp(row.name, argument) == 0) return true;
    for (const char* alias : row.aliases)
        if (alias && std::strcmp(alias, argument) == 0) return true;
    return false;
}

// The groups in the order the lists of names go: what a run does, live
// runs, --help, what the program declares.
const option_group list_order[] = {option_group::run, option_group::live, option_group::help,
                                   option_group::declarations};
// The groups in the order of the usage text: --help's own line comes last.
const option_group usage_order[] = {option_group::run, option_group::live, option_group::declarations,
                                    option_group::help};

}  // namespace

command_line::command_line(int argc, char** argv, const option_row* table, size_t count)
    : count_(argc), arguments_(argv), table_(table), rows_(count), uses_(count),
      taken_(static_cast<size_t>(argc > 0 ? argc : 0), false), row_of_(static_cast<size_t>(argc > 0 ? argc : 0), -1) {
    if (argc > 0) taken_[0] = true;  // the program's own name
    // The row each argument names, found once: the passes look only at these.
    int last_pass = -1;
    for (int i = 1; i < argc; ++i) {
        if (!is_option(argv[i])) continue;
        for (size_t r = 0; r < count; ++r) {
            if (!names_row(table[r], argv[i])) continue;
            row_of_[static_cast<size_t>(i)] = static_cast<int>(r);
            last_pass = table[r].pass > last_pass ? table[r].pass : last_pass;
            break;
        }
    }
    for (int pass = 0; pass <= last_pass; ++pass) {
        for (int i = 1; i < argc; ++i) {
            const int r = row_of_[static_cast<size_t>(i)];
            if (r < 0 || table[r].pass != pass) continue;
            const option_row* row = &table[r];
            std::vector<option_use>& found = uses_[static_cast<size_t>(r)];
            if (row->first_only && !found.empty()) continue;
            option_use use{i, -1, i + 1};
            switch (row->value) {
                case option_value::none:
                    break;
                case option_value::next:
                    if (i + 1 >= argc) continue;  // not taken: warned about as an option without its value
                    use.value = i + 1;
                    use.end = i + 2;
                    break;
                case option_value::next_plain:
                    if (i + 1 < argc && !is_option(argv[i + 1])) {
                        use.value = i + 1;
                        use.end = i + 2;
                    }
                    break;
                case option_value::list:
                    use.value = i + 1;
                    while (use.end < argc && !is_option(argv[use.end])) ++use.end;
                    break;
            }
            found.push_back(use);
            for (int j = use.at; j < use.end; ++j) taken_[static_cast<size_t>(j)] = true;
            // A value is no option of this pass.
            i = use.end - 1;
        }
    }
}

const std::vector<option_use>& command_line::uses(int id) const {
    for (size_t r = 0; r < rows_; ++r)
        if (table_[r].id == id) return uses_[r];
    static const std::vector<option_use> none;
    return none;
}

const char* command_line::argument(int index) const {
    return index >= 0 && index < count_ ? arguments_[index] : nullptr;
}

const char* command_line::last_value(int id) const {
    const char* value = nullptr;
    for (const option_use& use : uses(id))
        if (use.value >= 0 && use.value < use.end) value = arguments_[use.value];
    return value;
}

const option_row* command_line::row_named(const char* name) const {
    if (!is_option(name)) return nullptr;
    for (size_t r = 0; r < rows_; ++r)
        if (names_row(table_[r], name)) return &table_[r];
    return nullptr;
}

bool command_line::is_known_option(const char* name) const { return row_named(name) != nullptr; }

std::vector<const option_row*> command_line::rows_in(option_group group) const {
    std::vector<const option_row*> rows;
    for (size_t r = 0; r < rows_; ++r)
        if (table_[r].group == group) rows.push_back(&table_[r]);
    return rows;
}

std::vector<const char*> command_line::known_names() const {
    std::vector<const char*> names;
    for (option_group group : list_order) {
        for (const option_row* row : rows_in(group)) {
            names.push_back(row->name);
            for (const char* alias : row->aliases)
                if (alias) names.push_back(alias);
        }
    }
    return names;
}

std::string command_line::shown(const option_row& row) {
    if (row.shown) return row.shown;
    return row.value_name ? std::string(row.name) + " " + row.value_name : std::string(row.name);
}

// The row of the argument at `index` when it is an option that takes the
// next argument whatever it is, or null.
const option_row* command_line::value_row(int index) const {
    const int r = row_of_[static_cast<size_t>(index)];
    return r >= 0 && table_[r].value == option_value::next ? &table_[r] : nullptr;
}

// "the options are -in SCRIPT..., -out LOG, ... and -h (--vocabulary and
// --schema print what scripts can say)": the options of a run and of live
// runs with their values, --help by its first name, then the declarations.
std::string command_line::options_list() const {
    std::vector<std::string> names;
    for (option_group group : {option_group::run, option_group::live, option_group::help})
        for (const option_row* row : rows_in(group))
            names.push_back(group == option_group::help || !row->value_name
                                ? std::string(row->name)
                                : std::string(row->name) + " " + row->value_name);
    std::string text = "the options are ";
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    std::vector<const option_row*> declarations;
    for (const option_row* row : rows_in(option_group::declarations))
        if (row->help[0]) declarations.push_back(row);
    if (!declarations.empty()) {
        text += " (";
        for (size_t i = 0; i < declarations.size(); ++i)
            text += std::string(i == 0 ? "" : i + 1 == declarations.size() ? " and " : ", ") + declarations[i]->name;
        text += declarations.size() == 1 ? " prints what scripts can say)" : " print what scripts can say)";
    }
    return text;
}

void command_line::print_usage(FILE* out, const char* program) const {
    // The synopsis: the options of a run on the first line, the live ones
    // nested in the first of them on the second, the declarations on the third.
    const std::string usage = std::string("usage: ") + program + " ";
    std::string text = usage;
    bool first = true;
    for (const option_row* row : rows_in(option_group::run)) {
        if (!row->help[0]) continue;
        text += std::string(first ? "[" : " [") + shown(*row) + "]";
        first = false;
    }
    // The live options go on as many lines as they need, none longer than
    // the first, each under the first option after the one that nests them.
    const size_t width = text.size();
    text += "\n";
    std::vector<const option_row*> live = rows_in(option_group::live);
    if (!live.empty()) {
        std::string line = std::string(usage.size(), ' ') + "[" + shown(*live[0]);
        const size_t indent = line.size() + 1;
        for (size_t i = 1; i < live.size(); ++i) {
            std::string item = "[" + shown(*live[i]) + "]";
            if (line.size() + 1 + item.size() + (i + 1 == live.size() ? 1 : 0) > width) {
                text += line + "\n";
                line = std::string(indent - 1, ' ');
            }
            line += " " + item;
        }
        text += line + "]\n";
    }
    std::vector<const option_row*> declarations;
    for (const option_row* row : rows_in(option_group::declarations))
        if (row->help[0]) declarations.push_back(row);
    if (!declarations.empty()) {
        text += std::string(std::strlen("usage: "), ' ') + program + " ";
        for (size_t i = 0; i < declarations.size(); ++i) text += (i ? " | " : "") + shown(*declarations[i]);
        text += "\n";
    }
    // Each option with its lines: the first beside it (from column 17), the
    // others under that.
    constexpr size_t column = 17;
    for (option_group group : usage_order) {
        for (const option_row* row : rows_in(group)) {
            if (!row->help[0]) continue;
            std::string head = "  " + shown(*row);
            head += head.size() + 2 <= column ? std::string(column - head.size(), ' ') : std::string("  ");
            text += head + row->help[0] + "\n";
            for (size_t l = 1; l < sizeof row->help / sizeof *row->help && row->help[l]; ++l)
                text += std::string(column, ' ') + row->help[l] + "\n";
        }
    }
    std::fputs(text.c_str(), out);
}

void command_line::warn_unused(bool scripts_given) const {
    const int count = count_;
    char** const arguments = arguments_;
    const script_place on_command_line;
    // An option that takes a value takes the next argument whatever it is:
    // `-out -in a.xml` names the log "-in". A value that is an option's name
    // is almost surely a forgotten file name.
    for (int i = 1; i + 1 < count; ++i) {
        const option_row* takes = value_row(i);
        if (!takes) continue;
        const char* value = arguments[++i];
        if (!is_known_option(value)) continue;
        std::string advice = std::string("write ") + takes->name + " " + takes->value_name;
        if (takes->names_file)
            advice += std::string(" (a file that is named ") + value + ": " + takes->name + " ./" + value + ")";
        warn_at(warn_unknown_argument, on_command_line, advice.c_str(), "%s takes \"%s\", the argument after it, for %s",
                takes->name, value, takes->names_file ? "its file name" : "the suite's name");
    }
    for (int i = 1; i < count; ++i) {
        if (taken_[static_cast<size_t>(i)]) continue;
        const char* argument = arguments[i];
        // The file names after this argument that nothing took go with it.
        int end = i + 1;
        while (end < count && !taken_[static_cast<size_t>(end)] && !is_option(arguments[end])) ++end;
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
            warn_at(warn_unknown_argument, on_command_line, advice.c_str(), "unknown argument%s %s", several ? "s" : "",
                    names.c_str());
        } else if (std::strcmp(argument, "-in") == 0) {
            std::string advice = "name every script after the first -in";
            warn_at(warn_unknown_argument, on_command_line, advice.c_str(), "a second -in: only the first one counts%s",
                    not_run.c_str());
        } else if (i + 1 == count && value_row(i)) {
            const option_row* takes = value_row(i);
            std::string advice = std::string(takes->without) + ": write " + takes->name + " " + takes->value_name;
            warn_at(warn_unknown_argument, on_command_line, advice.c_str(), "%s without %s after it", argument,
                    takes->names_file ? "a file name" : "a name");
        } else {
            const std::vector<const char*> known = known_names();
            const char* meant = nearest_name(argument, known.data(), known.size());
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
                advice = options_list();
            }
            warn_at(warn_unknown_argument, on_command_line, advice.c_str(), "unknown option \"%s\"%s", argument,
                    not_run.c_str());
        }
        i = end - 1;
    }
    if (!scripts_given)
        warn_at(warn_no_script, on_command_line, "name the scripts after -in: moduletest -in script.xml",
                "no script to run");
}
