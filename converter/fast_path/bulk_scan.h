// The bulk path of the conversion: whole passes of the scan loop and of the
// face-line loop done on the buffered bytes of channels 13 and 12, with the
// outcome of the statements they stand for.
//
// It takes a pass when all of it can be done in memory: every line of it and
// the byte after it are read ahead and the output buffer has room for what
// it writes. Every number form is read as the statements read it; the one
// pass left to the statements for its numbers is a face with a radix number
// too long for 64 bits (the statements raise its error). Anything else that
// needs the system (a line whose end is not read ahead, a byte 26, a write
// that needs the buffer written out, a failed write-out waiting to be
// reported) or the event flag ends the stride before that pass, and the
// statements take it. When it returns, every variable, the channels'
// positions, the end-passed flag and the output column are as the
// statements would have left them after the passes taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/routine/conversion_variables.h"

namespace facetor {

// How the bulk path runs, chosen once for a run by the program that starts
// the routine (the batch program's --jobs) and handed to it.
struct BulkPathOptions {
  // Off: the statements alone run (tests compare the two).
  bool enabled = true;
  // How many threads the scan loop may use (1: the program thread alone).
  // With more, an ordinary buffered input file, or a pipe, is read in
  // windows ahead of the position (jobs x the piece size, at least 1 MiB),
  // each window cut into pieces at face starts found in it, the pieces
  // converted on worker threads into buffers of their own while the program
  // thread takes the faces of the window before, in file order, through the
  // one output channel. A piece that began at a false face start (a
  // "3DFACE" inside another face's lines) is converted again from where the
  // one before ended; a face only the statements can read, or one that
  // needs the output written, goes to the statements and the window goes on
  // after it; so the outcome is that of one job for every number of jobs.
  int jobs = 1;
  // The size of the pieces (tests: from 1 byte on); 0: 256 KiB.
  size_t piece_size = 0;
  // The least number of bytes left in the file for the windows to start
  // (tests: small files through the windows, from 1 byte on); 0: 256 KiB.
  int64_t window_from = 0;
};

// How much the bulk path took since the last reset: tests look at it to
// know that a comparison with the statements alone compared something.
// Program thread only.
struct BulkCounts {
  int64_t strides = 0;
  int64_t scan_passes = 0;
  int64_t face_line_passes = 0;
  int64_t window_faces = 0;  // faces taken from the windows of more jobs
  int64_t pieces_redone = 0;  // pieces converted again from where the one before ended
  int64_t windows_read = 0;   // windows read ahead (each part of the file once)
};
BulkCounts& bulk_counts();
void bulk_counts_reset();

// Forgets the windows of the run before and takes this run's options (the
// routine calls it on entry): their bytes are not this run's file.
void bulk_path_start_run(const BulkPathOptions& options);

// The scan loop has ended: the windows' workers are done with the DXF file
// before channel 13 closes.
void bulk_path_end_scan();

// Passes of the scan loop (84 to 175) from the head of a pass. Returns the
// number of passes taken (0: none, nothing changed). After a pass taken,
// line_buffer holds the last line's trimmed text padded with spaces, and
// *line_kept its length.
int64_t bulk_scan_passes(ConversionVariables& v, int32_t* line_kept);

// Passes of the face-line loop (183 to 185) from the head of a pass whose
// counter is v.face_number, while it does not exceed limit. Returns the
// number of passes taken; v.face_number is then the counter of the next pass
// and v.face_vertex its first vertex.
int64_t bulk_face_line_passes(ConversionVariables& v, long double limit);

}  // namespace facetor
