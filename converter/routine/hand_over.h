// The hand-over check: a program of the same kind that passes control to
// this one appends "(unique-tag:=/@*$+-)chain" and seven more characters to
// the command line; the last twelve ("chain....tmp") name a hand-over file
// in the working directory, holding the passing program's working directory,
// its screen and the values of the conversion routine's variables.
//
// File layout (all integers little-endian):
//   4 bytes   unused
//   4 bytes   directory length L (0 to 4095)
//   L bytes   the working directory of the passing program
//   screen-state block:
//     4 bytes  screen mode (0: text)
//     4 bytes  text width in columns (80)
//     4 bytes  text height in rows (25)
//     4 bytes  font height in pixels (16)
//     4 bytes  cursor column (1 to 80)
//     4 bytes  cursor row (1 to 25)
//     4000 bytes  the cells of the display page, row by row, character then
//                 attribute
//   then records, each opened by a 4-byte marker: 1 means a variable follows,
//   anything else ends the list. A variable is an 8-byte header (4 bytes:
//   the variable's number in the hand-over list, 4 bytes: its stored width)
//   followed by that many bytes of value. The list, in this order:
//     0 line_buffer (80 bytes), 1 code1, 2 code2, 3 code3, 4 x1, 5 y1, 6 z1,
//     7 x2, 8 y2, 9 z2, 10 x3, 11 y3, 12 z3, 13 corner_count,
//     14 vertex_count (single, 4 bytes each), 15 face_count (4 bytes),
//     16 face_vertex, 17 face_number (double, 8 bytes each).
//
// A tail naming no file raises 53 "File not found" (nothing is created); a
// file that ends early raises 62 "Input past end of file"; a directory
// length above 4095, a screen block other than an 80 by 25 text screen, an
// unknown variable number or a width that is not the variable's own raises 5
// "Illegal function call". Either stops the hand-over with nothing written
// outside its buffers; the channel is closed and the file kept.
#pragma once

#include <cstdint>

namespace facetor {

inline constexpr char kHandOverMarker[] = "(unique-tag:=/@*$+-)chain";
inline constexpr int32_t kHandOverTailLength = 32;
inline constexpr int32_t kHandOverDirectoryMax = 4095;

void check_hand_over();

}  // namespace facetor
