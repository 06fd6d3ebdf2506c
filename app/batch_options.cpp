#include "app/batch_options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "app/output_names.h"

namespace facetor {

namespace {

// getopt_long's value for a long-only option: past every character.
constexpr int kLongOnlyBase = 256;

template <bool BatchOptions::*Flag>
Failure set_flag(BatchOptions& options, const char*) {
  options.*Flag = true;
  return {};
}

// The number of threads of the conversion: a whole number from 1 to 1024.
Failure set_jobs(BatchOptions& options, const char* argument) {
  char* end = nullptr;
  const long n = argument != nullptr ? std::strtol(argument, &end, 10) : 0;
  if (argument == nullptr || *argument == '\0' || *end != '\0' || n < 1 || n > 1024)
    return Failure(std::string("--jobs takes a number from 1 to 1024, not '") + (argument ? argument : "") + "'");
  options.jobs = static_cast<int>(n);
  return {};
}

Failure set_target_directory(BatchOptions& options, const char* argument) {
  if (options.many) return Failure("-t names the folder of the OBJ files once");
  if (argument == nullptr || *argument == '\0') return Failure("-t takes the folder of the OBJ files");
  options.target_directory = argument;
  options.many = true;
  return {};
}

constexpr uint8_t kReaders = kFormDrawing | kFormMany;
constexpr uint8_t kConverting = kFormDrawing | kFormMany | kFormFixed;

// Columns: long name, short name, argument, forms, chooses the form, help, apply.
constexpr BatchOptionSpec kOptions[] = {
    {"quiet", 'q', nullptr, kConverting, false, "no progress line on standard error",
     set_flag<&BatchOptions::quiet>},
    {"jobs", 'j', "N", kConverting, false,
     "use N threads (default: the cores the program may\n"
     "use); with -t, convert up to N files at once",
     set_jobs},
    {"quads", 0, nullptr, kReaders, false,
     "write each face with all its corners (f a b c d,\n"
     "and the n-gons of meshes) instead of as triangles",
     set_flag<&BatchOptions::quads>},
    {"y-up", 0, nullptr, kReaders, false, "write each point as (x, z, -y): Y up instead of Z up",
     set_flag<&BatchOptions::y_up>},
    {"mtl", 0, nullptr, kReaders, false,
     "write a material library beside the OBJ file (its\n"
     "name with the extension .mtl), one material a colour",
     set_flag<&BatchOptions::materials>},
    {"any-layout", 0, nullptr, kReaders, false, "the default reader (accepted for older scripts)",
     set_flag<&BatchOptions::any_layout>},
    {"target-directory", 't', "DIR", kFormMany, true,
     "convert every DXF given to DIR/NAME.obj, NAME being\n"
     "its file name without folder and extension",
     set_target_directory},
    {"fixed-layout", 0, nullptr, kFormFixed, true,
     "convert as the windowed program does: its routine,\n"
     "its single-precision numbers, its dialogs and screen",
     set_flag<&BatchOptions::fixed_layout>},
    {"continue", 'c', nullptr, kFormFixed, false,
     "answer Yes to every error dialog (default: No,\nwhich stops)", set_flag<&BatchOptions::answer_yes>},
    {"screen", 's', nullptr, kFormFixed, false, "print the final text screen to standard output",
     set_flag<&BatchOptions::print_screen>},
    {"help", 'h', nullptr, kFormAlone, false, "show this help and exit", set_flag<&BatchOptions::help>},
    {"version", 'V', nullptr, kFormAlone, false, "show the version and exit", set_flag<&BatchOptions::version>},
};
static_assert(std::size(kOptions) <= 32, "BatchOptions::given has a bit a row");

// "-c|--continue", "--jobs N", as the usage shows an option.
std::string usage_form(const BatchOptionSpec& o) {
  std::string form;
  if (o.short_name != 0) form = std::string("-") + o.short_name + "|";
  form += std::string("--") + o.long_name;
  if (o.argument != nullptr) form += std::string(" ") + o.argument;
  return form;
}

// "--quads", "-t", as a message names an option.
std::string message_name(const BatchOptionSpec& o) {
  return o.chooses_form && o.short_name != 0 ? std::string("-") + o.short_name
                                             : std::string("--") + o.long_name;
}

// The text of the argument getopt_long stopped at, for the message.
std::string unknown_option_reason(char** argv, int at, int short_name) {
  const char* arg = (at > 0) ? argv[at - 1] : nullptr;
  if (arg != nullptr && std::strncmp(arg, "--", 2) == 0) {
    const char* equals = std::strchr(arg, '=');
    const std::string name = equals ? std::string(arg, equals) : std::string(arg);
    for (const BatchOptionSpec& o : kOptions) {
      if (equals != nullptr && o.argument == nullptr && name == std::string("--") + o.long_name)
        return "option " + name + " takes no argument";
    }
    return "unknown option " + name;
  }
  if (short_name > 0 && short_name < kLongOnlyBase)
    return std::string("unknown option -") + static_cast<char>(short_name);
  return "unknown option";
}

int value_of_row(size_t i) {
  return kOptions[i].short_name != 0 ? kOptions[i].short_name : kLongOnlyBase + static_cast<int>(i);
}

int row_of_value(int value) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    if (value == value_of_row(i)) return static_cast<int>(i);
  }
  return -1;
}

const char* form_name(BatchForm form) {
  switch (form) {
    case kFormFixed:
      return "--fixed-layout";
    case kFormMany:
      return "-t";
    default:
      return "the default reader";
  }
}

// The options of a form that do not choose it, as the usage shows them.
std::string bracketed_options(uint8_t form) {
  std::string text;
  for (const BatchOptionSpec& o : kOptions) {
    if ((o.forms & form) != 0 && !o.chooses_form) text += " [" + usage_form(o) + "]";
  }
  return text;
}

std::string choosing_option(uint8_t form) {
  for (const BatchOptionSpec& o : kOptions) {
    if ((o.forms & form) != 0 && o.chooses_form) return usage_form(o);
  }
  return {};
}

}  // namespace

BatchForm batch_form(const BatchOptions& options) {
  if (options.fixed_layout) return kFormFixed;
  if (options.many) return kFormMany;
  return kFormDrawing;
}

Failure parse_batch_options(int argc, char** argv, BatchOptions& options) {
  // The short forms (":" first: a missing argument is told apart from an
  // unknown option) and the long forms, from the table.
  std::string shorts = ":";
  std::vector<option> longs;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const BatchOptionSpec& o = kOptions[i];
    if (o.short_name != 0) {
      shorts += o.short_name;
      if (o.argument != nullptr) shorts += ':';
    }
    longs.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument, nullptr, value_of_row(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long keeps its place in globals: 0 starts a fresh scan, so the
  // parse can run more than once in a process (tests).
  optind = 0;
  opterr = 0;
  bool alone = false;  // an option that is given instead of the names
  for (;;) {
    const int value = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (value == -1) break;
    if (value == ':') {
      const int row = row_of_value(optopt);
      return Failure("option " + (row >= 0 ? usage_form(kOptions[row]) : std::string("?")) + " needs an argument");
    }
    const int row = value == '?' ? -1 : row_of_value(value);
    if (row < 0) return Failure(unknown_option_reason(argv, optind, optopt));
    const BatchOptionSpec& o = kOptions[row];
    if (Failure refused = o.apply(options, optarg)) return refused;
    options.given |= 1u << row;
    alone = alone || (o.forms & kFormAlone) != 0;
  }

  const int names = argc - optind;
  if (alone) return {};
  if (options.many) {
    if (names == 0) return Failure("missing the DXF file names");
    options.dxf_names.assign(argv + optind, argv + argc);
    return check_batch_options(options);
  }
  if (names < 2) return Failure(names == 0 ? "missing the DXF and OBJ file names" : "missing the OBJ file name");
  if (names > 2) return Failure(std::string("one name too many: ") + argv[optind + 2]);
  options.dxf_name = argv[optind];
  options.obj_name = argv[optind + 1];
  return check_batch_options(options);
}

Failure check_batch_options(const BatchOptions& options) {
  if (options.fixed_layout && options.any_layout) return Failure("--fixed-layout and --any-layout name two readers; give one");
  if (options.fixed_layout && options.many) return Failure("-t converts with the default reader; --fixed-layout converts one file");
  // Each option given must belong to the form the options make.
  const BatchForm form = batch_form(options);
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const BatchOptionSpec& o = kOptions[i];
    if ((options.given & (1u << i)) == 0 || (o.forms & (form | kFormAlone)) != 0) continue;
    if (o.forms == kFormFixed) return Failure(message_name(o) + " needs --fixed-layout (the window's routine); the default reader has no dialogs and no screen");
    return Failure(message_name(o) + " is not an option of " + form_name(form));
  }
  if (form == kFormMany) {
    // Two files that would write the same OBJ file: which one wins would
    // depend on the order they end in.
    std::map<std::string, const std::string*> taken;
    for (const std::string& dxf : options.dxf_names) {
      if (dxf == kStandardStream) return Failure("-t converts files by name; standard input (-) cannot be one of them");
      const std::string obj = many_obj_name(dxf);
      auto [at, fresh] = taken.emplace(obj, &dxf);
      if (!fresh)
        return Failure("'" + *at->second + "' and '" + dxf + "' would both be written to " +
                       many_obj_path(options.target_directory, obj));
    }
    return {};
  }
  if (options.print_screen && options.obj_name == kStandardStream)
    return Failure("--screen cannot be given when the OBJ file is standard output");
  if (options.materials && options.obj_name == kStandardStream)
    return Failure("--mtl writes the material library beside the OBJ file; standard output has no place beside it");
  if (options.materials && materials_name_for(options.obj_name) == options.obj_name)
    return Failure("--mtl: the material library would be the OBJ file itself; give the OBJ file another extension");
  return {};
}

std::string batch_usage() {
  const std::string program = "facetor-batch";
  std::string text = "usage: " + program + bracketed_options(kFormDrawing) + " DXF OBJ\n";
  text += "       " + program + bracketed_options(kFormMany) + " " + choosing_option(kFormMany) + " DXF...\n";
  text += "       " + program + " " + choosing_option(kFormFixed) + bracketed_options(kFormFixed) + " DXF OBJ\n";
  std::string alone;
  for (const BatchOptionSpec& o : kOptions) {
    if ((o.forms & kFormAlone) != 0) alone += (alone.empty() ? "" : " | ") + usage_form(o);
  }
  if (!alone.empty()) text += "       " + program + " " + alone + "\n";
  return text;
}

std::string batch_help() {
  std::string text = batch_usage();
  text +=
      "\n"
      "Converts the faces of a DXF drawing into a Wavefront OBJ file.\n"
      "\n"
      "By default the DXF is read as the group-code/value pairs any program\n"
      "writes: every 3DFACE, polyface and polygon mesh and MESH entity, also in\n"
      "blocks placed by INSERT. Every face is written whole (a four-cornered\n"
      "face as two triangles), each coordinate as the shortest text that reads\n"
      "back to the same double, always with a digit before the point, and a\n"
      "\"g\" line starts the faces of each layer. What carries faces but cannot\n"
      "be read is counted in a warning line naming the file.\n"
      "\n"
      "--fixed-layout runs the windowed program's own routine instead: the same\n"
      "bytes as the window (three corners a face, single-precision numbers), its\n"
      "error dialogs as lines on standard error and its final screen. Use it\n"
      "where a file must convert exactly as the window converts it.\n"
      "\n"
      "A DXF named - is read from standard input, an OBJ named - is written to\n"
      "standard output; -- ends the options.\n\n";
  for (const BatchOptionSpec& o : kOptions) {
    std::string form = o.short_name != 0 ? std::string("-") + o.short_name + ", " : std::string("    ");
    form += std::string("--") + o.long_name;
    if (o.argument != nullptr) form += std::string(" ") + o.argument;
    if (form.size() < 22) form.resize(22, ' ');
    else form += "\n" + std::string(24, ' ');
    text += "  " + form;
    for (const char* line = o.help; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      const size_t n = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
      if (line != o.help) text += std::string(24, ' ');
      text.append(line, n);
      text += '\n';
      line += n + (end != nullptr ? 1 : 0);
    }
  }
  text +=
      "\n"
      "Examples:\n"
      "  facetor-batch part.dxf part.obj               the default reader\n"
      "  facetor-batch --quads part.dxf part.obj       quads kept as quads\n"
      "  facetor-batch --y-up --mtl part.dxf part.obj  Y up, and part.mtl beside it\n"
      "  facetor-batch -j 4 -t objs/ drawings/*.dxf    many files, four at a time\n"
      "  facetor-batch - - < part.dxf > part.obj       standard input and output\n"
      "  facetor-batch --fixed-layout -c -s part.dxf part.obj\n"
      "                                                as the window converts it\n"
      "\n"
      "Exit status: 0 done; 1 an error was reported, a drawing was cut short or\n"
      "held no face, or standard output did not take the screen; 2 usage, an\n"
      "unreadable DXF file, or an OBJ file that would write over the DXF;\n"
      "3 critical error (out of memory);\n"
      "128 + the signal number when SIGINT, SIGTERM or SIGHUP stopped the run\n"
      "(the OBJ file then holds every whole line written so far). With -t, the\n"
      "worst status of the files.\n";
  return text;
}

}  // namespace facetor
