// convert_inprocess RUNS DXF OBJ: the conversion routine alone, run in this
// process on the calling thread from a fresh runtime each time, with the
// names typed by a key script: prints the best wall time of RUNS in
// milliseconds. What a facetor-batch run takes beyond it is the process
// around the conversion (start, threads, exit).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/start_runtime.h"
#include "console/input_statement.h"
#include "console/keyboard.h"
#include "converter/conversion_routine.h"
#include "platform/message_box.h"
#include "platform/message_box_scripted.h"
#include "platform/process_exit.h"
#include "runtime/process_flags.h"

namespace {

struct Parked {};
std::string keys;
size_t next_key = 0;

bool type_next_key() {
  if (next_key >= keys.size()) return false;
  const auto c = static_cast<unsigned char>(keys[next_key++]);
  facetor::on_char_down(c, 0, 0);
  facetor::on_char_up(c, 0, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: convert_inprocess RUNS DXF OBJ\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  facetor::ScriptedMessageBoxer boxer;
  facetor::set_message_boxer(&boxer);
  facetor::set_park_handler([] { throw Parked{}; });
  facetor::set_process_exit_handler([](int) { throw Parked{}; });
  double best = -1;
  for (int run = 0; run < runs; ++run) {
    char program[] = "convert_inprocess";
    char* no_arguments[] = {program, nullptr};
    facetor::StartOptions options;
    options.change_directory = false;
    options.wait_for_whole_second = false;
    facetor::prepare_runtime(1, no_arguments, options);
    keys = std::string(argv[2]) + "\r" + argv[3] + "\r ";
    next_key = 0;
    facetor::set_key_script(type_next_key);
    const auto start = std::chrono::steady_clock::now();
    try {
      facetor::run_conversion();
    } catch (const Parked&) {
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
    if (boxer.call_count() != 0) {
      std::fprintf(stderr, "convert_inprocess: an error box was shown: %s\n", boxer.calls()[0].text.c_str());
      return 1;
    }
  }
  std::printf("%.3f\n", best);
  return 0;
}
