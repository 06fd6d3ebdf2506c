/*
 * Turns the command line into a BatchOptions value and writes the usage and help from the same
 * constant table. Parsing builds getopt_long's short and long forms from the rows, maps each
 * returned value back to its row and calls that row's apply function, which stores into the
 * options. Names are taken once the scan ends, and the combination rules run last. Failures travel
 * as text: an empty string means success, anything else is the reason to show. The scan relies on
 * getopt_long's global variables, so two parses must not run at once.
 */
#include "app/batch_options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace facetor {

namespace {

// The line editor holds at most 255 characters; two of them may be quotes.
constexpr size_t kLongestName = 253;

// getopt_long's value for a long-only option: past every character.
constexpr int kLongOnlyBase = 256;

// The member pointer is a template argument, so each flag gets a plain function that fits the
// table's apply column. A flag has no argument to refuse, hence the empty result.
template <bool BatchOptions::*Flag>
std::string set_flag(BatchOptions& options, const char*) {
  options.*Flag = true;
  return {};
}

// The number of threads of the conversion: a whole number from 1 to 1024.
std::string set_jobs(BatchOptions& options, const char* argument) {
  char* end = nullptr;
  // strtol leaves end at the first character it did not use: for "8x" that is the x, and the text
  // is refused. A number too large for long comes back as LONG_MAX or LONG_MIN and fails the range
  // test. A null argument skips strtol and leaves end null, so the null test below must stay ahead
  // of the read of *end.
  const long n = argument != nullptr ? std::strtol(argument, &end, 10) : 0;
  if (argument == nullptr || *argument == '\0' || *end != '\0' || n < 1 || n > 1024)
    return std::string("--jobs takes a number from 1 to 1024, not '") + (argument ? argument : "") + "'";
  options.jobs = static_cast<int>(n);
  return {};
}

// Columns: long name, short name, argument, given alone, help line, apply.
constexpr BatchOptionSpec kOptions[] = {
    {"continue", 'c', nullptr, false, "answer Yes to every error dialog (default: No, which stops)",
     set_flag<&BatchOptions::answer_yes>},
    {"screen", 's', nullptr, false, "print the final text screen to standard output",
     set_flag<&BatchOptions::print_screen>},
    {"quiet", 'q', nullptr, false, "no progress line on standard error",
     set_flag<&BatchOptions::quiet>},
    {"fixed-layout", 0, nullptr, false, "convert as the windowed program does (its routine, dialogs and screen)",
     set_flag<&BatchOptions::fixed_layout>},
    {"any-layout", 0, nullptr, false,
     "read the DXF as groups in any order (also meshes and blocks)",
     set_flag<&BatchOptions::any_layout>},
    {"quads", 0, nullptr, false, "with --any-layout: four-cornered faces as quads (f a b c d)",
     set_flag<&BatchOptions::quads>},
    {"jobs", 'j', "N", false, "convert on N threads (default: the cores the program may use; 1: one)",
     set_jobs},
    {"help", 'h', nullptr, true, "show this help and exit", set_flag<&BatchOptions::help>},
    {"version", 'V', nullptr, true, "show the version and exit", set_flag<&BatchOptions::version>},
};

// "-c|--continue", "--jobs N", as the usage shows an option.
std::string usage_form(const BatchOptionSpec& o) {
  std::string form;
  if (o.short_name != 0) form = std::string("-") + o.short_name + "|";
  form += std::string("--") + o.long_name;
  if (o.argument != nullptr) form += std::string(" ") + o.argument;
  return form;
}

// The text of the argument getopt_long stopped at, for the message.
std::string unknown_option_reason(char** argv, int at, int short_name) {
  // getopt_long has already stepped past a long option when it reports it, so its text is one
  // place before the index.
  const char* arg = (at > 0) ? argv[at - 1] : nullptr;
  if (arg != nullptr && std::strncmp(arg, "--", 2) == 0) {
    const char* equals = std::strchr(arg, '=');
    const std::string name = equals ? std::string(arg, equals) : std::string(arg);
    for (const BatchOptionSpec& o : kOptions) {
      // A known flag given a value, as in "--quiet=1", gets its own message; the name is compared
      // without the part from the equals sign on.
      if (equals != nullptr && o.argument == nullptr && name == std::string("--") + o.long_name)
        return "option " + name + " takes no argument";
    }
    return "unknown option " + name;
  }
  // Values from 256 up mark long-only rows and are no characters, so they must not be printed as a
  // short option.
  if (short_name > 0 && short_name < kLongOnlyBase)
    return std::string("unknown option -") + static_cast<char>(short_name);
  return "unknown option";
}

const BatchOptionSpec* option_of_value(int value) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const BatchOptionSpec& o = kOptions[i];
    // This must give the same value per row as the parser does when it fills its tables: the short
    // letter, or 256 plus the row index. The fixed-layout row has index 3 and no letter, so its
    // value is 259.
    if (value == (o.short_name != 0 ? o.short_name : kLongOnlyBase + static_cast<int>(i))) return &o;
  }
  return nullptr;
}

}  // namespace

std::span<const BatchOptionSpec> batch_option_table() { return kOptions; }

// Makes the text to type at a prompt for a name, or nothing when the name cannot be typed: too
// long, or holding a control character, DEL or a double quote. A comma needs quotes around the
// whole, so a,b.dxf becomes "a,b.dxf" with the quotes included. The bytes are read as unsigned so
// that those above 127 are not taken for control characters.
std::optional<std::string> keys_for_name(const std::string& name) {
  if (name.size() > kLongestName) return std::nullopt;
  bool comma = false;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || c == '"') return std::nullopt;
    if (c == ',') comma = true;
  }
  if (comma) return "\"" + name + "\"";
  return name;
}

std::string parse_batch_options(int argc, char** argv, BatchOptions& options) {
  // The short forms (":" first: a missing argument is told apart from an
  // unknown option) and the long forms, from the table.
  std::string shorts = ":";
  std::vector<option> longs;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const BatchOptionSpec& o = kOptions[i];
    const int value = o.short_name != 0 ? o.short_name : kLongOnlyBase + static_cast<int>(i);
    if (o.short_name != 0) {
      shorts += o.short_name;
      // A colon after a letter tells getopt_long that it takes an argument; the present table
      // gives ":csqj:hV".
      if (o.argument != nullptr) shorts += ':';
    }
    longs.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument, nullptr, value});
  }
  // The all-zero row marks the end of the array for getopt_long.
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long keeps its place in globals: 0 starts a fresh scan, so the
  // parse can run more than once in a process (tests).
  optind = 0;
  // Keeps getopt_long from printing messages itself; the caller gets the reason as the return
  // value.
  opterr = 0;
  bool alone = false;  // an option that is given instead of the names
  for (;;) {
    const int value = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (value == -1) break;
    if (value == ':') {
      const BatchOptionSpec* o = option_of_value(optopt);
      return "option " + (o != nullptr ? usage_form(*o) : std::string("?")) + " needs an argument";
    }
    const BatchOptionSpec* o = value == '?' ? nullptr : option_of_value(value);
    if (o == nullptr) return unknown_option_reason(argv, optind, optopt);
    // Options apply in the order given, so with "-j 2 -j 8" the last one holds. A refusal ends the
    // parse with the earlier options already stored.
    std::string problem = o->apply(options, optarg);
    if (!problem.empty()) return problem;
    alone = alone || o->alone;
  }

  // getopt_long moves the names behind the options, so whatever remains from optind on is a name,
  // even if an option followed it on the command line.
  const int names = argc - optind;
  // Help or version skips both the count of names and the combination rules, but a bad option
  // anywhere in the scan has already failed.
  if (alone) return {};
  if (names < 2) return names == 0 ? "missing the DXF and OBJ file names" : "missing the OBJ file name";
  if (names > 2) return std::string("one name too many: ") + argv[optind + 2];
  options.dxf_name = argv[optind];
  options.obj_name = argv[optind + 1];
  return check_batch_options(options);
}

std::string check_batch_options(const BatchOptions& options) {
  // Both texts would go to standard output and mix there. The rules run in order and the first one
  // broken gives the message.
  if (options.print_screen && options.obj_name == kStandardStream)
    return "--screen cannot be given when the OBJ file is standard output";
  // The group reader runs without the routine: no dialog to answer, no
  // screen to print.
  if (options.fixed_layout && options.any_layout) return "--fixed-layout and --any-layout name two readers; give one";
  if (options.quads && !options.any_layout) return "--quads needs --any-layout";
  if (options.any_layout && options.answer_yes)
    return "--continue answers the routine's error dialogs; --any-layout shows none";
  if (options.any_layout && options.print_screen)
    return "--screen prints the routine's screen; --any-layout shows none";
  return {};
}

std::string batch_usage() {
  std::string runs = "usage: facetor-batch";
  std::string alone;
  for (const BatchOptionSpec& o : kOptions) {
    // Rows given alone are gathered for a second usage line, joined by bars, while the others
    // appear in brackets on the first.
    if (o.alone) {
      alone += (alone.empty() ? "" : " | ") + usage_form(o);
    } else {
      runs += " [" + usage_form(o) + "]";
    }
  }
  runs += " DXF OBJ\n";
  if (!alone.empty()) runs += "       facetor-batch " + alone + "\n";
  return runs;
}

std::string batch_help() {
  std::string text = batch_usage();
  text +=
      "\nConverts the 3DFACE entities of the DXF file into the OBJ file, as the\n"
      "windowed program does when the two names are typed at its prompts.\n"
      "A DXF named - is read from standard input, an OBJ named - is written to\n"
      "standard output; -- ends the options.\n\n";
  for (const BatchOptionSpec& o : kOptions) {
    // Four spaces take the place of "-x, " so that the long names line up. The form is padded to
    // 20 columns: "--fixed-layout" with its indent has 18 and gets two more. A form of 20 or more
    // gets two spaces instead, so it never touches the help text.
    std::string form = o.short_name != 0 ? std::string("-") + o.short_name + ", " : std::string("    ");
    form += std::string("--") + o.long_name;
    if (o.argument != nullptr) form += std::string(" ") + o.argument;
    if (form.size() < 20) form.resize(20, ' ');
    else form += "  ";
    text += "  " + form + o.help + "\n";
  }
  text +=
      "\nExit status: 0 done; 1 an error was reported, or standard output did not\n"
      "take the screen, or a DXF pipe could not be read to its end; 2 usage or an\n"
      "unreadable DXF file; 3 critical error; 128 + the signal number when SIGINT,\n"
      "SIGTERM or SIGHUP stopped the run (the OBJ file then holds every line\n"
      "written so far).\n";
  return text;
}

}  // namespace facetor
