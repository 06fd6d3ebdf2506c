// The checks both readers make before anything of the user's is touched,
// and the two names the window's routine is handed in the batch program.
#pragma once

#include <string>

#include "console/input_statement.h"
#include "platform/fs.h"
#include "runtime/failure.h"

namespace facetor {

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
// "sub/d.dxf"). A FIFO waits for its writer. Fails with the line to print
// ("NAME: the system's words", the words of the name as given).
Failure batch_dxf_open(const std::string& name, BatchDxf& dxf);
// Closes what batch_dxf_open opened (not standard input).
void batch_dxf_close(BatchDxf& dxf);

// Whether standard output may take the OBJ file: it fails with the reason
// when standard output is the DXF file itself ("1<>x.dxf", ">>x.dxf"), or a
// file with content, which would be emptied or written into ("1<>big.txt").
Failure batch_standard_output_check(const BatchDxf& dxf);

// True when the file a path names is the DXF file, by any name: the path as
// given (links followed), or what the windowed program's lookup makes of it
// (another letter case, a backslash as a separator).
bool batch_path_is_dxf(const std::string& path, const BatchDxf& dxf);

// The routine's two names, handed to its prompts whole instead of typed
// (console/input_statement.h), whatever their length and bytes: the DXF file
// as the path of the descriptor opened here, so that the routine reads the
// very file checked (a pipe or FIFO is not opened again), and the OBJ file
// as its name, taken as the file system takes it (platform/fs.h,
// fs_hand_name), so that the routine still opens, creates and empties it
// itself and reports its own errors; an OBJ on standard output as that
// descriptor. The screen shows both names as they were given.
struct BatchNames {
  BatchDxf dxf_file;  // open for reading until the process ends
  HandedInput input;
};

// Opens the DXF file, checks standard output, and hands the names to the
// file layer. Touches nothing of the user's: fails with the line to print
// ("NAME: the system's words").
Failure batch_names_prepare(const std::string& dxf_name, const std::string& obj_name, BatchNames& names);

}  // namespace facetor
