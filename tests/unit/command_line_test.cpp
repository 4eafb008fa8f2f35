// The table of options read in passes (main/command_line.h, main/options.h):
// which occurrence each option takes, what its value is, and what the usage
// text shows of a table with and without the options of live runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/options.h"

namespace {

struct parse_case {
    const char* name;
    std::vector<std::string> arguments;
    const char* log;                   // the value of the last -out, or null
    std::vector<std::string> scripts;  // the list of the first -in
    bool strict;
    bool live;
    const char* record;
};

std::vector<std::string> scripts_of(const command_line& line) {
    std::vector<std::string> scripts;
    if (!line.given(option_in)) return scripts;
    const option_use& use = line.uses(option_in)[0];
    for (int i = use.value; i < use.end; ++i) scripts.push_back(line.argument(i));
    return scripts;
}

class Passes : public ::testing::TestWithParam<parse_case> {};

TEST_P(Passes, EachOptionTakesWhatItsPassGivesIt) {
    const parse_case& c = GetParam();
    std::vector<std::string> words = c.arguments;
    words.insert(words.begin(), "moduletest");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    size_t count = 0;
    const option_row* table = moduletest_options(true, count);
    command_line line(static_cast<int>(argv.size()), argv.data(), table, count);
    EXPECT_STREQ(line.last_value(option_out), c.log);
    EXPECT_EQ(scripts_of(line), c.scripts);
    EXPECT_EQ(line.given(option_strict), c.strict);
    EXPECT_EQ(line.given(option_live), c.live);
    EXPECT_STREQ(line.last_value(option_record), c.record);
}

const parse_case parse_cases[] = {
    {"plain", {"-in", "a.xml", "b.xml", "-out", "log.xml"}, "log.xml", {"a.xml", "b.xml"}, false, false, nullptr},
    // The last -out with a value wins; -out as the last argument is no option.
    {"last_out_wins", {"-out", "1.xml", "-in", "a.xml", "-out", "2.xml", "-out"}, "2.xml", {"a.xml"}, false, false,
     nullptr},
    // -out takes "-in" for the log's name, and the -in pass still finds that -in.
    {"value_is_option_of_another_pass", {"-out", "-in", "a.xml"}, "-in", {"a.xml"}, false, false, nullptr},
    // -strict is the value of -out in the same pass, so it is not in effect.
    {"value_is_option_of_the_same_pass", {"-in", "a.xml", "-out", "-strict"}, "-strict", {"a.xml"}, false, false,
     nullptr},
    // Only the first -in counts; its list ends at the next option.
    {"first_in_only", {"-in", "a.xml", "-strict", "b.xml", "-in", "c.xml"}, nullptr, {"a.xml"}, true, false,
     nullptr},
    {"empty_list", {"-in", "-out", "log.xml"}, "log.xml", {}, false, false, nullptr},
    // A live value is no option-name: -record before another option has none.
    {"live_value", {"-live", "-record", "r.xml", "-in", "a.xml"}, nullptr, {"a.xml"}, false, true, "r.xml"},
    {"live_value_missing", {"-record", "-live"}, nullptr, {}, false, true, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, Passes, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<parse_case>& p) { return p.param.name; });

std::string usage_of(bool live) {
    size_t count = 0;
    const option_row* table = moduletest_options(live, count);
    char name[] = "moduletest";
    char* argv[] = {name};
    command_line line(1, argv, table, count);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    line.print_usage(out, "moduletest");
    std::fclose(out);
    std::string usage(text, size);
    free(text);
    return usage;
}

TEST(Usage, ShowsEveryOptionOfTheTableInItsGroup) {
    const std::string usage = usage_of(true);
    EXPECT_EQ(usage.substr(0, usage.find('\n') + 1),
              "usage: moduletest [-in SCRIPT...] [-out LOG] [-html REPORT] [-junit FILE] [-strict] [-debug]\n");
    // The live options nest in -live, on as many lines as they need, none
    // longer than the first.
    const char live_synopsis[] =
        "\n                  [-live [-timeout SECONDS] [-tls-ca FILE] [-record FILE] [-listen ADDRESS]\n"
        "                         [-fcgi ADDRESS] [-tls-cert FILE] [-tls-key FILE]\n"
        "                         [-max-message BYTES] [-max-connections N]\n"
        "                         [-handshake-timeout SECONDS]]\n"
        "       moduletest --vocabulary | --schema [FILE]\n";
    EXPECT_NE(usage.find(live_synopsis), std::string::npos) << usage;
    const size_t first_width = usage.find('\n');
    size_t synopsis_end = usage.find("\n  -in ");
    for (size_t at = 0; at < synopsis_end;) {
        size_t next = usage.find('\n', at);
        EXPECT_LE(next - at, first_width) << usage.substr(at, next - at);
        at = next + 1;
    }
    // Options longer than the first column keep two spaces before their text.
    EXPECT_NE(usage.find("\n  -timeout SECONDS  how long"), std::string::npos);
    EXPECT_NE(usage.find("\n  -out LOG       write"), std::string::npos);
    // --help's own line comes last.
    EXPECT_EQ(usage.substr(usage.rfind("\n  ") + 1), "  -h, -help, --help  print this text\n");
}

TEST(Usage, AProgramWithoutLiveRunsKnowsNoLiveOption) {
    const std::string usage = usage_of(false);
    EXPECT_EQ(usage.find("-live"), std::string::npos);
    EXPECT_EQ(usage.find("-timeout"), std::string::npos);
    size_t count = 0;
    const option_row* table = moduletest_options(false, count);
    std::string live = "-live";
    char name[] = "moduletest";
    char* argv[] = {name, &live[0]};
    command_line line(2, argv, table, count);
    EXPECT_FALSE(line.given(option_live));
}

}  // namespace
