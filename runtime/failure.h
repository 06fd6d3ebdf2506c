// A failure told in words: how a call returns that it failed, and what the
// user is to read about it.
//
// The rule for new code. A call that can fail, and whose failure its caller
// tells the user, returns a Failure: none (the default) when it did what it
// was asked, else the words that say what went wrong ("NAME: the system's
// words", "--jobs takes a number from 1 to 1024"), never empty. The caller
// tests it as a condition and passes it up or prints it:
//
//   if (Failure failure = batch_dxf_open(name, dxf)) return failure;
//
// Two other forms stay, each on its own floor, and are not for new code
// elsewhere:
// - the routine's statements raise the pending error and report it at the
//   next checkpoint (runtime/errors.h): that is the routine's own path, with
//   its numbers and its dialogs;
// - the system layer and the file table (platform/fs.h, files/) return their
//   small status codes (0: done) with the errno kept beside them, which the
//   floor above turns into an error number or into words.
// A result that holds more than whether the call failed (a conversion's
// status, its warnings and counts) is a record of its own, whose failure, if
// it has one, is told in the same words.
#pragma once

#include <string>
#include <utility>

namespace facetor {

class [[nodiscard]] Failure {
 public:
  // No failure.
  Failure() = default;
  // A failure with its words; empty words count as "failed" all the same,
  // so that no failure goes by unseen.
  explicit Failure(std::string words) : words_(std::move(words)), failed_(true) {
    if (words_.empty()) words_ = "failed";
  }

  // True when the call failed.
  explicit operator bool() const { return failed_; }
  // What failed; empty when nothing did.
  const std::string& words() const { return words_; }

 private:
  std::string words_;
  bool failed_ = false;
};

}  // namespace facetor
