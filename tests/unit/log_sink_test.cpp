// Tests of the result log's file: what an old file keeps when the log is
// opened over it (at every moment a prefix of the new log or the old file
// whole, never a mix), records that arrive whole through the block, the
// script that names the log itself, and the block written out when a signal
// ends the process.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/log_sink.h"

namespace {

const char head[] = "<?xml version=\"1.0\"?>\n<test>\n<steps>\n";
const size_t head_length = sizeof head - 1;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file of this test's own: CTest runs each test as a process of its own, at
// the same time as the others.
std::string scratch(const char* name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string own = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : own)
        if (c == '/') c = '_';
    return testing::TempDir() + "log_sink_" + own + "_" + name;
}

struct old_file {
    const char* what;
    bool exists;
    std::string text;
    size_t kept;  // bytes of it the new log keeps when it is opened
};

class OldFile : public testing::TestWithParam<old_file> {};

TEST_P(OldFile, KeepsOnlyWhatTheNewLogBeginsWith) {
    const old_file& c = GetParam();
    std::string path = scratch("old.xml");
    unlink(path.c_str());
    if (c.exists) write_file(path, c.text);

    log_sink sink;
    ASSERT_TRUE(sink.open(path.c_str(), head, head_length));
    // Right after opening, the file is a prefix of the new log.
    EXPECT_EQ(read_file(path), std::string(head, c.kept));

    std::string expected = head;
    sink.put(head, head_length);
    std::string big(3 * log_sink::block_size + 17, 'r');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    xml_out out = sink.record_out();
    out.put(big.data(), big.size());  // a record larger than the block
    out.put('\n');
    sink.record_done(out);
    expected += big + "\n";
    sink.put("<dbg/>\n", 7);
    expected += "<dbg/>\n";
    // Whole blocks have gone out; the file is still a prefix of the log.
    std::string partial = read_file(path);
    EXPECT_EQ(partial.size() % log_sink::block_size, 0u);
    EXPECT_EQ(expected.compare(0, partial.size(), partial), 0);
    sink.close();
    EXPECT_EQ(read_file(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldFile,
    testing::Values(old_file{"none", false, "", 0}, old_file{"empty", true, "", 0},
                    old_file{"an old log", true, std::string(head) + std::string(100000, 'o'), head_length},
                    old_file{"the head only", true, head, head_length},
                    old_file{"a part of the head", true, std::string(head, 10), 10},
                    old_file{"other bytes", true, "hello, world", 0},
                    old_file{"different after ten bytes", true, std::string(head, 10) + "X" + std::string(5000, 'x'),
                             10}),
    [](const testing::TestParamInfo<old_file>& param) {
        std::string name;
        for (const char* p = param.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(LogSink, OpensADeviceAsAnyOutput) {
    log_sink sink;
    ASSERT_TRUE(sink.open("/dev/null", head, head_length));
    sink.put(head, head_length);
    sink.close();
}

// In a child process that a hang cannot keep: a reader waits on the pipe, and
// the log is opened and written once it does; 0 when the reader got it all.
void write_to_a_waiting_reader(const std::string& path) {
    alarm(10);
    std::string got;
    std::thread reader([&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        char area[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, area, sizeof area)) > 0) got.append(area, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    usleep(100000);  // the reader is waiting in open by now
    log_sink sink;
    if (!sink.open(path.c_str(), head, head_length)) _exit(2);
    sink.put(head, head_length);
    sink.put("<exe/>\n", 7);
    sink.close();
    reader.join();
    _exit(got == std::string(head) + "<exe/>\n" ? 0 : 1);
}

TEST(LogSinkDeathTest, ANamedPipeGetsTheWholeLog) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::string path = scratch("pipe");
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A pipe is opened for writing only: opening it to read as well wakes the
    // reader, which could then find no writer and stop before the log comes.
    EXPECT_EXIT(write_to_a_waiting_reader(path), testing::ExitedWithCode(0), "");
    unlink(path.c_str());
}

TEST(LogSink, FailsWhereNoFileCanBeMade) {
    log_sink sink;
    EXPECT_FALSE(sink.open((testing::TempDir() + "no-such-folder/log.xml").c_str(), head, head_length));
    EXPECT_FALSE(sink.is_open());
}

TEST(LogSink, AScriptThatIsTheLogFindsItEmptyUntilSomethingWasWritten) {
    std::string path = scratch("self.xml");
    write_file(path, std::string(head) + "old steps");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);

    log_sink sink;
    ASSERT_TRUE(sink.open(path.c_str(), head, head_length));
    sink.put(head, head_length);
    sink.empty_if_same_file(info.st_dev, info.st_ino + 1);  // another file
    EXPECT_EQ(read_file(path), head);
    sink.empty_if_same_file(info.st_dev, info.st_ino);
    EXPECT_EQ(read_file(path), "");
    sink.close();
    EXPECT_EQ(read_file(path), head);  // the head was still in the block

    // Once bytes have gone to the file, it is left as it is.
    ASSERT_TRUE(sink.open(path.c_str(), head, head_length));
    sink.put(head, head_length);
    sink.flush();
    sink.empty_if_same_file(info.st_dev, info.st_ino);
    EXPECT_EQ(read_file(path), head);
    sink.close();
}

TEST(LogSink, EndingFlushWritesThroughAfterwards) {
    std::string path = scratch("end.xml");
    log_sink sink;
    ASSERT_TRUE(sink.open(path.c_str(), head, head_length));
    sink.put(head, head_length);
    flush_open_log();
    EXPECT_EQ(read_file(path), head);
    sink.put("late\n", 5);  // after the end (a destructor at exit, say): written at once
    EXPECT_EQ(read_file(path), std::string(head) + "late\n");
    sink.close();
}

// In a child process: opens the log, writes records, and ends by `how`.
void write_and_die(const std::string& path, void (*how)()) {
    static log_sink sink;
    if (!sink.open(path.c_str(), head, head_length)) _exit(3);
    flush_log_on_fatal_signals();
    sink.put(head, head_length);
    sink.put("<exe/>\n", 7);
    how();
    _exit(4);  // not reached
}

void terminated() { raise(SIGTERM); }

void faulted() {
    // A real fault on a page that cannot be written.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

void aborted() { std::abort(); }

TEST(LogSinkDeathTest, AFatalSignalWritesTheBlockFirst) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const struct {
        const char* name;
        void (*how)();
        int signal;
    } cases[] = {{"sigterm", terminated, SIGTERM}, {"fault", faulted, SIGSEGV}, {"abort", aborted, SIGABRT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = scratch(c.name);
        unlink(path.c_str());
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reports the fault and exits in its own way.
        EXPECT_EXIT(write_and_die(path, c.how), [](int) { return true; }, "");
#else
        EXPECT_EXIT(write_and_die(path, c.how), testing::KilledBySignal(c.signal), "");
#endif
        EXPECT_EQ(read_file(path), std::string(head) + "<exe/>\n");
    }
}

// A signal the program was started with ignored (SIGINT of a job in the
// background, say) stays ignored.
void ignored_signal_goes_on() {
    signal(SIGTERM, SIG_IGN);
    flush_log_on_fatal_signals();
    raise(SIGTERM);
    _exit(0);
}

TEST(LogSinkDeathTest, AnIgnoredSignalStaysIgnored) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(ignored_signal_goes_on(), testing::ExitedWithCode(0), "");
}

}  // namespace
