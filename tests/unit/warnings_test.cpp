// Tests of the warning helpers that have a contract of their own: the
// misspelling finder behind "did you mean", and a warning raised where no
// engine receives it.
#include <gtest/gtest.h>

#include "engine/warnings.h"

namespace {

struct spelling_case {
    const char* word;
    const char* meant;  // null: no suggestion
};

class NearestName : public ::testing::TestWithParam<spelling_case> {};

const char* const options[] = {"-in", "-out", "-html", "-debug", "-strict", "-h", "-help", "--help"};
const char* const events[] = {"Connect", "Send", "Recv", "Close", "uri", "SocketRecvResult", "hex"};

TEST_P(NearestName, SuggestsOnlyLikelySlips) {
    const spelling_case& c = GetParam();
    const char* found = nearest_name(c.word, options, sizeof options / sizeof *options);
    if (!found) found = nearest_name(c.word, events, sizeof events / sizeof *events);
    if (c.meant) {
        ASSERT_NE(found, nullptr) << c.word;
        EXPECT_STREQ(found, c.meant) << c.word;
    } else {
        EXPECT_EQ(found, nullptr) << c.word << " gave " << found;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearestName,
    ::testing::Values(spelling_case{"--in", "-in"}, spelling_case{"-stirct", "-strict"},  // a transposition is one slip
                      spelling_case{"-ot", "-out"}, spelling_case{"--out", "-out"}, spelling_case{"-htm", "-html"},
                      spelling_case{"Conect", "Connect"}, spelling_case{"url", "uri"}, spelling_case{"hx", "hex"},
                      spelling_case{"SocketRecvResul", "SocketRecvResult"},
                      // exact names, other short names, and words far from every name
                      spelling_case{"-in", nullptr}, spelling_case{"-x", nullptr}, spelling_case{"-input", nullptr},
                      spelling_case{"", nullptr}, spelling_case{"Disconnect", nullptr},
                      spelling_case{"a-word-longer-than-sixty-four-characters-is-never-compared-with-any-name", nullptr}));

TEST(Warnings, WithoutAnEngineTheyArePrintedAsTheyAre) {
    set_warning_sink(nullptr);
    testing::internal::CaptureStderr();
    warn_at(warn_no_script, script_place(), "do this", "found %d things", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "moduletest: warning: found 3 things\n  do this\n");
}

}  // namespace
