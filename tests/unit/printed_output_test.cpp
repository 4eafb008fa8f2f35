// Tests of printed_output (engine/printed_output.h), the stream that -html
// puts in place of standard output: every byte reaches the real stream at
// once, unchanged and in order among what is written there directly; the copy
// is cut into pieces by the record count at the moment of printing; what
// comes past its bounds is passed on and counted; and standard output is
// given back when it ends. The real stream here is a temporary file; the
// checks come after standard output is the test's own again, since GoogleTest
// prints its failures there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/printed_output.h"

namespace {

class PrintedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = stdout;
        real_ = std::tmpfile();
        ASSERT_NE(real_, nullptr);
        stdout = real_;
    }
    void TearDown() override {
        give_back();
        std::fclose(real_);
    }
    void give_back() { stdout = saved_; }

    std::string real_bytes() {
        std::fflush(real_);
        std::rewind(real_);
        std::string bytes;
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, real_)) > 0;) bytes.append(chunk, n);
        return bytes;
    }

    std::FILE* saved_ = nullptr;
    std::FILE* real_ = nullptr;
};

TEST_F(PrintedOutput, PassesEveryByteOnInOrderAndKeepsThemByRecord) {
    unsigned long records = 0;
    bool replaced = false, given_back = false;
    std::vector<printed_piece> pieces;
    std::string kept;
    unsigned long long left_out = 1;
    {
        printed_output printed(&records);
        replaced = stdout != real_;
        std::printf("Path = %s\n", "/chat");
        std::fputs("direct ", real_);  // written to the real stream itself, between two prints
        records = 2;
        std::printf("68 65 ");
        std::putchar('\n');
        std::fwrite("\0\xff", 1, 2, stdout);
        records = 5;
        std::printf("last\n");

        run_output run;
        printed.describe(run);
        pieces.assign(run.pieces, run.pieces + run.piece_count);
        kept.assign(run.printed, run.printed_length);
        left_out = run.printed_left_out;
    }
    given_back = stdout == real_;
    std::printf("after\n");
    give_back();

    EXPECT_TRUE(replaced);
    EXPECT_TRUE(given_back) << "standard output given back";
    EXPECT_EQ(real_bytes(), std::string("Path = /chat\ndirect 68 65 \n\0\xff" "last\nafter\n", 40));
    EXPECT_EQ(kept, std::string("Path = /chat\n68 65 \n\0\xff" "last\n", 27));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].after_record, 0u);
    EXPECT_EQ(pieces[0].length, 13u);
    EXPECT_EQ(pieces[1].after_record, 2u);
    EXPECT_EQ(pieces[1].length, 9u);
    EXPECT_EQ(pieces[2].after_record, 5u);
    EXPECT_EQ(pieces[2].length, 5u);
    EXPECT_EQ(left_out, 0u);
}

TEST_F(PrintedOutput, PastItsBoundsPassesOnAndCounts) {
    unsigned long records = 0;
    printed_output printed(&records);
    const std::string line(1000, 'x');
    size_t written = 0;
    while (written <= printed_output::max_bytes + 5000) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        written += line.size();
        records++;  // a piece each
    }
    run_output run;
    printed.describe(run);
    give_back();
    EXPECT_LE(run.printed_length, printed_output::max_bytes);
    EXPECT_EQ(run.printed_length + run.printed_left_out, written);
    EXPECT_EQ(run.piece_count, run.printed_length / line.size());
    EXPECT_EQ(real_bytes().size(), written);
}

TEST_F(PrintedOutput, PiecesAreBoundedToo) {
    unsigned long records = 0;
    printed_output printed(&records);
    for (size_t i = 0; i < printed_output::max_pieces + 10; ++i) {
        std::putchar('a');
        records++;
    }
    std::putchar('b');
    run_output run;
    printed.describe(run);
    give_back();
    EXPECT_EQ(run.piece_count, printed_output::max_pieces);
    EXPECT_EQ(run.printed_length, printed_output::max_pieces);
    EXPECT_EQ(run.printed_left_out, 11u);
    EXPECT_EQ(real_bytes().size(), printed_output::max_pieces + 11);
}

}  // namespace
