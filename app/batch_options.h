// The batch program's command line, parsed with getopt_long from one table
// of options: the usage, the help text, the short and the long forms, and
// which command forms take which option all come from it, so an option is
// added by adding its row (and, for a combination that is refused beyond
// the forms, a rule in check_batch_options).
//
// Three forms convert:
//   DXF OBJ                 the group reader (the default; --any-layout names it)
//   -t DIR DXF...           the group reader on many files, each to DIR
//   --fixed-layout DXF OBJ  the window's conversion routine
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/failure.h"

namespace facetor {

struct BatchOptions {
  // Not an option: the benchmarks' conversion with the statements alone.
  bool statements_only = false;
  bool answer_yes = false;    // -c, --continue (--fixed-layout)
  bool print_screen = false;  // -s, --screen (--fixed-layout)
  bool quiet = false;         // -q, --quiet
  bool help = false;          // -h, --help
  bool version = false;       // -V, --version
  bool any_layout = false;    // --any-layout: the group reader, which is the default anyway
  bool fixed_layout = false;  // --fixed-layout: the window's conversion routine
  bool quads = false;         // --quads
  bool y_up = false;          // --y-up
  bool materials = false;     // --mtl
  int jobs = 0;               // -j, --jobs N; 0: the cores the process may use
  // -t, --target-directory DIR: "" unless given.
  std::string target_directory;
  bool many = false;          // -t was given
  std::string dxf_name;       // "-": standard input
  std::string obj_name;       // "-": standard output
  std::vector<std::string> dxf_names;  // with -t: every DXF, in the order given
  // Bit i: row i of the option table was given.
  uint32_t given = 0;
};

// The name that stands for standard input (as the DXF) or standard output
// (as the OBJ).
inline constexpr char kStandardStream[] = "-";

// The command forms, as bits: the forms an option belongs to.
enum BatchForm : uint8_t {
  kFormDrawing = 1,  // DXF OBJ, the group reader
  kFormMany = 2,     // -t DIR DXF...
  kFormFixed = 4,    // --fixed-layout DXF OBJ
  kFormAlone = 8,    // given instead of the names (--help, --version)
};

// One row of the option table.
struct BatchOptionSpec {
  const char* long_name;   // without the leading "--"
  char short_name;         // 0: long form only
  const char* argument;    // the argument's name in the usage; nullptr: none
  uint8_t forms;           // BatchForm bits
  bool chooses_form;       // the option that makes its form (shown without brackets)
  const char* help;        // the help text, lines of at most 54 columns split at '\n'
  // Records the option (argument: its text, or nullptr); fails with the
  // reason it is refused.
  Failure (*apply)(BatchOptions& options, const char* argument);
};

// The form the options make: kFormFixed, kFormMany or kFormDrawing.
BatchForm batch_form(const BatchOptions& options);

// Parses the arguments after the program name (argv[0] is skipped; argv may
// be permuted, as getopt_long does). Fails with the reason for the usage
// message. With --help or --version no names are needed.
Failure parse_batch_options(int argc, char** argv, BatchOptions& options);

// The combinations the options refuse, checked once all are parsed: fails
// with the reason.
Failure check_batch_options(const BatchOptions& options);

// "usage: facetor-batch ... DXF OBJ", a line for each other form and the
// line of the options given alone, each ending in LF.
std::string batch_usage();
// The usage, what each form does, one entry per option, and what the
// statuses mean.
std::string batch_help();

}  // namespace facetor
