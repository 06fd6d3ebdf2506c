/*
 * Checks both sides of the message box layer: the boxer that writes to standard error, and the
 * routing of message_box to whichever boxer is installed. The first tests drive a boxer object
 * directly and compare its text, answers and counts. The later ones go through the process-wide
 * setting, where a null pointer selects the default that answers No. A test that installs its own
 * boxer takes it out again before the object goes away.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/message_box_stderr.h"
#include "tests/support/message_box_scripted.h"

namespace facetor {
namespace {

struct LineCase {
  const char* text;
  const char* caption;
  const char* line;
};

TEST(StderrMessageBoxer, OneLinePerBox) {
  // Line breaks become ": " and a closing "Continue?" line is dropped, so "Line:71\nFile not
  // found\nContinue?" ends as "Line:71: File not found".
  const LineCase cases[] = {
      {"Line:71\nFile not found\nContinue?", "Unhandled Error #53",
       "facetor-batch: Unhandled Error #53: Line:71: File not found\n"},
      {"Out of memory", "Critical Error #1", "facetor-batch: Critical Error #1: Out of memory\n"},
      {"Line:9\nSource memory has been freed", "Critical Error #305",
       "facetor-batch: Critical Error #305: Line:9: Source memory has been freed\n"},
      {"-12", "Alert", "facetor-batch: Alert: -12\n"},
      // A lone "Continue?" is the whole body, not the dialog's question.
      {"Continue?", "Alert", "facetor-batch: Alert: Continue?\n"},
      {"", "Alert", "facetor-batch: Alert: \n"},
  };
  StderrMessageBoxer boxer;
  for (const LineCase& c : cases) {
    EXPECT_EQ(boxer.format_line(c.text, c.caption), c.line);
    ::testing::internal::CaptureStderr();
    boxer.show(c.text, c.caption, BoxButtons::Ok, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(StderrMessageBoxer, AnswersAndCounts) {
  StderrMessageBoxer no;
  // The constructor argument turns the answer to a Yes/No box into Yes; an Ok box is answered Ok
  // either way.
  StderrMessageBoxer yes(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(no.show("Line:1\nx\nContinue?", "Unhandled Error #5", BoxButtons::YesNo, true), BoxAnswer::No);
  EXPECT_EQ(yes.show("Line:1\nx\nContinue?", "Unhandled Error #5", BoxButtons::YesNo, true), BoxAnswer::Yes);
  EXPECT_EQ(yes.show("Line:2\ny\nContinue?", "Unhandled Error #6", BoxButtons::YesNo, true), BoxAnswer::Yes);
  EXPECT_EQ(yes.show("Out of memory", "Critical Error #1", BoxButtons::Ok, true), BoxAnswer::Ok);
  EXPECT_EQ(yes.show("Line:3\nz", "Critical Error #305", BoxButtons::Ok, false), BoxAnswer::Ok);
  EXPECT_EQ(yes.show("note", "Alert", BoxButtons::Ok, false), BoxAnswer::Ok);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(no.unhandled_errors(), 1);
  EXPECT_EQ(no.critical_errors(), 0);
  // Boxes are counted by kind: #5 and #6 are unhandled, #1 and #305 critical, and the Alert adds
  // to neither.
  EXPECT_EQ(yes.unhandled_errors(), 2);
  EXPECT_EQ(yes.critical_errors(), 2);
}

TEST(MessageBox, DefaultIsStandardErrorAnsweringNo) {
  // Clears whatever boxer was installed before, so the test does not depend on the order of tests.
  set_message_boxer(nullptr);
  ::testing::internal::CaptureStderr();
  BoxAnswer answer = message_box("Line:4\nDisk full\nContinue?", "Unhandled Error #61", BoxButtons::YesNo, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "facetor-batch: Unhandled Error #61: Line:4: Disk full\n");
  EXPECT_EQ(answer, BoxAnswer::No);
}

TEST(MessageBox, RoutesToTheInstalledBoxer) {
  ScriptedMessageBoxer boxer;
  boxer.push_answer(BoxAnswer::Yes);
  boxer.push_answer(BoxAnswer::No);
  set_message_boxer(&boxer);
  EXPECT_EQ(message_box("a", "A", BoxButtons::YesNo, true), BoxAnswer::Yes);
  EXPECT_EQ(message_box("b", "B", BoxButtons::YesNo, false), BoxAnswer::No);
  // Two answers were queued and both are used up, so even an Ok box gets No here.
  EXPECT_EQ(message_box("c", "C", BoxButtons::Ok, false), BoxAnswer::No) << "an empty queue answers No";
  // The boxer is a local object, so the setting must stop pointing at it before the test returns.
  set_message_boxer(nullptr);
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "a");
  EXPECT_EQ(calls[0].caption, "A");
  EXPECT_TRUE(calls[0].system_modal);
  EXPECT_EQ(calls[1].caption, "B");
  EXPECT_FALSE(calls[1].system_modal);
  EXPECT_EQ(calls[2].buttons, BoxButtons::Ok);
  boxer.clear();
  EXPECT_EQ(boxer.call_count(), 0u);
}

}  // namespace
}  // namespace facetor
