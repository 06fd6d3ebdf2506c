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

#include "platform/fs.h"

namespace facetor {

// The checks both readers make before anything of the user's is touched.

// The DXF file of a run, open for reading.
struct BatchDxf {
  int fd = -1;                  // standard input's own descriptor for "-"
  bool standard_input = false;  // "-"
  std::string path;             // the path opened: the name, or what the lookup made of it
  FsFileFacts facts;
};

// Opens the DXF file for reading ("-": standard input). A name that does not
// exist as given is looked for as the windowed program looks for it (a
// backslash as a separator, another letter case: 'SUB\D.DXF' finds
// "sub/d.dxf"). A FIFO waits for its writer. On failure the line to print
// ("NAME: the system's words", the words of the name as given), else "".
std::string batch_dxf_open(const std::string& name, BatchDxf& dxf);
// Closes what batch_dxf_open opened (not standard input).
void batch_dxf_close(BatchDxf& dxf);

// Why standard output must not take the OBJ file: it is the DXF file itself
// ("1<>x.dxf"), or a file with content, which would be emptied or written
// into ("1<>big.txt", ">>y.dxf"). "" when it may.
std::string batch_standard_output_problem(const BatchDxf& dxf);

// True when the file a path names is the DXF file, by any name: the path as
// given (links followed), or what the windowed program's lookup makes of it
// (another letter case, a backslash as a separator).
bool batch_path_is_dxf(const std::string& path, const BatchDxf& dxf);

struct BatchNames {
  std::string dxf;  // what is typed at the first prompt
  std::string obj;  // what is typed at the second prompt
  BatchDxf dxf_file;  // open for reading until the process ends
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
