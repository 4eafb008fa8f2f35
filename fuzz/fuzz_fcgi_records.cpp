// Fuzz target: the FastCGI record reader and the name-value pairs over
// arbitrary streams from a web server.
//
// The first byte chooses the size of the pieces the rest is fed in. The
// records must be the same whole and in pieces, each read may use no more
// than it was given, a record's content must be as long as its header says,
// and the name-value pairs of every PARAMS and GET_VALUES content are read
// (lengths that lie must be refused, never followed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server_platform/fcgi_name_values.h"
#include "server_platform/fcgi_record_reader.h"

namespace {

[[noreturn]] void reader_broken(const char* what) {
    std::fprintf(stderr, "FastCGI records: %s\n", what);
    std::abort();
}

std::vector<std::string> records_of(const uint8_t* data, size_t size, size_t piece) {
    fcgi_record_reader reader;
    std::vector<std::string> seen;
    fcgi_name_values params;
    for (size_t at = 0; at < size;) {
        size_t n = size - at < piece ? size - at : piece;
        std::vector<uint8_t> copy(data + at, data + at + n);
        size_t p = 0;
        while (p < n) {
            size_t used = 0;
            fcgi_record r;
            fcgi_record_reader::status s = reader.read(copy.data() + p, n - p, used, r);
            if (used > n - p) reader_broken("used more bytes than it was given");
            p += used;
            if (s == fcgi_record_reader::status::failed) {
                seen.push_back("failed");
                return seen;
            }
            if (s == fcgi_record_reader::status::more) {
                if (p != n) reader_broken("wants more without taking all it was given");
                break;
            }
            std::string content(r.length, '\0');
            if (r.length) std::memcpy(&content[0], r.content, r.length);
            seen.push_back(std::to_string(r.type) + "/" + std::to_string(r.request_id) + ":" + content);
            if (r.type == fcgi_params || r.type == fcgi_get_values) {
                if (r.length == 0) {
                    bool ok = params.finish();
                    seen.push_back(ok ? "pairs " + std::to_string(params.count()) : std::string("refused: ") + params.why());
                    params = fcgi_name_values();
                } else {
                    params.add(r.content, r.length);
                }
            }
        }
        at += n;
    }
    seen.push_back(reader.inside_record() ? "missing " + std::to_string(reader.missing()) : "between");
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = 1 + data[0] % 61;
    if (records_of(data + 1, size - 1, size) != records_of(data + 1, size - 1, piece))
        reader_broken("the records depend on how the bytes are cut");
    return 0;
}
