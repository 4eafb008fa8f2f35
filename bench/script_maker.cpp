// script_maker: generating the long scripts.
#include "script_maker.h"

#include <cstdio>

namespace {

const char head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<test>\n  <steps>\n";
const char tail[] = "  </steps>\n</test>\n";
const char store_start[] =
    "    <exe obj=\"test_msg_store\"><start/></exe>\n"
    "    <chk obj=\"IWebsocketListener\"><Create ret=\"listener\"/></chk>\n"
    "    <chk obj=\"IFcgi\"><Create ret=\"fastcgi\"/></chk>\n"
    "    <exe obj=\"listener\"><WebsocketListenerAccept conn=\"client1\"/></exe>\n"
    "    <chk obj=\"client1\"><Bind/></chk>\n";

constexpr size_t part_bytes = 48 * 1024;   // each part script
constexpr size_t block_bytes = 192 * 1024;  // main.xml's steps between two includes
constexpr int part_count = 4;

// Lines counted by append_steps in each script: all but `inc`.
uint64_t steps_in(const std::string& text) {
    uint64_t n = 0;
    for (size_t at = 0; (at = text.find("<exe ", at)) != std::string::npos; ++at) ++n;
    for (size_t at = 0; (at = text.find("<chk ", at)) != std::string::npos; ++at) ++n;
    return n;
}

}  // namespace

void append_steps(std::string& text, size_t bytes, uint32_t& counter, bool store) {
    char line[160];
    size_t goal = text.size() + bytes;
    while (text.size() < goal) {
        uint32_t n = counter++;
        int length;
        if (n % 50 == 0)
            length = std::snprintf(line, sizeof line, "    <!-- step %u: the watch steps go on -->\n", n);
        else if (store && n % 10 == 5)
            length = std::snprintf(line, sizeof line,
                                   "    <exe obj=\"client1\"><WebsocketRecv text=\"msg %u &amp; more\"/></exe>\n", n);
        else
            // A step that names no event: test_watch has none, and one it
            // does not have would be warned about at every step.
            length = std::snprintf(line, sizeof line, "    <exe obj=\"test_watch\"/>\n");
        text.append(line, static_cast<size_t>(length));
    }
}

std::string make_script(size_t bytes, bool store) {
    std::string text = head;
    if (store) text += store_start;
    uint32_t counter = 1;
    size_t body = bytes > sizeof head + sizeof tail ? bytes - sizeof head - sizeof tail : 0;
    append_steps(text, body, counter, store);
    text += tail;
    return text;
}

uint64_t write_run(const std::string& folder, size_t total, std::vector<std::string>& inputs) {
    inputs.clear();
    uint32_t counter = 1;
    std::string parts[part_count];
    for (int k = 0; k < part_count; ++k) {
        parts[k] = head;
        append_steps(parts[k], part_bytes, counter, true);
        parts[k] += tail;
        write_file(folder + "/part_" + std::to_string(k) + ".xml", parts[k]);
    }
    std::string main = head;
    main += store_start;
    uint64_t steps = 0;
    size_t included = 0;
    std::vector<int> order;
    for (int k = 0; main.size() + included + block_bytes / 2 < total; ++k) {
        append_steps(main, block_bytes < total ? block_bytes : total / 2, counter, true);
        int part = k % part_count;
        main += "    <inc file=\"part_" + std::to_string(part) + ".xml\"/>\n";
        included += parts[part].size();
        order.push_back(part);
        steps += 1 + steps_in(parts[part]);
    }
    if (main.size() + included < total) append_steps(main, total - main.size() - included, counter, true);
    main += tail;
    steps += steps_in(main);
    write_file(folder + "/main.xml", main);
    // The run reads main.xml in portions, each part wherever it is included;
    // the floor copies main.xml and the parts as often as they are run.
    inputs.push_back(folder + "/main.xml");
    for (int part : order) inputs.push_back(folder + "/part_" + std::to_string(part) + ".xml");
    return steps;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    text.clear();
    char area[65536];
    size_t n;
    while ((n = std::fread(area, 1, sizeof area, f)) > 0) text.append(area, n);
    std::fclose(f);
    return true;
}
