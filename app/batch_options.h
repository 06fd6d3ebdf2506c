// The batch program's command line.
#pragma once

#include <optional>
#include <string>

namespace facetor {

struct BatchOptions {
  bool answer_yes = false;  // --continue
  bool print_screen = false;  // --screen
  bool quiet = false;  // --quiet
  bool help = false;
  bool version = false;
  std::string dxf_name;
  std::string obj_name;
};

// Parses the arguments after the program name. Returns an empty text on
// success, else the reason for the usage message.
std::string parse_batch_options(int argc, char** argv, BatchOptions& options);

// The keys that type a name at a prompt so that it arrives exactly as given:
// a name with a comma is typed inside double quotes; an empty name is no key
// at all (Enter alone). Nothing when the line editor cannot take the name as
// it is (a double quote, a control byte, or longer than 253 characters).
std::optional<std::string> keys_for_name(const std::string& name);

inline constexpr char kBatchUsage[] =
    "usage: facetor-batch [--continue] [--screen] [--quiet] DXF OBJ\n"
    "       facetor-batch --help | --version\n";

}  // namespace facetor
