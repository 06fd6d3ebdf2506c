// The two file names of the batch program, made into names the routine can
// be given at its prompts. The line editor takes at most 253 characters of a
// name (two more may be the quotes around a name with a comma) and no double
// quote or control byte; the file system takes any bytes but zero. A name the
// editor cannot take is handed over as a short name of the same file: the
// DXF as the path of a descriptor opened here, the OBJ as a link in a private
// folder that points at it, so that the routine still opens, creates and
// empties the OBJ file itself and reports its own errors.
#pragma once

#include <string>

namespace facetor {

struct BatchNames {
  std::string dxf;  // what is typed at the first prompt
  std::string obj;  // what is typed at the second prompt
  int dxf_fd = -1;  // the DXF file, open for reading until the process ends
  std::string link_folder;  // the private folder of the OBJ link ("": none)
  // A pipe, FIFO or socket is not opened again: its writer may be gone by
  // the time the routine opens it, and a FIFO then waits for a new one. Its
  // bytes are copied into a pipe of our own whose writing end stays open
  // until they are all through; the routine reads that pipe.
  int feed_read = -1;
  int feed_write = -1;
};

// Opens the DXF file for reading ("-": standard input) and works out the
// names to hand the routine. Touches nothing of the user's: on failure it
// returns the line to print ("NAME: the system's words"), else "".
std::string batch_names_prepare(const std::string& dxf_name, const std::string& obj_name,
                                BatchNames& names);

// Starts the copy of a DXF pipe into the routine's pipe (a thread of its
// own, which ends at the end of the input). Does nothing for other files.
void batch_names_start_feed(BatchNames& names);
// The error that ended the copy early ("NAME: the system's words"), or "".
std::string batch_names_feed_failure();

// Removes the OBJ link and its folder (the routine has opened the file by
// then, or never will). Safe to call more than once.
void batch_names_remove_link(BatchNames& names);

}  // namespace facetor
