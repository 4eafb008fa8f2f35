// options: the options of moduletest, in the one table that the parser,
// --help, the warnings about unused arguments and live runs read
// (main/command_line.h), and what a run takes from them.
#pragma once

#include <cstddef>

#include "main/command_line.h"

// The program's name for each option of the table.
enum option_id {
    option_in,
    option_out,
    option_html,
    option_junit,
    option_junit_suite,
    option_strict,
    option_debug,
    option_live,
    option_timeout,
    option_tls_ca,
    option_record,
    option_listen,
    option_fcgi,
    option_tls_cert,
    option_tls_key,
    option_max_message,
    option_max_connections,
    option_handshake_timeout,
    option_help,
    option_vocabulary,
    option_schema,
    option_vocabulary_page,
};

// The table. With `live` false the rows of live runs are left out: a program
// without a real platform for any of its modules knows no -live.
const option_row* moduletest_options(bool live, size_t& count);

// What --help prints after the usage lines of the table.
extern const char options_epilogue[];
