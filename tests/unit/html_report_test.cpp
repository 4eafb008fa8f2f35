// Unit tests of write_html_report: what the page carries for the records of
// a log (a table of small logs and what the summary, the rows' data and the
// viewer's meta data must and must not hold), that any log gives a whole
// page (every cut of a sample log, binary bytes, broken markup), that long
// logs and huge records stream with fixed memory, and that unreadable or
// unwritable files are reported. The page as a browser draws it is checked by
// tests/report.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "report/report.h"

namespace {

const char head[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n"
    "<steps>\n";
const char trailer[] = "</steps>\n<objects>\n<obj name=\"test-engine\" color=\"ff0000\"/>\n";
const char end[] = "</objects>\n</test>\n";

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/html_report_test_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read_file(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// A page's parts: the summary (everything before the rows' data), the rows
// as the viewer reads them from the data, and the viewer's meta data.
struct page_row {
    char kind;
    unsigned long step;  // the step number the viewer shows (0 for the other rows)
    std::string text, obj, label, flags;
};
struct page {
    std::string bytes;
    std::string summary;
    std::vector<page_row> rows;
    std::string meta;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

std::string from_base64(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = c ? std::strchr(alphabet, c) : nullptr;
        if (!at) continue;  // padding
        bits = bits << 6 | static_cast<uint32_t>(at - alphabet);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

// The bytes of DEFLATE's stored blocks (the tests write the data stored).
std::string unstore(const std::string& deflated) {
    std::string out;
    size_t p = 0;
    while (p + 5 <= deflated.size()) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(deflated.data()) + p;
        size_t n = b[1] | b[2] << 8;
        EXPECT_EQ(n, static_cast<size_t>((b[3] | b[4] << 8) ^ 0xFFFF)) << "a stored block's length and its complement";
        out += deflated.substr(p + 5, n);
        p += 5 + n;
        if (b[0] & 1) break;
    }
    EXPECT_EQ(p, deflated.size()) << "bytes after the last block";
    return out;
}

page read_page(const std::string& bytes) {
    page result;
    result.bytes = bytes;
    const std::string data_start = "<script type=\"text/x-mt\" data-s=\"";
    const std::string kinds_start = "<script type=\"text/x-mt-k\">";
    size_t first = bytes.find(data_start);
    size_t meta_at = bytes.find("<script type=\"application/json\" id=\"mt-meta\">");
    result.summary = bytes.substr(0, std::min(first, meta_at));
    for (size_t at = first; at != std::string::npos && at < meta_at; at = bytes.find(data_start, at + 1)) {
        size_t data = bytes.find('>', at) + 1;
        unsigned long step = std::strtoul(bytes.c_str() + at + data_start.size(), nullptr, 10);
        size_t data_end = bytes.find("</script>", data);
        size_t kinds = bytes.find(kinds_start, data_end) + kinds_start.size();
        std::string kind_letters = bytes.substr(kinds, bytes.find("</script>", kinds) - kinds);
        std::vector<std::string> items = split(unstore(from_base64(bytes.substr(data, data_end - data))), '\x1e');
        EXPECT_EQ(items.back(), "") << "the last item ends";
        items.pop_back();
        EXPECT_EQ(items.size(), kind_letters.size()) << "a kind for each item";
        for (size_t i = 0; i < items.size() && i < kind_letters.size(); ++i) {
            std::vector<std::string> fields = split(items[i], '\x1f');
            EXPECT_EQ(fields.size(), 5u) << "four fields, each ended";
            fields.resize(5);
            char kind = kind_letters[i];
            bool is_step = std::strchr("ecio", kind) != nullptr;
            result.rows.push_back({kind, is_step ? ++step : 0, fields[0], fields[1], fields[2], fields[3]});
        }
    }
    if (meta_at != std::string::npos) {
        size_t from = bytes.find('>', meta_at) + 1;
        result.meta = bytes.substr(from, bytes.find("</script>", from) - from);
    }
    return result;
}

// A row as one line: "KIND STEP obj=OBJ label=LABEL flags=FLAGS | TEXT".
std::string row_line(const page_row& r) {
    return std::string(1, r.kind) + " " + std::to_string(r.step) + " obj=" + r.obj + " label=" + r.label +
           " flags=" + r.flags + " | " + r.text;
}
std::string rows_text(const page& p) {
    std::string text;
    for (const page_row& r : p.rows) text += row_line(r) + "\n";
    return text;
}

// The page of a log given as bytes, with what the run adds, if anything. The
// rows' data is stored, not compressed, so that the test reads it as it is.
page report_of(const std::string& log, const run_output* run = nullptr) {
    std::string in = temp_path("in.xml"), out = temp_path("out.html");
    write_file(in, log);
    report_options stored;
    stored.compress = false;
    EXPECT_TRUE(write_html_report(in.c_str(), out.c_str(), run, stored));
    page result = read_page(read_file(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

// A page is whole: it ends, every element of the summary it opens it
// closes, its only scripts are its data, its meta data and its viewer, and
// the meta data counts the rows.
void expect_whole(const page& p) {
    const std::string& bytes = p.bytes;
    ASSERT_GE(bytes.size(), 15u);
    EXPECT_EQ(bytes.substr(bytes.size() - 15), "</body></html>\n");
    EXPECT_EQ(count_of(p.summary, "<div"), count_of(p.summary, "</div>"));
    EXPECT_EQ(count_of(p.summary, "<span"), count_of(p.summary, "</span>"));
    EXPECT_EQ(count_of(p.summary, "<p"), count_of(p.summary, "</p>"));
    EXPECT_EQ(count_of(p.summary, "<script"), 0u);
    EXPECT_EQ(count_of(bytes, "<script"), 2 * count_of(bytes, "<script type=\"text/x-mt\"") + 2);
    EXPECT_NE(p.meta.find("{\"items\":" + std::to_string(p.rows.size()) + ","), std::string::npos) << p.meta;
    EXPECT_EQ(p.meta.find('<'), std::string::npos);
}

struct page_case {
    const char* name;
    std::string log;
    std::vector<std::string> shows;  // in the summary or the rows (rows_text)
    std::vector<std::string> never;
};

std::string complete(const std::string& records, const std::string& objects = "") {
    return std::string(head) + records + trailer + objects + end;
}

class html_report_page : public testing::TestWithParam<page_case> {};

TEST_P(html_report_page, shows_the_records) {
    const page_case& c = GetParam();
    page p = report_of(c.log);
    expect_whole(p);
    std::string shown = p.summary + rows_text(p) + p.meta;
    for (const std::string& s : c.shows) EXPECT_NE(shown.find(s), std::string::npos) << "missing: " << s << "\n" << shown;
    for (const std::string& s : c.never) EXPECT_EQ(shown.find(s), std::string::npos) << "unexpected: " << s;
}

const page_case page_cases[] = {
    {"no_scripts", complete(""),
     {"<span class=\"verdict\">PASSED</span>", "<span id=\"step-count\">0</span> steps", "<span id=\"object-count\">0</span> objects",
      "\"lanes\":[[\"test-engine\",\"ff0000\",0]]", "style=\"--lanes:1;--idle:1\"", "{\"items\":0,"},
     {"\ne "}},
    {"failing_check",
     complete("<exe obj=\"s1\"><SocketConnectComplete/></exe>\n"
              "<chk obj=\"s1\"><Connect address=\"a\"/></chk>\n"
              "<dbg><![CDATA[<chk obj=\"s1\"><Connect address=\"b\"/></chk>\n]]></dbg>\n"
              "<chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n",
              "<obj name=\"s1\" color=\"9090b0\"/>"),
     {"FAILED", "The run failed: <b>check failed</b> in script <code>s.xml</code>", "<a href=\"#failing-step\">failing step 2</a>",
      "<b>Failing step</b><code>&lt;chk obj=&quot;s1&quot;&gt;&lt;Connect address=&quot;a&quot;/&gt;&lt;/chk&gt;</code>",
      "<b>Last debug record</b><code>&lt;chk obj=&quot;s1&quot;&gt;&lt;Connect address=&quot;b&quot;/&gt;&lt;/chk&gt;</code>",
      "e 1 obj=s1 label=SocketConnectComplete flags= | <exe obj=\"s1\"><SocketConnectComplete/></exe>\n",
      "c 2 obj=s1 label=Connect flags= | <chk obj=\"s1\"><Connect address=\"a\"/></chk>\n",
      "d 0 obj= label= flags= | <chk obj=\"s1\"><Connect address=\"b\"/></chk>\n",
      "c 3 obj=test-engine label=check failed flags= | <chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n",
      "\"failing\":1,\"error\":3,\"actual\":2,\"dumps\":[]",
      "<span id=\"step-count\">2</span> steps"},
     {}},
    // The error record counts only as the last record.
    {"error_record_not_last",
     complete("<chk obj=\"test-engine\"><error cause=\"x\"/></chk>\n<exe obj=\"o\"><E/></exe>\n"),
     {"PASSED", "\"failing\":-1,\"error\":-1,\"actual\":-1", "e 2 obj=o label=E"},
     {"failing step"}},
    {"expected_assertion",
     complete("<dbg><![CDATA[ASSERT: btree-put\n]]></dbg>\n<chk obj=\"test_watch\"><ASSERT/></chk>\n"),
     {"PASSED", "The run ended at an expected assertion."},
     {}},
    // Values as the log writes them.
    {"escaped_values",
     complete("<exe obj=\"o\"><E v=\"1 &lt; 2&#xA;&apos;&quot;&amp;\" w='x'/></exe>\n"),
     {"| <exe obj=\"o\"><E v=\"1 &lt; 2&#xA;&apos;&quot;&amp;\" w=\"x\"/></exe>\n"},
     {}},
    {"names_in_meta_data_and_rows",
     complete("<exe obj=\"a&amp;&lt;b\"><E/></exe>\n", "<obj name=\"&lt;i&gt;\" color=\"90b090\"/><obj name=\"q&quot;\\\" color=\"90b0d0\"/>"),
     {"[\"\\u003ci\\u003e\",\"90b090\",0]", "[\"q\\u0022\\u005c\",\"90b0d0\",0]", "[\"a\\u0026\\u003cb\",\"dddddd\",1]",
      "e 1 obj=a&<b label=E flags= | <exe obj=\"a&amp;&lt;b\"><E/></exe>"},
     {"<i>"}},
    // Debug texts: the record's own line feed dropped, "]]>" joined again,
    // bytes that are not text marked, UTF-8 kept.
    {"debug_texts",
     complete("<dbg><![CDATA[a]]]]><![CDATA[>b <x> & \"q\"\nline 2\n]]></dbg>\n"
              "<dbg><![CDATA[\x01\x7f\xff\xc3\xbc\xc0\xaf\xe2\x82\n]]></dbg>\n"),
     {"| a]]>b <x> & \"q\"\nline 2\n",
      "| \x01" "01\x01" "7f\x01" "ff\xc3\xbc\x01" "c0\x01" "af\x01" "e2\x01" "82\n"},
     {"line 2\n\n"}},
    {"nul_byte", complete(std::string("<dbg><![CDATA[a\0b\n]]></dbg>\n", sizeof "<dbg><![CDATA[a\0b\n]]></dbg>\n" - 1)),
     {"| a\x01" "00b\n"}, {}},
    // A "]]>" written unsplit ends the section early; the rest still shows.
    {"unsplit_cdata_end", complete("<dbg><![CDATA[a]]>b\n]]></dbg>\n<exe obj=\"o\"><E/></exe>\n"),
     {"e 1 obj=o label=E", "<span id=\"debug-count\">1</span>"}, {}},
    {"hex_dump_lines",
     complete("<dbg><![CDATA[7ffc12345670: 47 45 54 20 2f 63 68 61 74 20 48 54 54 50 2f 31\n]]></dbg>\n"
              "<dbg><![CDATA[7ffc12345680: 2e\n]]></dbg>\n"
              "<dbg><![CDATA[7ffc12345680: 2e 31 0d 0a 00 00 00 00 00 00 00 00 00 00 00 00 00\n]]></dbg>\n"
              "<dbg><![CDATA[Path = /chat\n]]></dbg>\n"),
     {"h 0 obj= label= flags= | 7ffc12345670: 47", "h 0 obj= label= flags= | 7ffc12345680: 2e\n",
      "d 0 obj= label= flags= | 7ffc12345680: 2e 31", "d 0 obj= label= flags= | Path = /chat\n"},
     {}},
    // Character data that a script's CDATA put into the log unescaped: the
    // stray tags close with the element around them, the next step is a row.
    {"stray_markup_in_data",
     complete("<chk obj=\"s\"><Send><data><html><b></data></Send></chk>\n<exe obj=\"s\"><E/></exe>\n"
              "<exe obj=\"s\"><E>a < b </x> c</E></exe>\n"),
     {"c 1 obj=s label=Send flags= | <chk obj=\"s\"><Send><data><html><b></data></Send></chk>\n", "e 2 obj=s label=E",
      "e 3 obj=s label=E flags= | <exe obj=\"s\"><E>a < b </x> c</E></exe>\n"},
     {"e 4 "}},
    {"inc_and_other_steps",
     complete("<inc file=\"b.xml\"/>\n<foo obj=\"o\"/>\n<exe><E/></exe>\n"),
     {"i 1 obj= label=b.xml flags= | <inc file=\"b.xml\"/>", "o 2 obj=o label=foo flags= | <foo obj=\"o\"/>",
      "e 3 obj= label=E flags= | <exe><E/></exe>"},
     {}},
    // Lanes: the objects list first (a name listed twice once, in its first
    // colour; an entry without a name no lane; a colour that is not one as
    // neutral), then the names that only steps use, in order of appearance.
    {"lane_order",
     complete("<exe obj=\"IRandom\"><E/></exe>\n<exe obj=\"b\"><E/></exe>\n<chk obj=\"test_watch\"><_DNS/></chk>\n<exe obj=\"IRandom\"><E/></exe>\n",
              "<obj name=\"b\" color=\"9090b0\"/><obj color=\"9090f0\"/><obj name=\"b\" color=\"90b090\"/><obj name=\"c\" color=\"red\"/>"),
     {"\"shared\":false,\"lanes\":[[\"test-engine\",\"ff0000\",0],[\"b\",\"9090b0\",1],[\"c\",\"dddddd\",0],"
      "[\"IRandom\",\"dddddd\",1],[\"test_watch\",\"dddddd\",1]]}",
      // Three lanes that steps use and the module's, two narrow ones (no step names test-engine or c).
      "style=\"--lanes:4;--idle:2\"",
      "<span id=\"object-count\">4</span> objects in the objects list and 2 more named only by steps"},
     {"90b090"}},
    // Values show whole; lane names and tag names are kept cut, marked "...".
    {"long_names", complete("<exe obj=\"" + std::string(400, 'n') + "\"><" + std::string(300, 'E') + "/></exe>\n"),
     {"[\"" + std::string(252, 'n') + "...\",\"dddddd\",1]", "label=" + std::string(252, 'E') + "... flags=",
      std::string(400, 'n') + "\"><" + std::string(252, 'E') + ".../>"},
     {"[\"" + std::string(253, 'n')}},
    {"empty_file", "", {"INCOMPLETE", "z 0 obj= label= flags= | \n", "\"complete\":false"}, {}},
    {"not_xml", "\x89PNG\r\n\x1a\n\xff\xfe<<<>>>&&&", {"INCOMPLETE"}, {}},
    {"cut_inside_a_record", std::string(head) + "<chk obj=\"s1\"><Send><data>\"GET / HT",
     {"INCOMPLETE", "c 1 obj=s1 label=Send flags=B | <chk obj=\"s1\"><Send><data>\"GET / HT\n", "z 0 "},
     {}},
};

INSTANTIATE_TEST_SUITE_P(records, html_report_page, testing::ValuesIn(page_cases),
                         [](const testing::TestParamInfo<page_case>& case_info) {
                             return std::string(case_info.param.name);
                         });

const char sample[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n"
    "<steps>\n"
    "<exe obj=\"TestWebsocketClient\"><start/></exe>\n"
    "<exe obj=\"WebsocketClientUser\"><Connect uri=\"ws://h/p?a=1&amp;b=&quot;2&quot;\"/></exe>\n"
    "<dbg><![CDATA[Path = /p\n]]></dbg>\n"
    "<chk obj=\"Dns\"><GetHostByName host=\"h\"/></chk>\n"
    "<dbg><![CDATA[7ffc12345680: 2e 31 0d 0a\n]]></dbg>\n"
    "<chk obj=\"s1\"><Send><data>\"GET\"</data></Send></chk>\n"
    "<dbg><![CDATA[<chk obj=\"s1\"><Send data=\"47\"/></chk>\n]]></dbg>\n"
    "<chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n"
    "</steps>\n<objects>\n<obj name=\"test-engine\" color=\"ff0000\"/>\n"
    "<obj name=\"Dns\" color=\"9090b0\"/><obj name=\"s1\" color=\"9090f0\"/>\n"
    "</objects>\n</test>\n";

// A log cut anywhere (a run killed, a full disk) still gives a whole page.
TEST(html_report, every_cut_of_a_log_gives_a_whole_page) {
    std::string log(sample);
    for (size_t n = 0; n <= log.size(); ++n) {
        page p = report_of(log.substr(0, n));
        SCOPED_TRACE("cut at " + std::to_string(n));
        expect_whole(p);
        if (n == log.size()) {
            EXPECT_NE(p.summary.find("FAILED"), std::string::npos);
        }
    }
}

// Logs with markup broken at random places (a fixed sequence of edits):
// every one gives a whole page.
TEST(html_report, broken_markup_gives_a_whole_page) {
    const char pieces[] = "<>&;/=\"'][!?-#x \n\0\xff\xc3";
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        std::string log(sample);
        for (int edit = 0; edit < 1 + round % 8; ++edit) {
            size_t at = next() % (log.size() + 1);
            char c = pieces[next() % (sizeof pieces - 1)];
            switch (next() % 3) {
            case 0: log.insert(at, 1, c); break;
            case 1: if (at < log.size()) log[at] = c; break;
            default: if (at < log.size()) log.erase(at, 1 + next() % 20); break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expect_whole(report_of(log));
    }
}

long peak_kib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Long logs and huge records stream: the page holds every byte, and memory
// does not grow with the log.
TEST(html_report, long_logs_and_huge_records_stream) {
    std::string in = temp_path("long.xml"), out = temp_path("long.html");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(head, f);
    const unsigned records = 50000;
    for (unsigned i = 0; i < records; ++i) {
        std::fprintf(f, "<chk obj=\"s%u\"><Send><data>\"%0100u\"</data></Send></chk>\n<dbg><![CDATA[line %u\n]]></dbg>\n", i % 8, i, i);
    }
    // Written in pieces, so that the test's own peak stays low.
    const size_t huge = 4u << 20;  // twice the peak growth allowed
    const std::string piece(65536, 'Q');
    auto put_huge = [&] {
        for (size_t n = 0; n < huge; n += piece.size()) std::fwrite(piece.data(), 1, piece.size(), f);
    };
    std::fprintf(f, "<exe obj=\"s1\"><E value=\"");
    put_huge();
    std::fprintf(f, "|end of value\">");
    put_huge();
    std::fprintf(f, "|end of text</E></exe>\n");
    std::fprintf(f, "%s<obj name=\"s1\" color=\"9090b0\"/>%s", trailer, end);
    std::fclose(f);

    long before = peak_kib();
    report_options stored;
    stored.compress = false;
    ASSERT_TRUE(write_html_report(in.c_str(), out.c_str(), nullptr, stored));
    long growth = peak_kib() - before;
    EXPECT_LT(growth, 2 * 1024) << "peak memory grew by " << growth << " KiB";

    page p = read_page(read_file(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    expect_whole(p);
    ASSERT_EQ(p.rows.size(), 2 * records + 1);
    for (unsigned i = 0; i < records; i += 4999) {
        char text[200];
        std::snprintf(text, sizeof text, "<chk obj=\"s%u\"><Send><data>\"%0100u\"</data></Send></chk>", i % 8, i);
        EXPECT_EQ(row_line(p.rows[2 * i]), "c " + std::to_string(i + 1) + " obj=s" + std::to_string(i % 8) +
                                               " label=Send flags= | " + text);
        EXPECT_EQ(row_line(p.rows[2 * i + 1]), "d 0 obj= label= flags= | line " + std::to_string(i));
    }
    const page_row& last = p.rows.back();
    EXPECT_EQ(last.text, "<exe obj=\"s1\"><E value=\"" + std::string(huge, 'Q') + "|end of value\">" + std::string(huge, 'Q') +
                             "|end of text</E></exe>");
    EXPECT_EQ(last.label, "E");
}

// More objects than lanes: the further ones share the last lane.
TEST(html_report, objects_past_the_lanes_share_one) {
    std::string steps, objects;
    for (int i = 0; i < 70; ++i) {
        steps += "<exe obj=\"o" + std::to_string(i) + "\"><E/></exe>\n";
        objects += "<obj name=\"o" + std::to_string(i) + "\" color=\"9090b0\"/>";
    }
    page p = report_of(complete(steps, objects));
    expect_whole(p);
    EXPECT_EQ(count_of(p.meta, "\",\"9090b0\","), 63u);  // o0 to o62; o63 to o69 share the last lane
    EXPECT_NE(p.meta.find("[\"o62\",\"9090b0\",1],[\"other objects\",\"dddddd\",1]]}"), std::string::npos) << p.meta;
    EXPECT_NE(p.meta.find("\"shared\":true"), std::string::npos);
    EXPECT_EQ(p.meta.find("\"o63\""), std::string::npos);
    EXPECT_EQ(row_line(p.rows[69]), "e 70 obj=o69 label=E flags= | <exe obj=\"o69\"><E/></exe>");
}

// What the run adds beside its log.

const char failing_log_records[] =
    "<exe obj=\"s1\"><SocketRecvResult/></exe>\n"                                     // record 1
    "<dbg><![CDATA[trace\n]]></dbg>\n"                                                // 2
    "<chk obj=\"s1\"><Send><data type=\"hex\">01</data></Send></chk>\n"               // 3
    "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n"           // 4
    "<chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n";  // 5

TEST(html_report, the_summary_shows_the_failure_message) {
    const std::string message = "s.xml:3: check failed\n  bytes differ at offset 0: <&>\n              ^^\n";
    run_output run;
    run.failure = message.data();
    run.failure_length = message.size();
    page p = report_of(complete(failing_log_records, "<obj name=\"s1\" color=\"9090b0\"/>"), &run);
    expect_whole(p);
    EXPECT_NE(p.summary.find("<div class=\"excerpt failure\"><b>Standard error</b><code>s.xml:3: check failed\n"
                             "  bytes differ at offset 0: &lt;&amp;&gt;\n              ^^</code></div>"),
              std::string::npos);
    // The failing step by its place in the script and its number.
    EXPECT_NE(p.summary.find("<a href=\"#failing-step\">failing step <code class=\"place\">s.xml:3</code> (step 2)</a>"),
              std::string::npos)
        << p.summary;
    // In place of the last debug record, whose <data/> says nothing of the bytes.
    EXPECT_EQ(p.summary.find("Last debug record"), std::string::npos);
    EXPECT_NE(p.summary.find("<b>Failing step</b>"), std::string::npos);
    EXPECT_NE(p.meta.find("\"failing\":2,\"error\":4,\"actual\":3"), std::string::npos) << p.meta;
    // No output was kept: no switch for it.
    EXPECT_EQ(p.summary.find("id=\"show-out\""), std::string::npos);

    // A failure of the run fails the page even where its log has no error record.
    p = report_of(complete("<exe obj=\"s1\"><E/></exe>\n"), &run);
    expect_whole(p);
    EXPECT_NE(p.summary.find("<span class=\"verdict\">FAILED</span>"), std::string::npos);
    EXPECT_NE(p.summary.find("The run failed without writing an error record."), std::string::npos);
    EXPECT_NE(p.summary.find("<b>Standard error</b>"), std::string::npos);
    EXPECT_EQ(p.summary.find("All steps ran."), std::string::npos);
}

// The places that the failure message's first line may name: only a script
// and a line (and a column) before the cause is taken as the failing step's.
TEST(html_report, the_failing_steps_place_comes_from_the_failure_message) {
    const struct {
        const char* message;
        const char* shown;  // nullptr: the step's number alone
    } cases[] = {
        {"dir/s.xml:40: check failed\n", "failing step <code class=\"place\">dir/s.xml:40</code> (step 2)"},
        {"s.xml:7:74: check failed\n", "failing step <code class=\"place\">s.xml:7:74</code> (step 2)"},
        {"a&lt;b.xml:3: check failed (no steps left)\n", "failing step <code class=\"place\">a&amp;lt;b.xml:3</code> (step 2)"},
        {"s.xml: check failed\n", nullptr},
        {"check failed\n", nullptr},
        {"s.xml:3: check missed\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        run_output run;
        run.failure = c.message;
        run.failure_length = std::strlen(c.message);
        page p = report_of(complete(failing_log_records), &run);
        EXPECT_NE(p.summary.find(c.shown ? c.shown : "failing step 2</a>"), std::string::npos) << p.summary;
    }
}

// The hex dumps of a failing check: each labelled with the side it shows.
TEST(html_report, the_dumps_of_a_failing_check_are_labelled) {
    const std::string hex16 = " 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35";
    auto line = [](const char* address, const std::string& bytes) {
        return "<dbg><![CDATA[" + std::string(address) + ":" + bytes + "\n]]></dbg>\n";
    };
    const std::string step = "<chk obj=\"s1\"><Send><data>\"0123456789012345x\"</data></Send></chk>\n";
    const std::string error = "<chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n";
    const std::string two_dumps = line("7ffc00001000", hex16) + line("7ffc00001010", " 78") + line("55aa00002000", hex16) +
                                  line("55aa00002010", " 36");
    const struct {
        const char* name;
        std::string records;
        const char* failure;
        const char* dumps;
    } cases[] = {
        // A data child: the step's bytes, then the module's.
        {"data", step + two_dumps + "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error, "",
         "\"dumps\":[[1,2,\"expected\"],[3,4,\"actual\"]]"},
        // A text attribute (PutS): the module's text, then the step's.
        {"text", step + two_dumps + "<dbg><![CDATA[<chk obj=\"r1\"><PutS str=\"x\"/></chk>\n]]></dbg>\n" + error, "",
         "\"dumps\":[[1,2,\"actual\"],[3,4,\"expected\"]]"},
        // One side had no bytes: the failure message tells which.
        {"lone_actual", step + line("55aa00002000", " 36") + "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error,
         "s.xml:1: check failed\n  bytes differ at offset 0: expected 0 bytes, actual 1 byte\n", "\"dumps\":[[1,1,\"actual\"]]"},
        {"lone_expected", step + line("55aa00002000", " 36") + "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error,
         "s.xml:1: check failed\n  bytes differ at offset 0: expected 1 byte, actual 0 bytes\n", "\"dumps\":[[1,1,\"expected\"]]"},
        {"lone_unknown", step + line("55aa00002000", " 36") + "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error,
         "", "\"dumps\":[[1,1,\"expected or actual: the other has no bytes\"]]"},
        // Anything else between the step and the call: no labels.
        {"trace_between", step + "<dbg><![CDATA[trace\n]]></dbg>\n" + two_dumps +
                              "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error,
         "", "\"dumps\":[]"},
        {"three_dumps", step + two_dumps + line("66bb00003000", " 37") +
                            "<dbg><![CDATA[<chk obj=\"s1\"><Send><data/></Send></chk>\n]]></dbg>\n" + error,
         "", "\"dumps\":[]"},
        {"no_error", step + two_dumps, "", "\"dumps\":[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_output run;
        run.failure = c.failure;
        run.failure_length = std::strlen(c.failure);
        page p = report_of(complete(c.records), &run);
        expect_whole(p);
        EXPECT_NE(p.meta.find(c.dumps), std::string::npos) << p.meta;
    }
}

// A row of standard output follows the record after which it was printed;
// what was printed before the first record comes first, pieces of one place
// share a row, what comes after the last record ends the rows.
TEST(html_report, printed_output_shows_beside_its_record) {
    const std::string printed = "before\nconnect\n68 65\nlast\nError: check failed\nlate\n";
    const printed_piece pieces[] = {{0, 7}, {1, 8}, {1, 6}, {3, 5}, {5, 20}, {9, 5}};
    run_output run;
    run.printed = printed.data();
    run.printed_length = printed.size();
    run.pieces = pieces;
    run.piece_count = sizeof pieces / sizeof pieces[0];
    page p = report_of(complete(failing_log_records, "<obj name=\"s1\" color=\"9090b0\"/>"), &run);
    expect_whole(p);
    EXPECT_NE(p.summary.find("<input type=\"checkbox\" id=\"show-out\" checked>"), std::string::npos);
    std::string kinds, out;
    for (const page_row& r : p.rows) {
        kinds += r.kind;
        if (r.kind == 'p') out += r.text + "|";
    }
    EXPECT_EQ(kinds, "pepdcpdcpp");
    EXPECT_EQ(out, "before|connect\n68 65|last|Error: check failed|late|");
}

// Pieces that the report cannot take as they stand: a record before one
// already shown, lengths past the bytes, bytes that are not text.
TEST(html_report, printed_output_is_taken_as_it_comes) {
    const std::string printed = std::string("one\ntwo\n\x01<b>\xff");
    const printed_piece pieces[] = {{3, 4}, {1, 4}, {4, 1000}, {4, 7}};
    run_output run;
    run.printed = printed.data();
    run.printed_length = printed.size();
    run.pieces = pieces;
    run.piece_count = sizeof pieces / sizeof pieces[0];
    run.printed_left_out = 123;
    page p = report_of(complete(failing_log_records), &run);
    expect_whole(p);
    std::string kinds, out;
    for (const page_row& r : p.rows) {
        kinds += r.kind;
        if (r.kind == 'p' || r.kind == 'q') out += r.text + "|";
    }
    // The second piece (record 1, after record 3's) shows with the next
    // record's; the last two come after the same record: one row, cut at the
    // end of the bytes.
    EXPECT_EQ(kinds, "edcpdpcq");
    EXPECT_EQ(out, "one\ntwo|\x01" "01<b>\x01" "ff|123 more bytes of standard output are not in the report|");
}

// Records read straight in the writer's form give the page that the
// scanner gives: every log of the script cases and the sample logs, each also
// with its records indented and with one of them broken, read both ways.
TEST(html_report, records_read_directly_give_the_same_page) {
    std::vector<std::string> logs;
    auto files_of = [&logs](const std::string& folder, bool cases) {
        DIR* top = opendir(folder.c_str());
        if (!top) return;
        while (dirent* e = readdir(top)) {
            std::string name = e->d_name;
            if (name[0] == '.') continue;
            if (!cases) {
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) logs.push_back(read_file(folder + "/" + name));
                continue;
            }
            const std::string expected = folder + "/" + name + "/expected";
            if (DIR* inner = opendir(expected.c_str())) {
                while (dirent* f = readdir(inner)) {
                    std::string file = f->d_name;
                    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".xml") == 0)
                        logs.push_back(read_file(expected + "/" + file));
                }
                closedir(inner);
            }
        }
        closedir(top);
    };
    files_of(MODULETEST_SOURCE_DIR "/tests/scripts", true);
    files_of(MODULETEST_SOURCE_DIR "/examples", true);
    files_of(MODULETEST_SOURCE_DIR "/tests/report", false);
    ASSERT_GT(logs.size(), 100u);
    // Records near the writer's form, which the direct reading must leave to
    // the scanner or read as it does.
    std::string deep = "<exe obj=\"o\">", deep_end;
    for (int i = 0; i < 40; ++i) deep += "<d" + std::to_string(i) + ">", deep_end = "</d" + std::to_string(i) + ">" + deep_end;
    const std::string near_form[] = {
        "<?pi x?>\n<exe obj=\"o\"><E/></exe>\n", "<!-- c -->\n<exe obj=\"o\"><E/></exe>\n",
        "<exe obj=\"o\"><!-- c --><E/></exe>\n", "<exe obj=\"o\"><?pi?><E/></exe>\n", "<exe obj=\"o\"><![CDATA[<x>]]></exe>\n",
        "<exe obj='o'><E/></exe>\n", "<exe  obj=\"o\"/>\n", "<exe obj = \"o\"/>\n", "<exe obj=\"o\" />\n", "<exe obj=o/>\n",
        "<exe obj=\"&#10;&#xa;&#65;\"/>\n", "<exe obj=\"&foo;&amp\"/>\n", "<exe obj=\"a<b\"/>\n", "<exe obj=\"a>b'c\"/>\n",
        "<exe obj=\"\"/>\n", "<exe obj=\"o\"><E>text &amp; <F/> more</E></exe>\n", "<exe obj=\"o\"><E></F></E></exe>\n",
        "<exe obj=\"o\"><E></E ></exe>\n", "<exe obj=\"o\"><E>1 < 2</E></exe>\n", "<exe obj=\"o\"><E>",
        "<exe obj=\"o\"><" + std::string(300, 'N') + "/></exe>\n", deep + deep_end + "</exe>\n",
        "<dbg x=\"1\"><![CDATA[a\n]]></dbg>\n", "<dbg><![CDATA[a]]]]><![CDATA[>b\n]]></dbg>\n", "<dbg>plain\n</dbg>\n",
        "<dbg><![CDATA[a\n]]></dbg >\n", "<dbg><![CDATA[a\n]]>", "<dbg><![CDATA[\n]]></dbg>\n<dbg><![CDATA[]]></dbg>\n",
        "<dbg><![CDATA[7ffc12345670: 47 45\n]]></dbg>\n", "<exe obj=\"o\"/><exe obj=\"p\"/>\n\n\n<exe obj=\"q\"/>",
        "<chk obj=\"test-engine\"><error cause=\"a &amp; b\" file=\"f.xml\"><x cause=\"no\"/></error></chk>\n",
    };
    for (const std::string& records : near_form) logs.push_back(complete(records));
    const size_t originals = logs.size();
    for (size_t i = 0; i < originals; ++i) {
        std::string indented, broken = logs[i];
        for (char c : logs[i]) {
            indented += c;
            if (c == '\n') indented += "  ";
        }
        logs.push_back(indented);
        size_t at = broken.find("\"/>");
        if (at != std::string::npos) broken.erase(at, 1);
        logs.push_back(broken);
    }
    std::string in = temp_path("direct.xml"), out = temp_path("direct.html");
    for (size_t i = 0; i < logs.size(); ++i) {
        write_file(in, logs[i]);
        std::string pages[2];
        for (int direct = 0; direct < 2; ++direct) {
            report_options options;
            options.compress = false;
            options.direct = direct == 1;
            ASSERT_TRUE(write_html_report(in.c_str(), out.c_str(), nullptr, options));
            pages[direct] = read_file(out);
        }
        ASSERT_EQ(pages[1], pages[0]) << "log " << i << ":\n" << logs[i];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST(html_report, unreadable_log_or_unwritable_page_fails) {
    std::string missing = temp_path("missing.xml"), out = temp_path("never.html");
    EXPECT_FALSE(write_html_report(missing.c_str(), out.c_str()));
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);

    std::string in = temp_path("in.xml");
    write_file(in, complete(""));
    EXPECT_FALSE(write_html_report(in.c_str(), "/nonexistent-folder/report.html"));
    EXPECT_FALSE(write_html_report(in.c_str(), "/dev/full"));
    EXPECT_FALSE(write_html_report(nullptr, out.c_str()));
    // The log named as the page too: refused, the log kept.
    EXPECT_FALSE(write_html_report(in.c_str(), in.c_str()));
    EXPECT_EQ(read_file(in), complete(""));
    EXPECT_FALSE(write_html_report(in.c_str(), nullptr));
    std::remove(in.c_str());
}

}  // namespace
