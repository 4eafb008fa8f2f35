// byte_difference: the lines of a failure message that show how the bytes of
// a failed check differ from what its step stated. The log keeps both byte
// strings as two unlabelled hex dumps and the call line shows only <data/>;
// these lines say which is which, how long each is, where they first differ,
// and show a window of 16 bytes around that place with every differing byte
// marked, as hexadecimal and, where the bytes are mostly printable, as text:
//
//   bytes differ at offset 13: expected 16 bytes, actual 147 bytes
//     expected  47455420 2f204854 54502f31 2e300d0a
//     actual    47455420 2f204854 54502f31 2e310d0a 486f7374 3a203130 2e302e30 2e310d0a ...
//   offsets 5 to 20, the differing bytes marked:
//     expected  20 48 54 54 50 2f 31 2e 30 0d 0a
//     actual    20 48 54 54 50 2f 31 2e 31 0d 0a 48 6f 73 74 3a
//                                       ^^       ^^ ^^ ^^ ^^ ^^
//     expected  " HTTP/1.0\r\n"
//                        ^
//     actual    " HTTP/1.1\r\nHost:"
//                        ^    ^^^^^
//
// The first two hex lines (each string's first 32 bytes) are left out when
// both strings lie wholly in the window. Every line begins with two spaces
// and ends with a line feed; every byte of the data is shown escaped, so the
// lines are plain ASCII whatever the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class recorded_call;

// The lines for the byte strings that `call` compared; "" when it compared
// none, or when they agree (another argument failed the check).
std::string byte_difference(const recorded_call& call);

// The lines for two byte strings. Without `expected_known` the step stated no
// bytes (no `data` child, or a call that was not the step's), and the lines
// show the call's bytes alone.
std::string byte_difference(bool expected_known, const uint8_t* expected, size_t expected_length,
                            const uint8_t* actual, size_t actual_length);
