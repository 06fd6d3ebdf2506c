// A fresh runtime for each test: new string store, no error pending, flags
// at their start values, a scripted message boxer, and process exit and
// parking turned into exceptions so that a test can watch them happen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "platform/process_exit.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"
#include "runtime/string_value.h"
#include "tests/support/message_box_scripted.h"
#include "tests/support/test_support.h"

namespace facetor::testing {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_process_exit_handler(throw_exit);
    set_park_handler(throw_park);
    set_message_boxer(&boxer);
    set_output_flush_hook(nullptr);
    error_state_reset();
    process_flags_reset();
    strings_init();
  }
  void TearDown() override {
    set_message_boxer(nullptr);
    set_output_flush_hook(nullptr);
    set_park_handler(nullptr);
    set_process_exit_handler(nullptr);
    error_state_reset();
    process_flags_reset();
  }

  ScriptedMessageBoxer boxer;
};

// A temporary in the string heap holding text.
inline StringValue* heap_temp(std::string_view text) {
  StringValue* v = string_new(static_cast<uint32_t>(text.size()), true);
  for (size_t i = 0; i < text.size(); ++i) v->text[i] = static_cast<uint8_t>(text[i]);
  return v;
}

// A variable-length variable holding text.
inline StringValue* heap_var(std::string_view text) {
  StringValue* v = string_new(static_cast<uint32_t>(text.size()), false);
  for (size_t i = 0; i < text.size(); ++i) v->text[i] = static_cast<uint8_t>(text[i]);
  return v;
}

inline size_t top() { return string_store_view().heap_top; }
inline size_t offset_of(const StringValue* v) {
  return static_cast<size_t>(v->text - string_store_view().heap);
}

}  // namespace facetor::testing
