// bench_xml: reading scripts with xml_io against pugixml, on the same bytes in
// the same run.
//
// Method. xml_io parses in place into a table of at most 3072 entries, one
// script portion at a time, so it is compared in the two ways the engine uses
// it: per document of realistic size (every test and example script as it
// is, and one generated script that just fills a table), and over a long
// generated script read portion by portion exactly as the engine reads a
// long file: a 200000-byte area, and whenever the table fills or the text
// runs out, the unfinished step (or the path to the steps) and the unread
// rest are copied into a second area and the next bytes appended after them.
// pugixml parses each document whole, in place too (load_buffer_inplace), with
// its default options (entity and character references, end-of-line
// normalisation, CDATA) and, as a second peer, with its minimal options. Both
// sides copy the bytes into their area on every iteration, because both
// write into the text they parse; the copy is part of both figures.
#include <pugixml.hpp>

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "pair_reporter.h"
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
            uint8_t result = doc_.read();
            if (result == xml_syntax_error) return 0;
            if (doc_.count() == kept && doc_.table_full()) return entries;  // a step larger than a table
            entries += doc_.count() - kept;
            if (doc_.state() == xml_state_done || (at == text.size() && !doc_.table_full())) return entries;
            if (!carry_over()) return 0;
            kept = doc_.count();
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
    // bare path to the steps, and the unread rest.
    bool carry_over() {
        uint16_t root = doc_.find_element(xml_none, "test");
        if (root == xml_none) return false;
        uint16_t steps = doc_.find_element(root, "steps");
        bool copied;
        if (steps == xml_none) {
            copied = doc_.copy_path(root, spare_);
        } else {
            uint16_t last = xml_none;
            for (uint16_t s = doc_.first_child(xml_element, steps); s != xml_none;
                 s = doc_.next_child(xml_element, steps, s))
                last = s;
            copied = last != xml_none && !doc_.is_closed(last) ? doc_.copy_subtree(last, spare_)
                                                                : doc_.copy_path(steps, spare_);
        }
        if (!copied) return false;
        a_.swap(b_);
        doc_.copy_from(spare_);
        spare_.reset(b_.data(), area_size);
        return true;
    }

    std::vector<char> a_, b_;
    xml_io doc_;
    xml_io spare_;
};

void ours(benchmark::State& state, const corpus* c) {
    static portion_reader reader;
    uint64_t entries = 0;
    for (auto _ : state) {
        for (const std::string& d : c->documents) entries += reader.read(d);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes));
    state.counters["entries"] = static_cast<double>(entries / state.iterations());
}

void peer(benchmark::State& state, const corpus* c, unsigned options) {
    size_t largest = 0;
    for (const std::string& d : c->documents) largest = d.size() > largest ? d.size() : largest;
    std::vector<char> area(largest + 1);
    uint64_t nodes = 0;
    for (auto _ : state) {
        for (const std::string& d : c->documents) {
            std::memcpy(area.data(), d.data(), d.size());
            pugi::xml_document doc;
            pugi::xml_parse_result r = doc.load_buffer_inplace(area.data(), d.size(), options, pugi::encoding_utf8);
            nodes += r ? 1 : 0;
            benchmark::DoNotOptimize(doc.first_child());
        }
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes));
}

void register_pair(const std::string& name, const corpus* c) {
    benchmark::RegisterBenchmark(("xml/ours/" + name).c_str(), ours, c);
    benchmark::RegisterBenchmark(("xml/pugixml/" + name).c_str(), peer, c, pugi::parse_default);
    benchmark::RegisterBenchmark(("xml/pugixml_minimal/" + name).c_str(), peer, c, pugi::parse_minimal);
}

}  // namespace

int main(int argc, char** argv) {
    static corpus scripts, portion, long_script;
    add_folder_scripts(scripts, MODULETEST_SOURCE_DIR "/tests/scripts");
    add_folder_scripts(scripts, MODULETEST_SOURCE_DIR "/examples");
    // A document that just fits one table (about 3000 entries).
    portion.documents.push_back(make_script(15 * 1024, true));
    portion.bytes = portion.documents[0].size();
    long_script.documents.push_back(make_script(8 * 1024 * 1024, true));
    long_script.bytes = long_script.documents[0].size();

    std::printf("test and example scripts: %zu documents, %zu bytes; one table: %zu bytes; long: %zu bytes\n",
                scripts.documents.size(), scripts.bytes, portion.bytes, long_script.bytes);
    register_pair("test_scripts", &scripts);
    register_pair("one_table", &portion);
    register_pair("long_8MB_in_portions", &long_script);
    pair_reporter::run_all(argc, argv);
    return 0;
}
