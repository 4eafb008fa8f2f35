// server_frames: the frames a WebSocket server sends (RFC 6455, section
// 5.2): unmasked, FIN set, the payload length in the shortest of its three
// forms. The listener sends only control frames of its own (pongs, closes),
// but any frame can be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends one frame with `opcode` and the payload to `out`.
void append_server_frame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length);
// Appends a close frame with the status `code` (none when 1005) and as much
// of `reason` as fits in a control frame, cut between two characters.
void append_close_frame(std::vector<uint8_t>& out, uint16_t code, const char* reason);
