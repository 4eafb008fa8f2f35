// Writing the recorded script: steps, attributes escaped by the XML writer,
// byte strings as hex lines with their text in comments, the bytes of a
// WebSocket connection as frames.
#include "live/session_record.h"

#include <cerrno>
#include <cstring>

#include "xml/xml_io.h"

// Writes a recorded session to a file as an XML script: open puts the head, write appends one step
// at a time and close ends the document. write leaves a step's bytes to write_data, which makes
// hex lines of them or, for WebSocket bytes, runs them through the frame_stream kept for that
// object and direction. Each method builds its own xml_out over the shared area_, while data lines
// and the ending go straight to file_, so a buffer must be flushed before anything else writes.
// Without an open file, write and close do nothing.
session_record::~session_record() { close(); }

bool session_record::open(const char* path, const char* source, std::string& why) {
    file_ = std::fopen(path, "wb");
    if (!file_) {
        why = std::strerror(errno);
        return false;
    }
    xml_out out(area_, sizeof area_, file_);
    out.put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n");
    std::string from = source ? source : "";
    // The name goes inside a comment, so one such as "a--b.xml" is left out whole instead of being
    // altered.
    bool plain = from.find("--") == std::string::npos && (from.empty() || from.back() != '-');
    out.put("<!-- A live session recorded by moduletest -record");
    if (plain && !from.empty()) {
        out.put(" from ");
        out.put(from.c_str());
    }
    out.put(". Replay it against the doubles with: moduletest -in FILE -->\n<steps>\n");
    out.flush();
    return true;
}

void session_record::write(const session_step& step) {
    if (!file_) return;
    xml_out out(area_, sizeof area_, file_);
    if (!step.note.empty()) {
        // A comment holds no "--" and does not end in '-'.
        std::string note = step.note;
        // Each pass turns a second hyphen into a space, so "a--b" becomes "a- b" and the loop
        // ends; the length stays, so back() below still has a character.
        for (size_t at; (at = note.find("--")) != std::string::npos;) note[at + 1] = ' ';
        if (note.back() == '-') note += ' ';
        out.put("  <!-- ");
        out.put(note.c_str());
        out.put(" -->\n");
    }
    out.put(step.check ? "  <chk obj=\"" : "  <exe obj=\"");
    xml_io::escape_text(step.object.c_str(), static_cast<uint32_t>(step.object.size()), out);
    out.put("\"><");
    out.put(step.tag);
    for (const session_attribute& a : step.attributes) {
        out.put(' ');
        out.put(a.name);
        out.put("=\"");
        // A tab as a reference too: an XML reader turns a tab written as it
        // is in an attribute value into a space.
        size_t from = 0;
        // Writes the runs between tabs: for "a", tab, "b" the loop puts "a" and the reference, and
        // the call after it puts "b".
        for (size_t tab; (tab = a.value.find('\t', from)) != std::string::npos; from = tab + 1) {
            xml_io::escape_text(a.value.c_str() + from, static_cast<uint32_t>(tab - from), out);
            out.put("&#x9;");
        }
        xml_io::escape_text(a.value.c_str() + from, static_cast<uint32_t>(a.value.size() - from), out);
        out.put('"');
    }
    if (!step.has_data) {
        out.put("/>");
    } else {
        out.put('>');
        // write_data builds another xml_out over the same area_, so what is pending here must
        // reach the file first.
        out.flush();
        write_data(step);
        out.put("</");
        out.put(step.tag);
        out.put('>');
    }
    out.put(step.check ? "</chk>\n" : "</exe>\n");
    out.flush();
}

void session_record::write_data(const session_step& step) {
    xml_out out(area_, sizeof area_, file_);
    if (step.length == 0) {
        out.put("<data type=\"hex\"/>");
        out.flush();
        return;
    }
    out.put("<data type=\"hex\">\n");
    out.flush();
    std::string lines;
    if (step.websocket_bytes) {
        // emplace adds a stream only for a new key such as "socket1<"; later pieces get the
        // existing one and go on where the last piece stopped, even inside a frame.
        frame_stream& stream =
            streams_.emplace(step.object + (step.from_client ? "<" : ">"), frame_stream(step.from_client)).first->second;
        lines = stream.describe(step.data, step.length);
    } else {
        lines = hex_lines(step.data, step.length);
    }
    std::fwrite(lines.data(), 1, lines.size(), file_);
    out.put("  </data>");
    out.flush();
}

void session_record::close(const char* ended_inside) {
    if (!file_) return;
    if (ended_inside) {
        // A comment holds no "--" and does not end with "-".
        std::string why = ended_inside;
        // "a---b" becomes "a- --b" and then "a- - -b": no hyphen is lost.
        for (size_t at; (at = why.find("--")) != std::string::npos;) why.replace(at, 2, "- -");
        std::fprintf(file_,
                     "  <!-- The live run ended here: %s%s. What the client would have done next never happened, "
                     "so the replay ends here too. -->\n  <end/>\n",
                     why.c_str(), !why.empty() && why.back() == '-' ? " " : "");
    }
    std::fputs("</steps>\n</test>\n", file_);
    std::fclose(file_);
    // Makes the destructor's close return at once after an explicit one, so the file is not closed
    // twice.
    file_ = nullptr;
}
