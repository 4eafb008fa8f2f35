// script_maker: generating the long scripts.
#include "script_maker.h"

#include <cstdio>

namespace {

// Builds benchmark scripts as strings held whole in memory, between a shared opening and closing
// text. Step numbers come from a counter that the caller passes on, so one run's numbering
// continues from its part scripts into main.xml. The part scripts are made and written first,
// because main.xml is planned from their sizes and step counts. The failing scripts for the report
// are built apart from that, with their length worked out in steps instead of bytes. Texts that
// send messages to "client1" rely on the store's opening steps having run earlier in the same
// process.
const char head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n  <steps>\n";
const char tail[] = "  </steps>\n</test>\n";
// Five steps, a number make_watch_steps relies on. They must come before any message step, since
// they accept and bind the "client1" those steps name.
const char store_start[] =
    "    <exe obj=\"test_msg_store\"><start/></exe>\n"
    "    <chk obj=\"IWebsocketListener\"><Create ret=\"listener\"/></chk>\n"
    "    <chk obj=\"IFcgi\"><Create ret=\"fastcgi\"/></chk>\n"
    "    <exe obj=\"listener\"><WebsocketListenerAccept conn=\"client1\"/></exe>\n"
    "    <chk obj=\"client1\"><Bind/></chk>\n";

// The goal for a part's steps alone; the opening and closing text come on top.
constexpr size_t part_bytes = 48 * 1024;   // each part script
constexpr size_t block_bytes = 192 * 1024;  // main.xml's steps between two includes
constexpr int part_count = 4;

// Lines counted by append_steps in each script: all but `inc`.
uint64_t steps_in(const std::string& text) {
    // The space after the tag name is part of the search, so a step is counted only when an
    // attribute follows on the same line, as in all the steps written here. Comment lines and
    // `inc` steps do not match.
    uint64_t n = 0;
    for (size_t at = 0; (at = text.find("<exe ", at)) != std::string::npos; ++at) ++n;
    for (size_t at = 0; (at = text.find("<chk ", at)) != std::string::npos; ++at) ++n;
    return n;
}

}  // namespace

void append_steps(std::string& text, size_t bytes, uint32_t& counter, bool store) {
    char line[160];
    // Measured from the size at entry, so text already there does not count. The last line may
    // pass the goal by less than its own length, and `bytes` of 0 adds nothing.
    size_t goal = text.size() + bytes;
    while (text.size() < goal) {
        uint32_t n = counter++;
        int length;
        // Numbers 50, 100 and so on become comments, which use up a number without being a step.
        // Of 50 numbers in a row with `store`, 1 is a comment, 5 are messages (5, 15, 25, 35, 45)
        // and 44 are watch steps.
        if (n % 50 == 0)
            length = std::snprintf(line, sizeof line, "    <!-- step %u: the watch steps go on -->\n", n);
        else if (store && n % 10 == 5)
            length = std::snprintf(line, sizeof line,
                                   "    <exe obj=\"client1\"><WebsocketRecv text=\"msg %u &amp; more\"/></exe>\n", n);
        else
            // A step that names no event: test_watch has none, and one it
            // does not have would be warned about at every step.
            length = std::snprintf(line, sizeof line, "    <exe obj=\"test_watch\"/>\n");
        // snprintf returns the full length even when it cuts the text off, so each format above
        // has to stay shorter than `line`.
        text.append(line, static_cast<size_t>(length));
    }
}

std::string make_script(size_t bytes, bool store) {
    std::string text = head;
    if (store) text += store_start;
    uint32_t counter = 1;
    // The test keeps the unsigned subtraction from wrapping when `bytes` is smaller than the
    // frame. The store's opening steps are not subtracted, so a script with `store` comes out
    // longer by them.
    size_t body = bytes > sizeof head + sizeof tail ? bytes - sizeof head - sizeof tail : 0;
    append_steps(text, body, counter, store);
    text += tail;
    return text;
}

uint64_t write_run(const std::string& folder, size_t total, std::vector<std::string>& inputs) {
    inputs.clear();
    uint32_t counter = 1;
    std::string parts[part_count];
    // Parts have no opening steps of their own: they use the "client1" that main.xml has accepted
    // before it includes them. Their texts are kept, as the loop below needs their sizes and step
    // counts.
    for (int k = 0; k < part_count; ++k) {
        parts[k] = head;
        append_steps(parts[k], part_bytes, counter, true);
        parts[k] += tail;
        write_file(folder + "/part_" + std::to_string(k) + ".xml", parts[k]);
    }
    std::string main = head;
    main += store_start;
    uint64_t steps = 0;
    // Bytes read through inclusions, a part's size once per inclusion, so that main.size() +
    // included is what the run reads in total.
    size_t included = 0;
    std::vector<int> order;
    // Another round goes in while more than half a block is still to fill. With a total of
    // 1,000,000, a round adds about 246,000 bytes: four rounds reach about 984,000, a fifth is
    // refused, and the last 16,000 are filled after the loop.
    for (int k = 0; main.size() + included + block_bytes / 2 < total; ++k) {
        // A total no larger than a block gets half of itself here, which leaves room for an
        // included part. For 150,000 that is 75,000 bytes, then a part of about 49,000, and the
        // rest comes after the loop.
        append_steps(main, block_bytes < total ? block_bytes : total / 2, counter, true);
        int part = k % part_count;
        main += "    <inc file=\"part_" + std::to_string(part) + ".xml\"/>\n";
        included += parts[part].size();
        order.push_back(part);
        // One for the `inc` step itself, then the part's steps, again for each inclusion.
        steps += 1 + steps_in(parts[part]);
    }
    // The comparison also protects the subtraction, since the last included part may already have
    // passed the total.
    if (main.size() + included < total) append_steps(main, total - main.size() - included, counter, true);
    main += tail;
    // Counts main.xml's own steps, the five opening ones included. The `inc` steps are not found
    // by steps_in, so they are not counted twice.
    steps += steps_in(main);
    write_file(folder + "/main.xml", main);
    // The run reads main.xml in portions, each part wherever it is included;
    // the floor copies main.xml and the parts as often as they are run.
    inputs.push_back(folder + "/main.xml");
    for (int part : order) inputs.push_back(folder + "/part_" + std::to_string(part) + ".xml");
    return steps;
}

namespace {

void hex_bytes(std::string& out, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    // The bytes are taken as unsigned: a negative char would give a negative index into `digits`.
    // The byte 0xe8 becomes "e8".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

// One client session; `wrong` states the first Send's bytes one byte off.
void append_session(std::string& out, uint32_t n, bool wrong) {
    char line[512];
    // Appends what was just formatted into `line`, by snprintf's returned length, so every
    // formatted line must fit in 512 bytes.
    auto put = [&](int length) { out.append(line, static_cast<size_t>(length)); };
    const std::string host = "server" + std::to_string(n % 7) + ".example.com";
    // The last number stays within 1 to 250: session 249 gets 250 and session 250 gets 1 again.
    const std::string ip = "192.0.2." + std::to_string(n % 250 + 1);
    put(std::snprintf(line, sizeof line, "    <exe obj=\"WebsocketClientUser\"><Connect uri=\"ws://%s/chat\"/></exe>\n", host.c_str()));
    put(std::snprintf(line, sizeof line, "    <chk obj=\"Dns\"><GetHostByName host=\"%s\"/></chk>\n", host.c_str()));
    put(std::snprintf(line, sizeof line, "    <exe obj=\"Dns\"><DnsGetHostByNameResult ipaddress=\"%s\"/></exe>\n", ip.c_str()));
    out += "    <chk obj=\"TcpSocketProvider\"><CreateSocket use-ipv6=\"false\" ret=\"sock1\"/></chk>\n";
    put(std::snprintf(line, sizeof line, "    <chk obj=\"sock1\"><Connect address=\"%s:80\"/></chk>\n", ip.c_str()));
    // The random words are the same in every session, which is why the key and the accept value
    // below can be constants.
    out += "    <exe obj=\"sock1\"><SocketConnectComplete/></exe>\n"
           "    <chk obj=\"sock1\"><Recv len=\"1024\" recvPartial=\"true\"/></chk>\n"
           "    <chk obj=\"IRandom\"><GetRandom ret=\"0x20656874\"/></chk>\n"
           "    <chk obj=\"IRandom\"><GetRandom ret=\"0x706d6173\"/></chk>\n"
           "    <chk obj=\"IRandom\"><GetRandom ret=\"0x6e20656c\"/></chk>\n"
           "    <chk obj=\"IRandom\"><GetRandom ret=\"0x65636e6f\"/></chk>\n";
    put(std::snprintf(line, sizeof line,
                      "    <chk obj=\"sock1\"><Send><data type=\"text\">GET /chat HTTP/1.1<crlf/>Host: %s<crlf/>"
                      "Upgrade: websocket<crlf/>Connection: Upgrade<crlf/>Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==<crlf/>"
                      "Sec-WebSocket-Version: 13<crlf/><crlf/></data></Send></chk>\n",
                      host.c_str()));
    // Ends with a read of 2 bytes, the header of the server's first frame. Each later read of 2
    // likewise waits for the next frame.
    out += "    <exe obj=\"sock1\"><SocketSendResult/></exe>\n"
           "    <exe obj=\"sock1\"><SocketRecvResult><data type=\"text\">HTTP/1.1 101 Switching Protocols<crlf/>"
           "Upgrade: websocket<crlf/>Connection: Upgrade<crlf/>Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=<crlf/>"
           "<crlf/></data></SocketRecvResult></exe>\n"
           "    <chk obj=\"sock1\"><Recv len=\"2\" recvPartial=\"false\"/></chk>\n"
           "    <chk obj=\"WebsocketClientUser\"><WebsocketConnectComplete/></chk>\n";
    for (uint32_t m = 0; m < 3; ++m) {
        const std::string text = "message " + std::to_string(m) + " of session " + std::to_string(n);
        // Wraps at 32 bits, so each session and message gets a repeatable key. Session 1, message
        // 0 gives 0x9e3779b1; session 0, message 0 gives 0, which leaves the text unchanged.
        const uint32_t key = n * 2654435761u + m * 40503u;
        std::string masked;
        // Byte i is combined with key byte i % 4, lowest byte first, the order key_bytes uses.
        // With key 0x9e3779b1 the first letter, 0x6d, becomes 0xdc.
        for (size_t i = 0; i < text.size(); ++i) masked += static_cast<char>(text[i] ^ (key >> (8 * (i % 4))));
        // Changes one bit of the expected bytes only. The text sent and the length stay right, so
        // the check fails on the last byte alone.
        if (wrong && m == 0) masked[masked.size() - 1] ^= 0x20;
        std::string key_bytes;
        for (int i = 0; i < 4; ++i) key_bytes += static_cast<char>(key >> (8 * i));
        out += "    <exe obj=\"WebsocketClientUser\"><Recv/></exe>\n";
        put(std::snprintf(line, sizeof line,
                          "    <exe obj=\"WebsocketClientUser\"><Send text=\"true\"><data data=\"%s\"/></Send></exe>\n",
                          text.c_str()));
        put(std::snprintf(line, sizeof line, "    <chk obj=\"IRandom\"><GetRandom ret=\"0x%08x\"/></chk>\n", key));
        std::string frame;
        hex_bytes(frame, key_bytes);
        frame += ' ';
        hex_bytes(frame, masked);
        // The second byte is the mask bit plus the length: 22 bytes give 0x96. This short form
        // holds up to 125 bytes; the texts here reach 31 at most.
        put(std::snprintf(line, sizeof line, "    <chk obj=\"sock1\"><Send><data type=\"hex\">81 %02x %s</data></Send></chk>\n",
                          static_cast<unsigned>(0x80 | text.size()), frame.c_str()));
        if (wrong) return;  // the run fails at this step
        out += "    <exe obj=\"sock1\"><SocketSendResult/></exe>\n"
               "    <chk obj=\"WebsocketClientUser\"><WebsocketSendResult/></chk>\n";
        const std::string reply = "reply " + std::to_string(m) + " to " + std::to_string(n);
        std::string reply_hex;
        hex_bytes(reply_hex, reply);
        // The server's frame is unmasked and comes in two pieces, header then payload, to match
        // the client's two reads.
        put(std::snprintf(line, sizeof line, "    <exe obj=\"sock1\"><SocketRecvResult><data type=\"hex\">81 %02x</data></SocketRecvResult></exe>\n",
                          static_cast<unsigned>(reply.size())));
        put(std::snprintf(line, sizeof line, "    <chk obj=\"sock1\"><Recv len=\"%u\" recvPartial=\"false\"/></chk>\n",
                          static_cast<unsigned>(reply.size())));
        put(std::snprintf(line, sizeof line, "    <exe obj=\"sock1\"><SocketRecvResult><data type=\"hex\">%s</data></SocketRecvResult></exe>\n",
                          reply_hex.c_str()));
        put(std::snprintf(line, sizeof line,
                          "    <chk obj=\"WebsocketClientUser\"><WebsocketRecvResult><data data=\"%s\"/></WebsocketRecvResult></chk>\n",
                          reply.c_str()));
        out += "    <chk obj=\"sock1\"><Recv len=\"2\" recvPartial=\"false\"/></chk>\n";
    }
    // The random word 0x04030201 appears in the close frame as the mask 01020304, lowest byte
    // first, and 0x90 is the mask bit plus 16 payload bytes. The socket is closed before the
    // session ends, so the next one can create "sock1" again.
    out += "    <exe obj=\"WebsocketClientUser\"><Close/></exe>\n"
           "    <chk obj=\"IRandom\"><GetRandom ret=\"0x04030201\"/></chk>\n"
           "    <chk obj=\"sock1\"><Send><data type=\"hex\">88 90 01020304 02ea4d6b 736f6268 21716b71 756d746a</data></Send></chk>\n"
           "    <exe obj=\"sock1\"><SocketRecvResult><data type=\"hex\">88 02</data></SocketRecvResult></exe>\n"
           "    <chk obj=\"sock1\"><Recv len=\"2\" recvPartial=\"false\"/></chk>\n"
           "    <exe obj=\"sock1\"><SocketRecvResult><data type=\"hex\">03 e8</data></SocketRecvResult></exe>\n"
           "    <chk obj=\"sock1\"><Shutdown/></chk>\n"
           "    <exe obj=\"sock1\"><SocketClose/></exe>\n"
           "    <chk obj=\"test_watch\"><_SOCKET/></chk>\n"
           "    <chk obj=\"WebsocketClientUser\"><WebsocketCloseComplete reason=\"0\"/></chk>\n";
}

// The steps append_session writes: 59, and 20 for the last, wrong session.
constexpr uint64_t session_steps = 59, last_session_steps = 20;

}  // namespace

std::string make_sessions(uint64_t steps) {
    std::string text = head;
    text += "    <exe obj=\"TestWebsocketClient\"><start/></exe>\n";
    // Rounds down to whole sessions: 1000 steps give (1000 - 21) / 59 = 16, so 965 steps in all.
    // Up to 21 steps, only the start and the failing session remain. The step constants must
    // follow any change to append_session.
    const uint64_t sessions = steps > 1 + last_session_steps ? (steps - 1 - last_session_steps) / session_steps : 0;
    for (uint64_t n = 0; n < sessions; ++n) append_session(text, static_cast<uint32_t>(n), false);
    append_session(text, static_cast<uint32_t>(sessions), true);
    text += tail;
    return text;
}

std::string make_watch_steps(uint64_t steps) {
    std::string text = head;
    text += store_start;
    uint32_t counter = 1;
    char line[160];
    // Starts at 6 for the five opening steps and the final check: 100 asked for gives 5 + 94 + 1.
    // No comment lines are mixed in, so every line is a step.
    for (uint64_t n = 6; n < steps; ++n) {
        uint32_t c = counter++;
        int length = c % 10 == 5 ? std::snprintf(line, sizeof line,
                                                 "    <exe obj=\"client1\"><WebsocketRecv text=\"msg %u &amp; more\"/></exe>\n", c)
                                 : std::snprintf(line, sizeof line, "    <exe obj=\"test_watch\"/>\n");
        text.append(line, static_cast<size_t>(length));
    }
    text += "    <chk obj=\"test_watch\"><_DNS/></chk>\n";
    text += tail;
    return text;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first so that
    // the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Cleared only once the file is open, so a failed open leaves the caller's text as it was.
    text.clear();
    char area[65536];
    size_t n;
    while ((n = std::fread(area, 1, sizeof area, f)) > 0) text.append(area, n);
    std::fclose(f);
    return true;
}
