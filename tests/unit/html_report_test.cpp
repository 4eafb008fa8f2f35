// Unit tests of write_html_report: what the page shows for the records of a
// log (a table of small logs and the HTML each must and must not contain),
// that any log gives a whole page (every cut of a sample log, binary bytes,
// broken markup), that long logs and huge records stream with fixed memory,
// and that unreadable or unwritable files are reported. The page's layout as
// a browser renders it is checked by tests/report.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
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

// The page of a log given as bytes, with what the run adds, if anything.
std::string report_of(const std::string& log, const run_output* run = nullptr) {
    std::string in = temp_path("in.xml"), out = temp_path("out.html");
    write_file(in, log);
    EXPECT_TRUE(write_html_report(in.c_str(), out.c_str(), run));
    std::string page = read_file(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return page;
}

// A page is whole: it ends, and every row it opens it closes.
void expect_whole(const std::string& page) {
    ASSERT_GE(page.size(), 15u);
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
    EXPECT_EQ(count_of(page, "<tr"), count_of(page, "</tr>"));
    EXPECT_EQ(count_of(page, "<td"), count_of(page, "</td>"));
    EXPECT_EQ(count_of(page, "<span"), count_of(page, "</span>"));
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

struct page_case {
    const char* name;
    std::string log;
    std::vector<std::string> shows;
    std::vector<std::string> never;
};

std::string complete(const std::string& records, const std::string& objects = "") {
    return std::string(head) + records + trailer + objects + end;
}

class html_report_page : public testing::TestWithParam<page_case> {};

TEST_P(html_report_page, shows_the_records) {
    const page_case& c = GetParam();
    std::string page = report_of(c.log);
    expect_whole(page);
    for (const std::string& s : c.shows) EXPECT_NE(page.find(s), std::string::npos) << "missing: " << s;
    for (const std::string& s : c.never) EXPECT_EQ(page.find(s), std::string::npos) << "unexpected: " << s;
}

const page_case page_cases[] = {
    {"no_scripts", complete(""),
     {"<span class=\"verdict\">PASSED</span>", "<span id=\"step-count\">0</span> steps", "<span id=\"object-count\">0</span> objects",
      "<th class=\"lane idle\" style=\"background:#ff0000\" title=\"test-engine\"><div>test-engine</div></th>",
      "<table class=\"seq\" style=\"--lanes:1;--idle:1\">"},
     {"<tr class=\"step"}},
    {"failing_check",
     complete("<exe obj=\"s1\"><SocketConnectComplete/></exe>\n"
              "<chk obj=\"s1\"><Connect address=\"a\"/></chk>\n"
              "<dbg><![CDATA[<chk obj=\"s1\"><Connect address=\"b\"/></chk>\n]]></dbg>\n"
              "<chk obj=\"test-engine\"><error cause=\"check failed\" file=\"s.xml\"/></chk>\n",
              "<obj name=\"s1\" color=\"9090b0\"/>"),
     {"FAILED", "The run failed: <b>check failed</b> in script <code>s.xml</code>", "<a href=\"#failing-step\">failing step 2</a>",
      "<tr class=\"step chk failing\" id=\"failing-step\"><td class=\"n\">&#10006; 2</td>",
      "<tr class=\"dbg actual\" id=\"actual\">", "<tr class=\"step error\" id=\"error\">",
      "<span class=\"box error\" style=\"background:#ff0000\" title=\"error check failed\"><i>error</i>check failed</span>",
      "<b>Last debug record</b><code>&lt;chk obj=&quot;s1&quot;&gt;&lt;Connect address=&quot;b&quot;/&gt;&lt;/chk&gt;</code>",
      "<td class=\"l a1\"><span class=\"ah\">&#9654;</span><span class=\"box chk\" style=\"background:#9090b0\" title=\"chk Connect\"><i>chk</i>Connect</span>",
      "<td class=\"l m a0\"><span class=\"ah\">&#9664;</span></td><td class=\"l a\"></td><td class=\"l a1\"><span class=\"box exe\" style=\"background:#9090b0\" title=\"exe SocketConnectComplete\"><i>exe</i>SocketConnectComplete",
      "<span id=\"step-count\">2</span> steps"},
     {}},
    // The error record counts only as the last record.
    {"error_record_not_last",
     complete("<chk obj=\"test-engine\"><error cause=\"x\"/></chk>\n<exe obj=\"o\"><E/></exe>\n"),
     {"PASSED", "<tr class=\"step chk\" id=\"s1\">"},
     {"id=\"error\"", " failing\""}},
    {"expected_assertion",
     complete("<dbg><![CDATA[ASSERT: btree-put\n]]></dbg>\n<chk obj=\"test_watch\"><ASSERT/></chk>\n"),
     {"PASSED", "The run ended at an expected assertion."},
     {}},
    // Values as the log writes them, shown as HTML text.
    {"escaped_values",
     complete("<exe obj=\"o\"><E v=\"1 &lt; 2&#xA;&apos;&quot;&amp;\" w='x'/></exe>\n"),
     {"&lt;E v=&quot;1 &amp;lt; 2&amp;#xA;&amp;apos;&amp;quot;&amp;amp;&quot; w=&quot;x&quot;/&gt;"},
     {"<E"}},
    {"names_are_escaped",
     complete("<exe obj=\"a&amp;&lt;b\"><E/></exe>\n", "<obj name=\"&lt;i&gt;\" color=\"90b090\"/>"),
     {" title=\"&lt;i&gt;\"><div>&lt;i&gt;</div></th>", " title=\"a&amp;&lt;b\"><div>a&amp;&lt;b</div></th>"},
     {"<i>&lt;", "<b>"}},
    // Debug texts: the record's own line feed dropped, "]]>" joined again,
    // markup and bytes that are not text shown, UTF-8 kept.
    {"debug_texts",
     complete("<dbg><![CDATA[a]]]]><![CDATA[>b <x> & \"q\"\nline 2\n]]></dbg>\n"
              "<dbg><![CDATA[\x01\x7f\xff\xc3\xbc\xc0\xaf\xe2\x82\n]]></dbg>\n"),
     {"<div>a]]&gt;b &lt;x&gt; &amp; &quot;q&quot;\nline 2</div>",
      "<div><span class=\"x\">\\x01</span><span class=\"x\">\\x7f</span><span class=\"x\">\\xff</span>\xc3\xbc<span class=\"x\">\\xc0</span><span class=\"x\">\\xaf</span><span class=\"x\">\\xe2</span><span class=\"x\">\\x82</span></div>"},
     {"line 2\n</div>"}},
    {"nul_byte", complete(std::string("<dbg><![CDATA[a\0b\n]]></dbg>\n", sizeof "<dbg><![CDATA[a\0b\n]]></dbg>\n" - 1)), {"<div>a<span class=\"x\">\\x00</span>b</div>"}, {}},
    // A "]]>" written unsplit ends the section early; the rest still shows.
    {"unsplit_cdata_end", complete("<dbg><![CDATA[a]]>b\n]]></dbg>\n<exe obj=\"o\"><E/></exe>\n"),
     {"<tr class=\"step exe\" id=\"s1\">", "<span id=\"debug-count\">1</span>"}, {}},
    {"hex_dump_lines",
     complete("<dbg><![CDATA[7ffc12345670: 47 45 54 20 2f 63 68 61 74 20 48 54 54 50 2f 31\n]]></dbg>\n"
              "<dbg><![CDATA[7ffc12345680: 2e\n]]></dbg>\n"
              "<dbg><![CDATA[7ffc12345680: 2e 31 0d 0a 00 00 00 00 00 00 00 00 00 00 00 00 00\n]]></dbg>\n"
              "<dbg><![CDATA[Path = /chat\n]]></dbg>\n"),
     {"<tr class=\"dbg hex\"><td class=\"n\"></td><td class=\"r\"><div>7ffc12345670: 47",
      "<tr class=\"dbg hex\"><td class=\"n\"></td><td class=\"r\"><div>7ffc12345680: 2e</div>",
      "<tr class=\"dbg\"><td class=\"n\"></td><td class=\"r\"><div>7ffc12345680: 2e 31",
      "<tr class=\"dbg\"><td class=\"n\"></td><td class=\"r\"><div>Path = /chat"},
     {}},
    // Character data that a script's CDATA put into the log unescaped: the
    // stray tags close with the element around them, the next step is a row.
    {"stray_markup_in_data",
     complete("<chk obj=\"s\"><Send><data><html><b></data></Send></chk>\n<exe obj=\"s\"><E/></exe>\n"
              "<exe obj=\"s\"><E>a < b </x> c</E></exe>\n"),
     {"&lt;data&gt;&lt;html&gt;&lt;b&gt;&lt;/data&gt;", "id=\"s2\"", "id=\"s3\"", "a &lt; b &lt;/x&gt; c"},
     {"id=\"s4\""}},
    {"inc_and_other_steps",
     complete("<inc file=\"b.xml\"/>\n<foo obj=\"o\"/>\n<exe><E/></exe>\n"),
     {"<td class=\"l m\"><span class=\"box inc\" style=\"background:#dddddd\" title=\"inc b.xml\"><i>inc</i>b.xml</span></td>",
      "<span class=\"box other\" style=\"background:#dddddd\" title=\"other foo\"><i>other</i>foo</span>",
      "<td class=\"l m\"><span class=\"box exe\" style=\"background:#dddddd\" title=\"exe E\"><i>exe</i>E</span></td>"},
     {}},
    // Lanes: the objects list first (a name listed twice once, in its first
    // colour; an entry without a name no lane; a colour that is not one as
    // neutral), then the names that only steps use, in order of appearance.
    {"lane_order",
     complete("<exe obj=\"IRandom\"><E/></exe>\n<exe obj=\"b\"><E/></exe>\n<chk obj=\"test_watch\"><_DNS/></chk>\n<exe obj=\"IRandom\"><E/></exe>\n",
              "<obj name=\"b\" color=\"9090b0\"/><obj color=\"9090f0\"/><obj name=\"b\" color=\"90b090\"/><obj name=\"c\" color=\"red\"/>"),
     {"<th class=\"lane idle\" style=\"background:#ff0000\" title=\"test-engine\"><div>test-engine</div></th>"
      "<th class=\"lane\" style=\"background:#9090b0\" title=\"b\"><div>b</div></th>"
      "<th class=\"lane idle\" style=\"background:#dddddd\" title=\"c\"><div>c</div></th>"
      "<th class=\"lane\" style=\"background:#dddddd\" title=\"IRandom\"><div>IRandom</div></th>"
      "<th class=\"lane\" style=\"background:#dddddd\" title=\"test_watch\"><div>test_watch</div></th></tr>",
      // Three lanes that steps use and the module's, two narrow ones (no step names test-engine or c).
      "<table class=\"seq\" style=\"--lanes:4;--idle:2\">",
      "<span id=\"object-count\">4</span> objects in the objects list and 2 more named only by steps"},
     {"90b090"}},
    // Values show whole; lane names and tag names are kept cut, marked "...".
    {"long_names", complete("<exe obj=\"" + std::string(400, 'n') + "\"><" + std::string(300, 'E') + "/></exe>\n"),
     {"><div>" + std::string(252, 'n') + "...</div></th>", "<i>exe</i>" + std::string(252, 'E') + "...</span>", std::string(400, 'n') + "&quot;&gt;&lt;" + std::string(252, 'E') + ".../&gt;"},
     {std::string(253, 'n') + "</div>"}},
    {"empty_file", "", {"INCOMPLETE", "The log ends here."}, {}},
    {"not_xml", "\x89PNG\r\n\x1a\n\xff\xfe<<<>>>&&&", {"INCOMPLETE"}, {}},
    {"cut_inside_a_record", std::string(head) + "<chk obj=\"s1\"><Send><data>\"GET / HT",
     {"INCOMPLETE", "&lt;data&gt;&quot;GET / HT <span class=\"x\">[the record breaks off here]</span>",
      "<span class=\"box chk\" style=\"background:#dddddd\" title=\"chk Send\"><i>chk</i>Send</span>"},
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
        std::string page = report_of(log.substr(0, n));
        SCOPED_TRACE("cut at " + std::to_string(n));
        expect_whole(page);
        if (n == log.size()) {
            EXPECT_NE(page.find("FAILED"), std::string::npos);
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
    ASSERT_TRUE(write_html_report(in.c_str(), out.c_str()));
    long growth = peak_kib() - before;
    EXPECT_LT(growth, 2 * 1024) << "peak memory grew by " << growth << " KiB";

    std::string page = read_file(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    expect_whole(page);
    EXPECT_EQ(count_of(page, "<tr class=\"step chk\""), records);
    EXPECT_EQ(count_of(page, "<tr class=\"dbg\""), records);
    EXPECT_NE(page.find("line 49999</div>"), std::string::npos);
    EXPECT_NE(page.find(std::string(1000, 'Q') + "|end of value&quot;&gt;" + std::string(1000, 'Q')), std::string::npos);
    EXPECT_NE(page.find("|end of text&lt;/E&gt;&lt;/exe&gt;</div>"), std::string::npos);
    EXPECT_EQ(count_of(page, "Q"), 2 * huge);
}

// More objects than lanes: the further ones share the last lane.
TEST(html_report, objects_past_the_lanes_share_one) {
    std::string steps, objects;
    for (int i = 0; i < 70; ++i) {
        steps += "<exe obj=\"o" + std::to_string(i) + "\"><E/></exe>\n";
        objects += "<obj name=\"o" + std::to_string(i) + "\" color=\"9090b0\"/>";
    }
    std::string page = report_of(complete(steps, objects));
    expect_whole(page);
    EXPECT_EQ(count_of(page, "<th class=\"lane"), 66u);  // the module's and 65 lanes of objects
    EXPECT_EQ(count_of(page, "<th class=\"lane idle\""), 1u);  // test-engine's: no step names it
    EXPECT_NE(page.find(">o62</div></th><th class=\"lane\" style=\"background:#dddddd\" title=\"other objects\"><div>other objects</div></th></tr>"),
              std::string::npos);
    EXPECT_EQ(page.find(">o63</div>"), std::string::npos);
    // o69's box sits in the last lane, 65 lanes after the module's.
    size_t row = page.find("id=\"s70\"");
    ASSERT_NE(row, std::string::npos);
    std::string tail = page.substr(row, page.find("</tr>", row) - row);
    EXPECT_EQ(count_of(tail, "<td class=\"l a\"></td>"), 64u);
    EXPECT_NE(tail.find("<td class=\"l a1\"><span class=\"box exe\" style=\"background:#dddddd\" title=\"exe E\"><i>exe</i>E</span></td>"), std::string::npos);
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
    std::string page = report_of(complete(failing_log_records, "<obj name=\"s1\" color=\"9090b0\"/>"), &run);
    expect_whole(page);
    EXPECT_NE(page.find("<div class=\"excerpt failure\"><b>Standard error</b><code>s.xml:3: check failed\n"
                        "  bytes differ at offset 0: &lt;&amp;&gt;\n              ^^</code></div>"),
              std::string::npos);
    // In place of the last debug record, whose <data/> says nothing of the bytes.
    EXPECT_EQ(page.find("Last debug record"), std::string::npos);
    EXPECT_NE(page.find("<b>Failing step</b>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"dbg actual\" id=\"actual\">"), std::string::npos);
    // No output was kept: no switch for it.
    EXPECT_EQ(page.find("id=\"show-out\""), std::string::npos);

    // A failure of the run fails the page even where its log has no error record.
    page = report_of(complete("<exe obj=\"s1\"><E/></exe>\n"), &run);
    expect_whole(page);
    EXPECT_NE(page.find("<span class=\"verdict\">FAILED</span>"), std::string::npos);
    EXPECT_NE(page.find("The run failed without writing an error record."), std::string::npos);
    EXPECT_NE(page.find("<b>Standard error</b>"), std::string::npos);
    EXPECT_EQ(page.find("All steps ran."), std::string::npos);
}

// A row of standard output follows the record after which it was printed;
// what was printed before the first record comes first, pieces of one place
// share a row, what comes after the last record ends the table.
TEST(html_report, printed_output_shows_beside_its_record) {
    const std::string printed = "before\nconnect\n68 65\nlast\nError: check failed\nlate\n";
    const printed_piece pieces[] = {{0, 7}, {1, 8}, {1, 6}, {3, 5}, {5, 20}, {9, 5}};
    run_output run;
    run.printed = printed.data();
    run.printed_length = printed.size();
    run.pieces = pieces;
    run.piece_count = sizeof pieces / sizeof pieces[0];
    std::string page = report_of(complete(failing_log_records, "<obj name=\"s1\" color=\"9090b0\"/>"), &run);
    expect_whole(page);
    EXPECT_NE(page.find("<input type=\"checkbox\" id=\"show-out\" checked>"), std::string::npos);
    const std::string row = "<tr class=\"out\"><td class=\"n\"></td><td class=\"r\"><div>";
    const std::string mark = "</div></td><td class=\"l m\"><span class=\"print\" title=\"printed on standard output\">stdout</span></td>"
                             "<td class=\"l\"></td><td class=\"l\"></td></tr>\n";
    std::vector<size_t> at = {
        page.find("<tbody>\n" + row + "before" + mark + "<tr class=\"step exe\" id=\"s1\">"),
        page.find("</tr>\n" + row + "connect\n68 65" + mark + "<tr class=\"dbg\">"),
        page.find("</tr>\n" + row + "last" + mark + "<tr class=\"dbg actual\""),
        page.find("</tr>\n" + row + "Error: check failed" + mark + row + "late" + mark + "</tbody>"),
    };
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << "row " << i << "\n" << page;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_EQ(count_of(page, "<tr class=\"out\">"), 5u);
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
    std::string page = report_of(complete(failing_log_records), &run);
    expect_whole(page);
    const std::string row = "<tr class=\"out\"><td class=\"n\"></td><td class=\"r\"><div>";
    // The second piece (record 1, after record 3's) shows with the next record's.
    EXPECT_NE(page.find(row + "one\ntwo</div>"), std::string::npos) << page;
    EXPECT_NE(page.find(row + "<span class=\"x\">\\x01</span>&lt;b&gt;<span class=\"x\">\\xff</span></div>"), std::string::npos);
    EXPECT_NE(page.find(row + "123 more bytes of standard output are not in the report</div>"), std::string::npos);
    // The last two pieces come after the same record: one row, cut at the end of the bytes.
    EXPECT_EQ(count_of(page, "<tr class=\"out\">"), 3u);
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
