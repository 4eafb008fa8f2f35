// The table of moduletest's options (see options.h). The passes follow the
// order in which the program acts on them: what it declares instead of a
// run and --help before anything else, then the log and report options with
// -strict in one walk (so that `-out -strict` names the log "-strict"),
// -debug, the scripts of -in, and last the options of live runs.
#include "main/options.h"

namespace {

// clang-format off
const option_row rows[] = {
    {option_in, "-in", {}, option_value::list, "SCRIPT...", 4, true, option_group::run, false, nullptr,
     {"run these scripts in order (the list ends at the next",
      "argument that begins with '-'; only the first -in counts)"}, nullptr},
    {option_out, "-out", {}, option_value::next, "LOG", 2, false, option_group::run, true,
     "the log is written to out.xml",
     {"write the result log to LOG (default out.xml)"}, nullptr},
    {option_html, "-html", {}, option_value::next, "REPORT", 2, false, option_group::run, true,
     "no report is written",
     {"also write the log as a self-contained HTML report"}, nullptr},
    {option_junit, "-junit", {}, option_value::next, "FILE", 2, false, option_group::run, true,
     "no JUnit file is written",
     {"also write the result as a JUnit XML file for CI servers",
      "(one testcase per script; -junit-suite NAME names the suite)"}, nullptr},
    {option_junit_suite, "-junit-suite", {}, option_value::next, "NAME", 2, false, option_group::run, false,
     "the suite is named moduletest", {}, nullptr},
    {option_strict, "-strict", {}, option_value::none, nullptr, 2, false, option_group::run, false, nullptr,
     {"fail on every warning (a mistake the run could go past)"}, nullptr},
    {option_debug, "-debug", {}, option_value::none, nullptr, 3, false, option_group::run, false, nullptr,
     {"wait for a debugger to attach before starting"}, nullptr},
    {option_live, "-live", {}, option_value::none, nullptr, 5, false, option_group::live, false, nullptr,
     {"run the modules on real services: the WebSocket client against",
      "real servers, the message store on a real listener and FastCGI",
      "responder; the doubles' steps are passed over, and each",
      "notification or event the script expects is waited for"}, nullptr},
    {option_timeout, "-timeout", {}, option_value::next_plain, "SECONDS", 5, false, option_group::live, false,
     nullptr, {"how long -live waits for one notification or event",
               "(default 10)"}, nullptr},
    {option_tls_ca, "-tls-ca", {}, option_value::next_plain, "FILE", 5, false, option_group::live, true, nullptr,
     {"also trust the PEM certificates in FILE for wss://"}, nullptr},
    {option_record, "-record", {}, option_value::next_plain, "FILE", 5, false, option_group::live, true, nullptr,
     {"write the live session to FILE as a script for the doubles"}, nullptr},
    // The message store's real platform (live/store_live_platform.h).
    {option_listen, "-listen", {}, option_value::next_plain, "ADDRESS", 5, false, option_group::live, false, nullptr,
     {"where the message store's WebSocket listener listens: PORT,",
      "IPv4:PORT or [IPv6]:PORT (default 127.0.0.1, a port the system",
      "chooses); again for more addresses"}, nullptr},
    {option_fcgi, "-fcgi", {}, option_value::next_plain, "ADDRESS", 5, false, option_group::live, false, nullptr,
     {"where its FastCGI responder listens: unix:PATH, IPv4:PORT or",
      "[IPv6]:PORT (default: nowhere)"}, nullptr},
    {option_tls_cert, "-tls-cert", {}, option_value::next_plain, "FILE", 5, false, option_group::live, true, nullptr,
     {"the listener speaks TLS with the PEM certificate chain in FILE"}, nullptr},
    {option_tls_key, "-tls-key", {}, option_value::next_plain, "FILE", 5, false, option_group::live, true, nullptr,
     {"and the PEM private key in FILE (the two go together)"}, nullptr},
    {option_max_message, "-max-message", {}, option_value::next_plain, "BYTES", 5, false, option_group::live, false,
     nullptr, {"the largest message the listener takes (default 1048576)"}, nullptr},
    {option_max_connections, "-max-connections", {}, option_value::next_plain, "N", 5, false, option_group::live,
     false, nullptr, {"connections each service keeps open at once (default 1024)"}, nullptr},
    {option_handshake_timeout, "-handshake-timeout", {}, option_value::next_plain, "SECONDS", 5, false,
     option_group::live, false, nullptr, {"how long a client's opening handshake may take",
                                          "(default 10)"}, nullptr},
    {option_help, "-h", {"-help", "--help"}, option_value::none, nullptr, 1, false, option_group::help, false,
     nullptr, {"print this text"}, "-h, -help, --help"},
    {option_vocabulary, "--vocabulary", {}, option_value::none, nullptr, 0, false, option_group::declarations,
     false, nullptr, {"print every step, event, call and attribute a script can use"}, nullptr},
    {option_schema, "--schema", {}, option_value::next_plain, "FILE", 0, false, option_group::declarations, true,
     nullptr, {"write the RELAX NG schema of the scripts to FILE (or print it)"}, "--schema [FILE]"},
    // The vocabulary as the documentation's Markdown page, which the build
    // writes (docs/vocabulary.md): a tool of the build, not in the usage.
    {option_vocabulary_page, "--vocabulary-page", {}, option_value::next_plain, "FILE", 0, false,
     option_group::declarations, true, nullptr, {}, "--vocabulary-page [FILE]"},
};
// clang-format on

constexpr size_t row_count = sizeof rows / sizeof *rows;

// The same table without the rows of live runs.
struct table_without_live {
    // Sized for the whole table, since the number of rows that stay is known only after the
    // constructor's loop. With the 22 rows above, 11 belong to option_group::live, so 11 entries
    // are filled and the other 11 hold no option.
    option_row rows[row_count];
    // Both the number of rows kept so far and the index of the next free entry. It must start at 0
    // before the loop runs, and it cannot pass row_count, because each source row is copied at
    // most once.
    size_t count = 0;
    // Copies the rows that stay, closing the gaps the live ones leave, so that a reader can walk
    // the result from 0 to count without testing groups. The order of the full table is kept,
    // which the passes described at the top rely on: -debug stays at index 6, and -h moves from
    // index 18 to index 7.
    table_without_live() {
        // The qualifier matters: inside this struct a plain `rows` is the member being filled, so
        // the loop would read its own unfilled entries instead of the full table.
        for (const option_row& row : ::rows)
            if (row.group != option_group::live) this->rows[count++] = row;
    }
};

}  // namespace

// Hands out one of two tables in static storage: the caller frees nothing and may keep the
// pointer. The array has no end marker, so its length travels only through `count`, which both
// paths set, whatever it held before. A new option needs just its row in the table; its group
// decides whether it shows up when `live` is false.
const option_row* moduletest_options(bool live, size_t& count) {
    // A program with live modules gets the table itself, uncopied, with all 22 rows.
    if (live) {
        count = row_count;
        return rows;
    }
    // Built on the first call with `live` false and kept from then on, so later calls return the
    // same pointer and do no copying. The language makes this initialization happen once even when
    // threads call at the same time.
    static const table_without_live without;
    // The filled part, 11 rows, not row_count: a reader given 22 would run on into entries that
    // hold no option.
    count = without.count;
    return without.rows;
}

// The literals join into one string, so each line carries its own line feed. A const array at
// namespace scope is private to its source file unless declared extern first; the declaration in
// options.h does that, and without that include the other files would fail to link.
const char options_epilogue[] =
    "exit status: 0 when all scripts ran (or an expected assertion ended the\n"
    "run), 1 after the first failure, printed as \"Error: <cause>\".\n"
    "See README.md for how to write scripts and read the log.\n";
