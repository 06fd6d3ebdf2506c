// The batch program's command line, parsed with getopt_long from one table
// of options: the usage, the help text, the short and the long forms all
// come from it, so an option is added by adding its row (and, for a
// combination that is refused, a rule in check_batch_options).
#pragma once

#include <optional>
#include <span>
#include <string>

namespace facetor {

struct BatchOptions {
  bool answer_yes = false;    // -c, --continue
  bool print_screen = false;  // -s, --screen
  bool quiet = false;         // -q, --quiet
  bool help = false;          // -h, --help
  bool version = false;       // -V, --version
  bool any_layout = false;    // --any-layout: the group reader of converter/any_layout_reader.h
  bool fixed_layout = false;  // --fixed-layout: the window's conversion routine
  bool quads = false;         // --quads (with --any-layout)
  int jobs = 0;               // -j, --jobs N; 0: the cores the process may use
  std::string dxf_name;       // "-": standard input
  std::string obj_name;       // "-": standard output
};

// The name that stands for standard input (as the DXF) or standard output
// (as the OBJ).
inline constexpr char kStandardStream[] = "-";

// One row of the option table.
struct BatchOptionSpec {
  const char* long_name;   // without the leading "--"
  char short_name;         // 0: long form only
  const char* argument;    // the argument's name in the usage; nullptr: none
  bool alone;              // given instead of the two names (--help, --version)
  const char* help;        // one line of the help text
  // Records the option (argument: its text, or nullptr); returns the reason
  // it is refused, or an empty text.
  std::string (*apply)(BatchOptions& options, const char* argument);
};

// Every option, in the order the usage and the help show them.
std::span<const BatchOptionSpec> batch_option_table();

// Parses the arguments after the program name (argv[0] is skipped; argv may
// be permuted, as getopt_long does). Returns an empty text on success, else
// the reason for the usage message. With --help or --version no names are
// needed.
std::string parse_batch_options(int argc, char** argv, BatchOptions& options);

// The combinations the options refuse, checked once all are parsed: the
// reason, or an empty text.
std::string check_batch_options(const BatchOptions& options);

// "usage: facetor-batch [-c|--continue] ... DXF OBJ" and the line of the
// options given alone, each ending in LF.
std::string batch_usage();
// The usage, one line per option, and what the statuses mean.
std::string batch_help();

// The keys that type a name at a prompt so that it arrives exactly as given:
// a name with a comma is typed inside double quotes; an empty name is no key
// at all (Enter alone). Nothing when the line editor cannot take the name as
// it is (a double quote, a control byte, or longer than 253 characters).
std::optional<std::string> keys_for_name(const std::string& name);

}  // namespace facetor
