// The request double: the checks of PutS and Finish, and the PutS call line,
// which shows the module's text escaped as an attribute value.
#include "msg_store/fcgi_socket.h"

#include <cstring>

#include "doubles/script_call.h"
#include "engine/bounded.h"
#include "engine/check.h"
#include "engine/debug.h"
#include "engine/test.h"
#include "xml/xml_io.h"

namespace {

// The PutS call line is built in an area of this size; the whole line stays
// below it.
constexpr size_t puts_line_size = 2048;
// Room kept for the note that a cut line ends with.
constexpr size_t cut_note_room = 64;

// The number of bytes that `c` takes once escaped as an attribute value.
uint32_t escaped_size(char c) {
    char one[2] = {c, 0};
    char area[8];
    xml_out out(area, sizeof area);
    return xml_io::escape_text(one, 1, out);
}

// Writes `<chk obj="NAME"><PutS str="TEXT"/></chk>` as one debug record, with
// TEXT escaped. A text whose escaped form does not fit into the line is cut
// after the last whole byte that fits (never inside a reference), and the
// line then ends with a note that says how much of it is shown.
void write_puts_line(const char* own_name, const char* text) {
    static const char tail[] = "\"/></chk>";
    char line[puts_line_size];
    xml_out out(line, sizeof line - 1);
    out.put("<chk obj=\"");
    out.put(own_name);
    out.put("\"><PutS str=\"");

    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    size_t room = sizeof line - 1 - out.length() - (sizeof tail - 1);
    size_t whole = 0;
    for (uint32_t i = 0; i < length && whole <= room; ++i) whole += escaped_size(text[i]);

    uint32_t shown = length;
    if (whole > room) {
        size_t budget = room > cut_note_room ? room - cut_note_room : 0;
        size_t used = 0;
        shown = 0;
        while (shown < length && used + escaped_size(text[shown]) <= budget) {
            used += escaped_size(text[shown]);
            ++shown;
        }
    }
    xml_io::escape_text(text, shown, out);
    out.put(tail, sizeof tail - 1);
    if (shown < length) {
        char note[cut_note_room];
        format_into(note, sizeof note, "<!-- str cut: %u of %u bytes shown -->", static_cast<unsigned>(shown),
                    static_cast<unsigned>(length));
        out.put(note);
    }
    test_debug("%.*s", static_cast<int>(out.length()), out.data());
}

}  // namespace

FcgiSocket::FcgiSocket(const char* request_name) : test_object(request_name) {}

void FcgiSocket::PutS(const char* str) {
    const char* text = str ? str : "";
    uint16_t call = expected_call(name, "PutS");
    bool mismatch = false;
    if (call != xml_none) {
        // Read before anything else is written: the step stays valid only
        // until the next next_check, and none comes before the dumps.
        const char* expected = global_engine->document().attribute(call, "str");
        if (same_text(expected, str)) return;
        test_hexdump(text, static_cast<uint32_t>(std::strlen(text)));
        if (expected) test_hexdump(expected, static_cast<uint32_t>(std::strlen(expected)));
        mismatch = true;
    }
    write_puts_line(name, text);
    global_engine->fail(mismatch ? "check failed" : "check missed");
}

void FcgiSocket::Finish() {
    if (expected_call(name, "Finish") == xml_none) {
        test_debug("<chk obj=\"%s\"><Finish/></chk>", name);
        global_engine->fail("check missed");
    }
}
