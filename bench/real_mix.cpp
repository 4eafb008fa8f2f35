// real_mix: the recorded sessions read in, the client and store sessions
// generated, and the three streams put together into one long script.
#include "real_mix.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "script_maker.h"

namespace {

// The frame of the whole script: the start steps and the sessions go between head and tail, each
// line indented to fit inside.
const char head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n  <steps>\n";
const char tail[] = "  </steps>\n</test>\n";
// Both drivers start once a process: here, before every session.
const char client_start[] = "<exe obj=\"TestWebsocketClient\"><start/></exe>";
// steps_of() drops this text by comparing whole lines, and load_recorded_sessions() searches for
// it to recognise a store example, so it must match the scripts on disk byte for byte.
const char store_start[] = "<exe obj=\"test_msg_store\"><start/></exe>";
const char listener_create[] = "<chk obj=\"IWebsocketListener\"><Create ret=\"listener\"/></chk>";
const char fcgi_create[] = "<chk obj=\"IFcgi\"><Create ret=\"fastcgi\"/></chk>";
// Cut off before the attributes, since it is compared as a prefix and the reason may vary.
const char close_complete[] = "<chk obj=\"WebsocketClientUser\"><WebsocketCloseComplete";

std::string trimmed(const std::string& line) {
    size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

// The text between <steps> and </steps>, whole lines, without the lines that
// hold only one of `dropped`.
bool steps_of(const std::string& script, const std::vector<const char*>& dropped, std::string& steps) {
    // The first opening tag and the last closing tag are taken, so a closing tag quoted in some
    // step does not end the text early.
    size_t open = script.find("<steps>");
    size_t close = script.rfind("</steps>");
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    // Whatever follows the opening tag on its own line is left out.
    size_t from = script.find('\n', open);
    if (from == std::string::npos || from > close) return false;
    // This is the line break before the closing tag's line. When nothing lies between the tags it
    // equals from, the loop does not run, and the result is true with empty steps.
    size_t to = script.rfind('\n', close);
    steps.clear();
    for (size_t at = from + 1; at <= to && at < script.size();) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos || end > to) end = to;
        std::string line = script.substr(at, end - at);
        bool drop = false;
        // The comparison is with the whole trimmed line: a line that holds a dropped step and
        // something else stays.
        for (const char* d : dropped) drop = drop || trimmed(line) == d;
        if (!drop) {
            steps += line;
            steps += '\n';
        }
        at = end + 1;
    }
    return true;
}

// A step counts if it begins its line. Of a step that spans several lines the result is just the
// first line, which is enough for the prefix test made on it.
std::string last_step(const std::string& steps) {
    std::string last;
    size_t at = 0;
    while (at < steps.size()) {
        size_t end = steps.find('\n', at);
        if (end == std::string::npos) end = steps.size();
        std::string line = trimmed(steps.substr(at, end - at));
        if (line.compare(0, 5, "<exe ") == 0 || line.compare(0, 5, "<chk ") == 0) last = line;
        at = end + 1;
    }
    return last;
}

// Plain files are returned as well as folders; the callers pass over a name when the script
// expected below it cannot be read. A directory that cannot be opened gives an empty list. The
// sort is needed because readdir gives names in no fixed order.
std::vector<std::string> folders_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A name with the same bytes in every run: the recorded stream's order.
uint32_t fnv1a(const std::string& text) {
    uint32_t h = 2166136261u;
    // Read as unsigned char, so that bytes above 127 hash alike whether plain char is signed or
    // not; the product wraps at 32 bits.
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

// The FastCGI requests a session creates (ret of FcgiSocket) get a new name
// at every use: a name stays taken once its object exists.
const char fresh_marker[] = "<FcgiSocket ret=\"";

std::string with_fresh_names(const std::string& steps, uint64_t use) {
    std::string out = steps;
    for (size_t at = 0; (at = out.find(fresh_marker, at)) != std::string::npos;) {
        // sizeof counts the terminating null, hence the 1 taken off to land on the first byte of
        // the name.
        size_t from = at + sizeof fresh_marker - 1;
        size_t end = out.find('"', from);
        if (end == std::string::npos) break;
        // The quotes belong to the search text, so that renaming "req1" does not touch "req10". At
        // use 4 every quoted "req1" in the session, the one that creates it and those that refer
        // to it, becomes "req1_4".
        std::string quoted = "\"" + out.substr(from, end - from) + "\"";
        std::string renamed = "\"" + out.substr(from, end - from) + "_" + std::to_string(use) + "\"";
        for (size_t p = 0; (p = out.find(quoted, p)) != std::string::npos; p += renamed.size())
            out.replace(p, quoted.size(), renamed);
        at = end;
    }
    return out;
}

// ---------------------------------------------------------------- generated client sessions

// The same numbers in every run (the handshake keys and masks of the generated sessions).
struct numbers {
    // A linear congruential generator whose product wraps at 64 bits. The upper half is handed out
    // because the low bits of such a generator repeat after short periods. One call more or fewer
    // changes all the numbers after it, and so the sessions generated from there on.
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    }
};

std::string base64(const uint8_t* bytes, size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters; bytes past the end count as zero and their characters
    // become padding. The single byte 4d gives "TQ==", and the 16 bytes of a handshake key give 24
    // characters ending in "==".
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < n) v |= bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? alphabet[v & 63] : '=';
    }
    return out;
}

// An attribute value that stands for `text`.
std::string escaped(const std::string& text) {
    std::string out;
    // Line breaks are written as character references because an XML parser turns a plain one
    // inside an attribute value into a space, and the message would no longer have the same bytes.
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\r') out += "&#xD;";
        else if (c == '\n') out += "&#xA;";
        else out += c;
    }
    return out;
}

void append_hex(std::string& out, const uint8_t* bytes, size_t n) {
    char pair[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        // The separator comes before each pair but the first, with a new row after 16 bytes. The
        // output has no separator at either end, so the callers add what they need around it.
        if (i) out += (i % 16 == 0) ? "\n      " : " ";
        out += pair;
    }
}

// Writes the steps of one client session. It holds references to the output text and the number
// generator, which must outlive it; it is filled by a braced list, so the order of the fields
// matters.
struct client_session {
    std::string& out;
    std::string sock;
    numbers& random;
    bool frames_in_language;  // sent frames as <wsframe> (as by hand) or as hex (as recorded)

    // The step starts its own line, which is what steps_at_line_starts() counts; a body may run
    // over several lines without being counted again.
    void line(const std::string& text) { out += "    " + text + "\n"; }
    void chk(const std::string& obj, const std::string& body) { line("<chk obj=\"" + obj + "\">" + body + "</chk>"); }
    void exe(const std::string& obj, const std::string& body) { line("<exe obj=\"" + obj + "\">" + body + "</exe>"); }

    // The client draws a masking key: its bytes, low byte first.
    void mask_key(uint8_t key[4]) {
        uint32_t value = random.next();
        if (value % 5 == 0) value = 0;  // now and then a key that leaves the bytes readable
        char ret[16];
        std::snprintf(ret, sizeof ret, "0x%08x", value);
        chk("IRandom", std::string("<GetRandom ret=\"") + ret + "\"/>");
        // For example 0x12345678 gives the key bytes 78 56 34 12.
        for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    // A masked frame of the client: header, key, payload; payloads under 126
    // bytes. `text`: the payload can be written as characters.
    void sent_frame(uint8_t opcode, const std::string& payload, bool text = true, uint16_t code = 0) {
        // mask_key() writes its own step at once, so the draw stands in the script before the send
        // that uses it. With a nonzero code the payload must already begin with the two bytes of
        // that code.
        uint8_t key[4];
        mask_key(key);
        char key_digits[16];
        std::snprintf(key_digits, sizeof key_digits, "%02x%02x%02x%02x", key[0], key[1], key[2], key[3]);
        if (frames_in_language) {
            // The table ends at 10, so the opcode must lie between 0 and 10.
            static const char* const opcodes[] = {"continuation", "text", "binary", "3", "4", "5", "6", "7",
                                                  "close", "ping", "pong"};
            std::string frame = std::string("<wsframe") + (text ? "" : " type=\"hex\"") + " opcode=\"" +
                                opcodes[opcode & 15] + "\" mask=\"" + key_digits + "\"";
            if (code) frame += " code=\"" + std::to_string(code) + "\"";
            // The code has its own attribute in this form, so its two bytes are taken off the
            // body; a payload shorter than two bytes would make substr throw.
            const std::string body = code ? payload.substr(2) : payload;
            if (body.empty()) {
                frame += "/>";
            } else if (text) {
                frame += ">" + escaped(body) + "</wsframe>";
            } else {
                frame += ">";
                append_hex(frame, reinterpret_cast<const uint8_t*>(body.data()), body.size());
                frame += "</wsframe>";
            }
            chk(sock, std::string("<Send><data type=\"") + (text ? "text" : "hex") + "\">" + frame + "</data></Send>");
            return;
        }
        // The high bit of the first byte marks a final frame, that of the second a masked one:
        // five bytes of text start with 81 85. Lengths from 126 on mean an extended length field
        // in WebSocket, which is why payloads must stay below that.
        std::vector<uint8_t> frame = {static_cast<uint8_t>(0x80 | opcode), static_cast<uint8_t>(0x80 | payload.size())};
        std::string data = "<data type=\"hex\">";
        append_hex(data, frame.data(), frame.size());
        data += " ";
        data += key_digits;
        std::vector<uint8_t> masked(payload.size());
        // The key repeats every four bytes. The cast keeps the low eight bits, so the sign of a
        // payload character does not matter.
        for (size_t i = 0; i < payload.size(); ++i) masked[i] = static_cast<uint8_t>(payload[i] ^ key[i % 4]);
        if (!masked.empty()) {
            // Up to 16 bytes stay on the line of the header and key; longer payloads begin on a
            // row of their own.
            data += masked.size() > 16 ? "\n      " : " ";
            append_hex(data, masked.data(), masked.size());
            if (masked.size() > 16) data += "\n    ";
        }
        data += "</data>";
        chk(sock, "<Send>" + data + "</Send>");
    }

    // A frame of the server, as the client reads it: the two header bytes, then the payload.
    void received_frame(uint8_t opcode, const std::string& payload_data, size_t length) {
        // Server frames carry no mask, so the length stands alone in the second byte and must be
        // below 126: five bytes of text give 81 05. The step in which the client asks for these
        // two bytes must have been written before the call.
        char header[16];
        std::snprintf(header, sizeof header, "%02x %02x", 0x80 | opcode, static_cast<unsigned>(length));
        exe(sock, std::string("<SocketRecvResult><data type=\"hex\">") + header + "</data></SocketRecvResult>");
        // An empty frame ends with its header, so there is no second read to write.
        if (length == 0) return;
        chk(sock, "<Recv len=\"" + std::to_string(length) + "\" recvPartial=\"false\"/>");
        exe(sock, "<SocketRecvResult>" + payload_data + "</SocketRecvResult>");
    }
};

// Chosen by (k + m) % 8, so the table must keep eight entries. Most hold characters that escaped()
// has to replace.
const char* const phrases[] = {
    "price < 4 & rising",    "\"quoted\" & <tagged>", "a=1&b=2&c=\"3\"", "ready",
    "x < y > z",             "fish & chips",          "<<none>>",       "sum of 3 & 4 is \"7\"",
};

void append_client_session(std::string& out, uint64_t k, numbers& random) {
    client_session s{out, "sock" + std::to_string(1 + k % 3), random, k % 2 == 1};
    bool by_name = k % 3 != 2;
    std::string host = by_name ? "node" + std::to_string(k % 97) + ".example.com"
                               : "192.0.2." + std::to_string(1 + k % 250);
    std::string path = "/chat/" + std::to_string(k % 13);
    // A host given by name gets a lookup step that answers with this address; a host given as an
    // address is connected to directly, without Dns steps.
    std::string address = by_name ? "198.51.100." + std::to_string(1 + k % 250) : host;
    std::string port = by_name ? "80" : "8080";
    s.line("<!-- generated client session " + std::to_string(k) + ": " + host + path + " -->");
    // Port 80 is the default of ws and is left out here and in the Host header below; 8080 has to
    // appear in both.
    s.exe("WebsocketClientUser",
          "<Connect uri=\"ws://" + host + (by_name ? "" : ":" + port) + path + "\"/>");
    if (by_name) {
        s.chk("Dns", "<GetHostByName host=\"" + host + "\"/>");
        s.exe("Dns", "<DnsGetHostByNameResult ipaddress=\"" + address + "\"/>");
    }
    s.chk("TcpSocketProvider", "<CreateSocket use-ipv6=\"false\" ret=\"" + s.sock + "\"/>");
    s.chk(s.sock, "<Connect address=\"" + address + ":" + port + "\"/>");
    s.exe(s.sock, "<SocketConnectComplete/>");
    s.chk(s.sock, "<Recv len=\"1024\" recvPartial=\"true\"/>");
    // Four draws of four bytes make the 16 bytes of the handshake key. They are taken low byte
    // first as in mask_key(), but no draw is turned into zero. The key in the request must come
    // from exactly the values written in these steps.
    uint8_t nonce[16];
    for (int i = 0; i < 4; ++i) {
        uint32_t value = random.next();
        char ret[16];
        std::snprintf(ret, sizeof ret, "0x%08x", value);
        s.chk("IRandom", std::string("<GetRandom ret=\"") + ret + "\"/>");
        for (int b = 0; b < 4; ++b) nonce[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    std::string key = base64(nonce, sizeof nonce);
    s.chk(s.sock, "<Send><data type=\"text\">\n"
                  "      GET " + path + " HTTP/1.1<crlf/>\n"
                  "      Host: " + host + (port == "80" ? "" : ":" + port) + "<crlf/>\n"
                  "      Upgrade: websocket<crlf/>\n"
                  "      Connection: Upgrade<crlf/>\n"
                  "      Sec-WebSocket-Key: " + key + "<crlf/>\n"
                  "      Sec-WebSocket-Version: 13<crlf/>\n"
                  "      <crlf/>\n"
                  "    </data></Send>");
    s.exe(s.sock, "<SocketSendResult/>");
    // The accept value is left for the script to work out: the SHA-1 of the key followed by the
    // fixed identifier of the WebSocket standard, in base64. The same key string must therefore go
    // into the request and the reply.
    s.exe(s.sock, "<SocketRecvResult><data type=\"text\">\n"
                  "      HTTP/1.1 101 Switching Protocols<crlf/>\n"
                  "      Upgrade: websocket<crlf/>\n"
                  "      Connection: Upgrade<crlf/>\n"
                  "      Sec-WebSocket-Accept: <base64encode type=\"hex\"><sha1>" + key +
                  "258EAFA5-E914-47DA-95CA-C5AB0DC85B11</sha1></base64encode><crlf/>\n"
                  "      <crlf/>\n"
                  "    </data></SocketRecvResult>");
    // Asks for the header of the first server frame. From here on one such request is open
    // whenever a server frame is written, and each frame read is followed by a new request.
    s.chk(s.sock, "<Recv len=\"2\" recvPartial=\"false\"/>");
    s.chk("WebsocketClientUser", "<WebsocketConnectComplete/>");
    s.exe("WebsocketClientUser", "<Recv/>");

    uint64_t messages = 2 + k % 4;
    for (uint64_t m = 0; m < messages; ++m) {
        // Two to five messages, and the binary ones depend on k: for k % 4 = 0 there is none, for
        // 1 it is the third, for 2 the second, for 3 the first and the fifth.
        bool binary = (k + m) % 4 == 3;
        std::string text;
        std::string sent_data;
        if (binary) {
            // A binary message written as hex, as a protocol's bytes are.
            uint8_t bytes[24];
            // Between 8 and 23 bytes, which fits the array of 24.
            size_t n = 8 + (k + m) % 16;
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(random.next());
            // The length is passed along because the bytes may contain zeros.
            text.assign(reinterpret_cast<const char*>(bytes), n);
            sent_data = "<data type=\"hex\">";
            append_hex(sent_data, bytes, n);
            sent_data += "</data>";
        } else {
            text = std::string(phrases[(k + m) % 8]) + " #" + std::to_string(k) + "." + std::to_string(m);
            sent_data = "<data data=\"" + escaped(text) + "\"/>";
        }
        s.exe("WebsocketClientUser", std::string("<Send") + (binary ? "" : " text=\"true\"") + ">" + sent_data + "</Send>");
        // Draws a new key for this frame, after the payload bytes were drawn; swapping the two
        // would change the script.
        s.sent_frame(binary ? 2 : 1, text, !binary);
        s.exe(s.sock, "<SocketSendResult/>");
        s.chk("WebsocketClientUser", "<WebsocketSendResult/>");
        if (m == 0 && k % 2 == 0) {
            // A ping from the server, answered at once with an empty pong.
            s.exe(s.sock, "<SocketRecvResult><data type=\"hex\">89 00</data></SocketRecvResult>");
            // Even sessions write frames as hex, so the empty pong is 8a 80 and its key. It uses
            // up a draw although there is nothing to mask. The ping took the open request for two
            // bytes, so the next step asks again, before the server's answer comes.
            s.sent_frame(10, "");
            s.chk(s.sock, "<Recv len=\"2\" recvPartial=\"false\"/>");
            s.exe(s.sock, "<SocketSendResult/>");
        }
        // The server answers: the same bytes back, or an acknowledgement in text.
        std::string answer = binary ? text : "ack " + std::to_string(m) + ": " + text;
        std::string answer_data = binary ? sent_data : "<data data=\"" + escaped(answer) + "\"/>";
        // The length is that of the message itself and not of its escaped form: "fish & chips"
        // counts as 12 bytes though its ampersand is written with five characters.
        s.received_frame(binary ? 2 : 1, answer_data, answer.size());
        s.chk("WebsocketClientUser", "<WebsocketRecvResult>" + answer_data + "</WebsocketRecvResult>");
        s.chk(s.sock, "<Recv len=\"2\" recvPartial=\"false\"/>");
        s.exe("WebsocketClientUser", "<Recv/>");
    }

    // The user closes; the server answers with its own close frame.
    s.exe("WebsocketClientUser", "<Close/>");
    // The payload is the code 1000, high byte first (03 e8), and a reason of 14 characters: 16
    // bytes, so in hex the frame starts with 88 90 and the payload just fits on one line.
    s.sent_frame(8, std::string("\x03\xe8", 2) + "Normal shutown", true, 1000);
    // The server's close frame answers the request left open by the last message. Its payload is
    // the code alone, without a reason.
    s.exe(s.sock, "<SocketRecvResult><data type=\"hex\">88 02</data></SocketRecvResult>");
    s.chk(s.sock, "<Recv len=\"2\" recvPartial=\"false\"/>");
    s.exe(s.sock, "<SocketRecvResult><data type=\"hex\">03 e8</data></SocketRecvResult>");
    s.chk(s.sock, "<Shutdown/>");
    s.exe(s.sock, "<SocketClose/>");
    s.chk("test_watch", "<_SOCKET/>");
    // Ends on the step that load_recorded_sessions() demands of a recording, so generated and
    // recorded sessions can follow each other in either order.
    s.chk("WebsocketClientUser", "<WebsocketCloseComplete reason=\"0\"/>");
}

// ---------------------------------------------------------------- generated store sessions

const char* const readings[] = {
    "temp=21.5&unit=\"C\"", "<ping>",        "door open\r\n",        "a & b & c",
    "{\"id\": 7, \"ok\": true}", "level < 3", "line one\nline two", "plain text message",
};

// Everything follows from k, and no random numbers are drawn. For k = 4 there are two connections
// and seven messages, sent on conn1 and conn2 in turn, with a page request after the second
// message.
void append_store_session(std::string& out, uint64_t k) {
    auto line = [&](const std::string& text) { out += "    " + text + "\n"; };
    int connections = 1 + static_cast<int>(k % 3);
    line("<!-- generated store session " + std::to_string(k) + ": " + std::to_string(connections) +
         (k % 4 == 0 ? " connection(s) and a page -->" : " connection(s) -->"));
    for (int c = 1; c <= connections; ++c) {
        std::string conn = "conn" + std::to_string(c);
        // The listener object comes from the step that make_real_script() writes once at the head
        // of a store script. The names conn1 to conn3 come back in later sessions.
        line("<exe obj=\"listener\"><WebsocketListenerAccept conn=\"" + conn + "\"/></exe>");
        line("<chk obj=\"" + conn + "\"><Bind/></chk>");
    }
    int messages = 3 + static_cast<int>(k % 5);
    for (int m = 0; m < messages; ++m) {
        // Messages go round the connections. There are at least three messages and at most three
        // connections, so none stays idle.
        std::string conn = "conn" + std::to_string(1 + m % connections);
        std::string text = std::string(readings[(k + static_cast<uint64_t>(m)) % 8]) + " (" + std::to_string(k) + "." +
                           std::to_string(m) + ")";
        line("<exe obj=\"" + conn + "\"><WebsocketRecv text=\"" + escaped(text) + "\"/></exe>");
        // The second message exists in every session, so each k divisible by four really gets its
        // page.
        if (m == 1 && k % 4 == 0) {
            // Now and then a page request in between: the store's reply is
            // three texts and the end.
            std::string request = "page" + std::to_string(k);
            // The name contains k, which differs for every generated session of a script, so it
            // needs no renaming by with_fresh_names().
            line("<exe obj=\"fastcgi\"><FcgiSocket ret=\"" + request + "\"/></exe>");
            line("<chk obj=\"" + request + "\"><PutS str=\"Content-Type: text/html&#xD;&#xA;\"/></chk>");
            line("<chk obj=\"" + request + "\"><PutS str=\"&#xD;&#xA;&#xD;&#xA;\"/></chk>");
            line("<chk obj=\"" + request +
                 "\"><PutS str=\"&lt;html&gt;&lt;body&gt;Test&lt;/body&gt;&lt;/html&gt;\"/></chk>");
            line("<chk obj=\"" + request + "\"><Finish/></chk>");
        }
    }
    for (int c = 1; c <= connections; ++c) {
        std::string conn = "conn" + std::to_string(c);
        // Connections close in the order they were accepted, each followed by its own check before
        // the next is shut down.
        line("<exe obj=\"" + conn + "\"><WebsocketShutdown/></exe>");
        line("<chk obj=\"test_watch\"><_WEBSOCKET_CONN/></chk>");
    }
}

}  // namespace

uint64_t steps_at_line_starts(const std::string& text) {
    uint64_t n = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Line breaks are not skipped here: on an empty line the search stops at the break itself,
        // nothing is counted, and the next line follows. Comments and the inner lines of a step do
        // not count, and two steps on one line count once.
        size_t first = text.find_first_not_of(" \t", at);
        if (first == std::string::npos) break;
        if (text.compare(first, 5, "<exe ") == 0 || text.compare(first, 5, "<chk ") == 0 ||
            text.compare(first, 5, "<inc ") == 0)
            ++n;
        size_t end = text.find('\n', first);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

// The position is the stream's index in the arrays of mix_contents and in the shares of
// make_real_script(), so the order must agree in all of them.
const char* stream_name(int stream) {
    static const char* const names[] = {"recorded", "client", "store"};
    return stream >= 0 && stream < 3 ? names[stream] : "?";
}

// Recordings come first, in the order of their hashes, then the examples by name. A script that
// cannot be read is passed over without an entry in skipped.
std::vector<recorded_session> load_recorded_sessions(const std::string& recordings_dir, const std::string& examples_dir,
                                                     std::vector<std::string>& skipped) {
    std::vector<recorded_session> sessions;
    for (const std::string& name : folders_in(recordings_dir)) {
        std::string script, steps;
        if (!read_file(recordings_dir + "/" + name + "/recorded.xml", script)) continue;
        // The client's start step is taken out because the assembled script has it once at its
        // head.
        if (!steps_of(script, {client_start}, steps)) {
            skipped.push_back(name + ": no steps");
            continue;
        }
        // Sessions are joined end to end, so one that stops earlier is refused: the next would
        // begin before its close was reported.
        if (last_step(steps).compare(0, sizeof close_complete - 1, close_complete) != 0) {
            skipped.push_back(name + ": the session does not end with WebsocketCloseComplete");
            continue;
        }
        sessions.push_back({name, steps});
    }
    // Spread the long recordings (the echo sessions' hex dumps) over the stream.
    std::sort(sessions.begin(), sessions.end(), [](const recorded_session& a, const recorded_session& b) {
        uint32_t ha = fnv1a(a.name), hb = fnv1a(b.name);
        // Equal hashes fall back to the name, so the order does not depend on the sorting
        // algorithm.
        return ha != hb ? ha < hb : a.name < b.name;
    });
    for (const std::string& name : folders_in(examples_dir)) {
        std::string script, steps, status;
        if (!read_file(examples_dir + "/" + name + "/script.xml", script)) continue;
        // An example without a status file is kept; one with a status other than 0 is left out and
        // reported.
        if (read_file(examples_dir + "/" + name + "/expected/status", status) && trimmed(status) != "0") {
            skipped.push_back("example " + name + ": it fails on purpose");
            continue;
        }
        if (!steps_of(script, {client_start, store_start, listener_create, fcgi_create}, steps)) continue;
        // The store mark is looked for in the whole script, because steps_of() has already removed
        // that line from the steps.
        sessions.push_back({"example " + name, steps, script.find(store_start) != std::string::npos});
    }
    return sessions;
}

std::string make_real_script(size_t total, const std::vector<recorded_session>& recorded, unsigned streams,
                             mix_contents& contents) {
    // Cleared first, so that totals from an earlier call do not add to these.
    contents = mix_contents();
    const bool store = (streams & mix_store) != 0;
    // A script starts one of the two drivers, so client and store cannot be mixed; the empty text
    // tells write_real_run() to write nothing.
    if (store && (streams & mix_client)) return "";
    std::vector<const recorded_session*> own;
    // Pointers into the caller's list, limited to the sessions that fit the driver of this script.
    for (const recorded_session& r : recorded)
        if (r.store == store) own.push_back(&r);
    // Without a fitting recording the stream is dropped, and its share passes to the generated
    // one.
    if (own.empty()) streams &= ~static_cast<unsigned>(mix_recorded);
    double share[3] = {};
    // Recorded and client sessions split the bytes two to one, recorded and store sessions one to
    // three. Only the proportion matters: a stream on its own fills the script whatever its share.
    if (streams & mix_recorded) share[0] = store ? 0.25 : 2.0 / 3;
    if (streams & mix_client) share[1] = 1 - share[0];
    if (streams & mix_store) share[2] = 1 - share[0];
    std::string text = head;
    if (store) {
        text += "    " + std::string(store_start) + "\n";
        text += "    " + std::string(listener_create) + "\n";
        text += "    " + std::string(fcgi_create) + "\n";
    } else {
        text += "    " + std::string(client_start) + "\n";
    }
    // Counted apart, because these steps belong to no session.
    contents.start_steps = store ? 3 : 1;
    // A fixed seed created afresh in each call, so equal arguments give the same script.
    numbers random{20261218};
    uint64_t next_recorded = 0, next_client = 0, next_store = 0;
    const int generated = store ? 2 : 1;
    std::string session;
    // Sessions are added whole until the text with its tail reaches the size, so the last one may
    // carry it past. With no stream selected the script is just head, start steps and tail.
    while (text.size() + sizeof tail - 1 < total && (share[0] > 0 || share[generated] > 0)) {
        // The stream furthest behind its share goes next; a recorded session
        // that would carry the script well past its size gives way to a
        // generated one.
        int pick = -1;
        double lag = 0;
        for (int s = 0; s < 3; ++s) {
            if (share[s] <= 0) continue;
            // Bytes so far divided by the share. With 6000 recorded and 4000 client bytes at 2/3
            // and 1/3 this gives 9000 and 12000, so a recorded session is next. On a tie the lower
            // index wins, which makes the first session a recorded one if that stream is in use.
            double behind = static_cast<double>(contents.bytes[s]) / share[s];
            if (pick < 0 || behind < lag) {
                pick = s;
                lag = behind;
            }
        }
        if (pick == 0 && share[generated] > 0) {
            const recorded_session& r = *own[next_recorded % own.size()];
            // The margin is one percent: for a million bytes the limit is 1010000. The recording
            // is not used up, since next_recorded stays, and it is tried again when its stream is
            // next in turn. Without a generated stream to step in, it is added whatever its size.
            if (text.size() + r.steps.size() > total + total / 100) pick = generated;
        }
        session.clear();
        if (pick == 0) {
            const recorded_session& r = *own[next_recorded % own.size()];
            // The running number goes on rising through repeated rounds, so a recording used again
            // gets new request names.
            session = "    <!-- " + r.name + " -->\n" + with_fresh_names(r.steps, next_recorded);
            ++next_recorded;
            // Complete passes over the list: 25 sessions used out of 10 recordings make 2.
            contents.recorded_rounds = next_recorded / own.size();
        } else if (pick == 1) {
            append_client_session(session, next_client++, random);
        } else {
            append_store_session(session, next_store++);
        }
        text += session;
        contents.sessions[pick] += 1;
        // The comment line above a session counts towards its bytes, and this sum is what the
        // choice of the next stream works from.
        contents.bytes[pick] += session.size();
        // Counted from the finished text, so recorded and generated sessions go by the same rule.
        contents.steps[pick] += steps_at_line_starts(session);
    }
    text += tail;
    return text;
}

uint64_t write_real_run(const std::string& folder, size_t total, const std::vector<recorded_session>& recorded,
                        unsigned streams, mix_contents& contents) {
    std::string text = make_real_script(total, recorded, streams, contents);
    // The text is empty only for the refused mix of client and store; 0 then means that no file
    // was written.
    if (text.empty()) return 0;
    write_file(folder + "/main.xml", text);
    return contents.total_steps();
}
