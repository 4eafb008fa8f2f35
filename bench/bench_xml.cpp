// bench_xml: reading scripts with xml_io against pugixml, on the same bytes
// from memory, in paired rounds (see paired.h).
//
// Method. xml_io parses in place into a table of at most 3072 entries, one
// script portion at a time, so it is compared in the two ways the engine uses
// it: per document of realistic size (every test and example script as it
// is, and one generated script that just fills a table), and over a long
// generated script read portion by portion exactly as the engine reads a
// long file: a 200000-byte area; whenever the text runs out, the unfinished
// step (or the path to the steps) and the unread rest are copied into a
// second area and the next bytes appended after them, and whenever only the
// table fills, the table is built anew over the same text.
//
// pugixml at its best: it parses in place too (load_buffer_inplace), into
// one document that every iteration reuses, with the C library's allocator
// told never to give memory back to the system (mallopt: no trimming, no
// mmap), so that it does not page its memory in again at every document;
// the page faults of both sides are counted and shown. Its default options
// (references, end-of-line normalisation, CDATA) and, as a second peer, its
// minimal ones. On the long script pugixml parses the whole text at once,
// and, as a third peer, in portions like ours: the steps cut at line ends
// into pieces of at most 200000 bytes, each parsed as a fragment. The long
// scripts are two: the client's real mix (real_mix.h: the live tests'
// recordings, the examples and generated sessions; BENCH_RECORDINGS names
// the recordings' folder, default this build's live test runs) and the
// generated script of short steps that the earlier passes read. Both sides
// copy the bytes into their area on every iteration, because both write into
// the text they parse; the copy is part of both figures.
#include <malloc.h>
#include <pugixml.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "paired.h"
#include "real_mix.h"
#include "script_maker.h"
#include "xml/xml_io.h"

namespace {

constexpr size_t area_size = 200000;  // the engine's script buffer

struct corpus {
    std::vector<std::string> documents;
    size_t bytes = 0;
};

void add_folder_scripts(corpus& c, const std::string& folder) {
    DIR* top = opendir(folder.c_str());
    if (!top) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(top)) {
        if (e->d_name[0] == '.') continue;
        std::string case_dir = folder + "/" + e->d_name;
        DIR* inner = opendir(case_dir.c_str());
        if (!inner) continue;
        while (dirent* f = readdir(inner)) {
            std::string n = f->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.push_back(case_dir + "/" + n);
        }
        closedir(inner);
    }
    closedir(top);
    for (const std::string& name : names) {
        std::string text;
        if (read_file(name, text)) {
            c.bytes += text.size();
            c.documents.push_back(std::move(text));
        }
    }
}

// Reads a document the way the engine does: in portions of one area.
class portion_reader {
public:
    portion_reader() : a_(area_size), b_(area_size), doc_(a_.data(), area_size), spare_(b_.data(), area_size) {
        doc_.set_portioned(true);
        spare_.set_portioned(true);
    }

    // The number of entries made over the whole text; 0 on a syntax error.
    uint64_t read(const std::string& text) {
        doc_.reset(a_.data(), area_size);
        char* area = a_.data();
        size_t at = append(area, area_size - 1, text, 0);
        uint64_t entries = 0;
        uint16_t kept = 0;
        for (;;) {
            doc_.set_text_final(at == text.size());
            uint8_t result = doc_.read();
            if (result == xml_syntax_error) return 0;
            if (doc_.count() == kept && doc_.table_full()) return entries;  // a step larger than a table
            entries += doc_.count() - kept;
            if (doc_.state() == xml_state_done || (at == text.size() && !doc_.table_full())) return entries;
            const bool in_place = doc_.table_full();
            if (!carry_over(in_place)) return 0;
            kept = doc_.count();
            if (in_place) continue;
            char* end = const_cast<char*>(doc_.end_position());
            at = append(end, area_size - 1 - static_cast<size_t>(end - doc_.base()), text, at);
        }
    }

private:
    static size_t append(char* into, size_t room, const std::string& text, size_t at) {
        size_t n = text.size() - at < room ? text.size() - at : room;
        std::memcpy(into, text.data() + at, n);
        into[n] = 0;
        return at + n;
    }

    // The engine's refill: keep the unfinished step with its subtree, or the
    // bare path to the steps, and the unread rest; when only the table filled
    // up, the table is built anew over the same text, which stays where it is.
    bool carry_over(bool in_place) {
        uint16_t root = doc_.find_element(xml_none, "test");
        if (root == xml_none) return false;
        uint16_t steps = doc_.find_element(root, "steps");
        const xml_texts texts = in_place ? xml_texts::shared : xml_texts::copied;
        bool copied;
        if (steps == xml_none) {
            copied = doc_.copy_path(root, spare_, texts);
        } else {
            // The step that holds the open element, if one does.
            uint16_t step = doc_.open_element();
            while (step < doc_.count() && doc_.parent_of(step) != steps) step = doc_.parent_of(step);
            copied = step < doc_.count() ? doc_.copy_subtree(step, spare_, texts) : doc_.copy_path(steps, spare_, texts);
        }
        if (!copied) return false;
        if (!in_place) a_.swap(b_);
        doc_.copy_from(spare_);
        spare_.reset(b_.data(), area_size);
        return true;
    }

    std::vector<char> a_, b_;
    xml_io doc_;
    xml_io spare_;
};

volatile uint64_t sink;  // keeps every result alive

bench_run_fn ours(const corpus* c) {
    auto reader = std::make_shared<portion_reader>();
    return timed([reader, c] {
        uint64_t entries = 0;
        for (const std::string& d : c->documents) entries += reader->read(d);
        sink = entries;
    });
}

// BENCH_PUGIXML_AS_BEFORE=1: pugixml set up as in the first benchmarks, a new
// document for every document read and the allocator as it comes (it gives
// freed memory back, and pugixml pages it in again). Only to show what that
// set-up measured; run.sh runs it once on the long script.
bool pugixml_as_before() {
    const char* v = std::getenv("BENCH_PUGIXML_AS_BEFORE");
    return v && *v == '1';
}

// pugixml over each document whole, into one document reused throughout.
bench_run_fn peer(const corpus* c, unsigned options) {
    size_t largest = 0;
    for (const std::string& d : c->documents) largest = d.size() > largest ? d.size() : largest;
    auto area = std::make_shared<std::vector<char>>(largest + 1);
    auto doc = std::make_shared<pugi::xml_document>();
    bool fresh = pugixml_as_before();
    return timed([area, doc, c, options, fresh] {
        uint64_t ok = 0;
        for (const std::string& d : c->documents) {
            std::memcpy(area->data(), d.data(), d.size());
            if (fresh) {
                pugi::xml_document own;
                ok += own.load_buffer_inplace(area->data(), d.size(), options, pugi::encoding_utf8) ? 1 : 0;
            } else {
                ok += doc->load_buffer_inplace(area->data(), d.size(), options, pugi::encoding_utf8) ? 1 : 0;
            }
        }
        sink = ok;
    });
}

// pugixml over the steps of a long script in pieces of at most one area,
// cut at line ends (every step is one line), each parsed as a fragment.
bench_run_fn peer_in_portions(const std::string& text) {
    auto pieces = std::make_shared<std::vector<std::string>>();
    size_t at = text.find("<steps>");
    size_t end = text.rfind("</steps>");
    at = text.find('\n', at) + 1;
    while (at < end) {
        size_t cut = at + area_size - 1 < end ? text.rfind('\n', at + area_size - 2) + 1 : end;
        if (cut <= at) cut = end;
        pieces->push_back(text.substr(at, cut - at));
        at = cut;
    }
    auto area = std::make_shared<std::vector<char>>(area_size);
    auto doc = std::make_shared<pugi::xml_document>();
    return timed([pieces, area, doc] {
        uint64_t ok = 0;
        for (const std::string& p : *pieces) {
            std::memcpy(area->data(), p.data(), p.size());
            ok += doc->load_buffer_inplace(area->data(), p.size(), pugi::parse_default | pugi::parse_fragment,
                                           pugi::encoding_utf8)
                      ? 1
                      : 0;
        }
        sink = ok;
    });
}

void add_pairs(std::vector<bench_pair>& pairs, const std::string& name, const corpus* c) {
    auto add = [&](const char* peer_name, bench_run_fn peer_side) {
        bench_pair p;
        p.name = "xml/" + name;
        p.ours_name = "ours";
        p.peer_name = peer_name;
        p.ours = ours(c);
        p.peer = std::move(peer_side);
        p.bytes = static_cast<double>(c->bytes);
        p.count_faults = true;
        pairs.push_back(std::move(p));
    };
    add("pugixml", peer(c, pugi::parse_default));
    add("pugixml_minimal", peer(c, pugi::parse_minimal));
    if (c->documents.size() == 1 && c->bytes > 4 * area_size) add("pugixml_portions", peer_in_portions(c->documents[0]));
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options = parse_bench_options(argc, argv);
    // pugixml at its best: memory it frees stays in the process.
    if (!pugixml_as_before()) {
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest the C library takes
    }
    std::printf("pugixml: %s\n", pugixml_as_before()
                                      ? "a new document each time, the allocator giving memory back (as before)"
                                      : "one document reused, the allocator keeping freed memory");

    static corpus scripts, portion, long_script, long_real;
    add_folder_scripts(scripts, MODULETEST_SOURCE_DIR "/tests/scripts");
    add_folder_scripts(scripts, MODULETEST_SOURCE_DIR "/examples");
    // A document that just fits one table (about 3000 entries).
    portion.documents.push_back(make_script(15 * 1024, true));
    portion.bytes = portion.documents[0].size();
    long_script.documents.push_back(make_script(8 * 1024 * 1024, true));
    long_script.bytes = long_script.documents[0].size();
    const char* recordings = std::getenv("BENCH_RECORDINGS");
    std::vector<std::string> skipped;
    std::vector<recorded_session> recorded = load_recorded_sessions(
        recordings && *recordings ? recordings : BENCH_RECORDINGS, MODULETEST_SOURCE_DIR "/examples", skipped);
    mix_contents contents;
    std::string real = make_real_script(8 * 1024 * 1024, recorded, client_mix, contents);
    if (contents.sessions[0] > 0) {
        long_real.documents.push_back(real);
        long_real.bytes = real.size();
    } else {
        std::printf("no recorded sessions (run the live tests first): the real long script is left out\n");
    }

    std::printf("test and example scripts: %zu documents, %zu bytes; one table: %zu bytes; long: %zu bytes; "
                "long real mix: %zu bytes\n",
                scripts.documents.size(), scripts.bytes, portion.bytes, long_script.bytes, long_real.bytes);
    std::vector<bench_pair> pairs;
    add_pairs(pairs, "test_scripts", &scripts);
    add_pairs(pairs, "one_table", &portion);
    if (long_real.bytes) add_pairs(pairs, "long_client_mix_8MiB_in_portions", &long_real);
    add_pairs(pairs, "long_8MB_in_portions", &long_script);
    run_pairs(pairs, options);
    return 0;
}
