// Reading a script file back for messages: lines and columns from the bytes
// on disk, with pread, which leaves the file's read position alone.
#include "engine/script_source.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t chunk_size = 4096;
// Bytes shown on either side of the caret when a line is longer than that.
constexpr uint64_t shown_around = 70;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Reads up to `n` bytes at `offset`; the number read (0 at the end or on an error).
size_t read_at(int fd, uint64_t offset, char* into, size_t n) {
    ssize_t got = pread(fd, into, n, static_cast<off_t>(offset));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Counts the characters from `from` up to `to`; after a line feed between,
// `line_start` is moved past it and the count starts again there. False when
// the bytes cannot be read.
bool scan_forward(int fd, uint64_t from, uint64_t to, uint64_t& line_start, uint32_t& count) {
    char chunk[chunk_size];
    count = 0;
    for (uint64_t at = from; at < to;) {
        size_t want = to - at < chunk_size ? static_cast<size_t>(to - at) : chunk_size;
        size_t got = read_at(fd, at, chunk, want);
        if (got == 0) return false;
        for (size_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                line_start = at + i + 1;
                count = 0;
            } else if (!is_continuation(static_cast<unsigned char>(chunk[i]))) {
                ++count;
            }
        }
        at += got;
    }
    return true;
}

}  // namespace

bool script_source::column_from_cache(int fd, uint64_t offset, uint64_t& line_start, uint32_t& column) {
    line_start = cached_line_start;
    uint32_t count = 0;
    if (offset < cached_offset) {
        // A byte a little before the last one on its line (the '<' of a tag
        // whose '/' was asked for): only the bytes between are counted, so
        // that a long line is not read again from its start.
        uint64_t unused = line_start;
        if (!scan_forward(fd, offset, cached_offset, unused, count) || unused != line_start || count >= cached_column)
            return false;
        column = cached_column - count;
        return true;
    }
    uint64_t start_before = line_start;
    if (!scan_forward(fd, cached_offset, offset, line_start, count)) return false;
    column = line_start == start_before ? cached_column + count : count + 1;
    return true;
}

bool script_source::line_at(FILE* file, uint64_t offset, source_line& out, bool with_text) {
    if (!file) return false;
    int fd = fileno(file);
    struct stat info;
    // The end of the file is a place too: where a token was cut short.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || offset > static_cast<uint64_t>(info.st_size)) return false;

    uint64_t line_start = 0;
    uint32_t column = 0;
    if (!(cached_file == file && offset >= cached_line_start && column_from_cache(fd, offset, line_start, column))) {
        // Back to the line feed before the byte, a chunk at a time.
        char chunk[chunk_size];
        line_start = 0;
        for (uint64_t end = offset; end > 0;) {
            uint64_t begin = end > chunk_size ? end - chunk_size : 0;
            size_t got = read_at(fd, begin, chunk, static_cast<size_t>(end - begin));
            if (got != end - begin) return false;
            const void* feed = memrchr(chunk, '\n', got);
            if (feed) {
                line_start = begin + static_cast<size_t>(static_cast<const char*>(feed) - chunk) + 1;
                break;
            }
            end = begin;
        }
        uint32_t count = 0;
        uint64_t unused = line_start;
        if (!scan_forward(fd, line_start, offset, unused, count)) return false;
        column = count + 1;
    }
    cached_file = file;
    cached_offset = offset;
    cached_line_start = line_start;
    cached_column = column;
    out.column = column;
    out.text.clear();
    out.caret = 0;
    if (!with_text) return true;

    // The line around the byte: from its start (or some way before the byte),
    // up to its end (or some way after).
    uint64_t from = offset - line_start > shown_around ? offset - shown_around : line_start;
    char shown[2 * shown_around + 8];
    size_t got = read_at(fd, from, shown, sizeof shown);
    size_t before = static_cast<size_t>(offset - from);
    if (got < before) return true;
    size_t begin = 0;
    while (from > line_start && begin < before && is_continuation(static_cast<unsigned char>(shown[begin]))) ++begin;
    size_t end = before;
    while (end < got && shown[end] != '\n' && end - before < shown_around) ++end;
    while (end < got && end > before && is_continuation(static_cast<unsigned char>(shown[end]))) --end;
    if (end > before && shown[end - 1] == '\r') --end;
    bool cut_front = from > line_start || begin > 0;
    bool cut_back = end < got && shown[end] != '\n' && shown[end] != '\r';
    if (cut_front) out.text = "...";
    for (size_t i = begin; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        out.text += c < 0x20 && c != '\t' ? ' ' : static_cast<char>(c);
    }
    out.caret = (cut_front ? 3 : 0) + (before - begin);
    if (cut_back) out.text += "...";
    return true;
}

bool script_source::line_feeds_between(FILE* file, uint64_t from, uint64_t to, uint32_t& count) {
    count = 0;
    if (!file || to < from) return false;
    int fd = fileno(file);
    char chunk[chunk_size];
    for (uint64_t at = from; at < to;) {
        size_t want = to - at < chunk_size ? static_cast<size_t>(to - at) : chunk_size;
        size_t got = read_at(fd, at, chunk, want);
        if (got == 0) return false;
        for (size_t i = 0; i < got; ++i) count += chunk[i] == '\n';
        at += got;
    }
    return true;
}

bool script_source::bytes_at(FILE* file, uint64_t offset, size_t most, std::string& out) {
    out.clear();
    if (!file) return false;
    char chunk[chunk_size];
    while (out.size() < most) {
        size_t want = most - out.size() < chunk_size ? most - out.size() : chunk_size;
        size_t got = read_at(fileno(file), offset + out.size(), chunk, want);
        if (got == 0) break;
        out.append(chunk, got);
    }
    return !out.empty();
}
