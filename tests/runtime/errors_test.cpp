/*
 * Follows an error number from raise_error to checkpoint. raise_error either shows a critical box
 * and ends the process, or leaves the number pending with the event flag set; checkpoint then
 * shows the dialog and returns, parks the program or ends the process. In the fixture tests the
 * boxer records the boxes and hands out queued answers, while an exit or a park arrives as a C++
 * exception, so a test can look at the state afterwards. That state is global, so loops over
 * several numbers reset it between rounds. The last part sends SIGFPE, and its death tests let a
 * child process really end.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "runtime_fixture.h"

namespace facetor {
namespace {

using testing::ProcessExited;
using testing::ProgramParked;

class ErrorsTest : public testing::RuntimeTest {
 protected:
  // Zero means that no error is pending.
  uint32_t pending() const { return error_state().pending_error.load(); }
  int32_t event_flag() const { return error_state().event_flag.load(); }
};

// --- raise_error ------------------------------------------------------------

TEST_F(ErrorsTest, RaiseMakesTheErrorPendingAndSetsTheEventFlag) {
  EXPECT_EQ(raise_error(53), 53);
  EXPECT_EQ(pending(), 53u);
  EXPECT_EQ(event_flag(), 1);
  EXPECT_EQ(boxer.call_count(), 0u) << "nothing is shown until the checkpoint";
}

// The reset matters: with 5 still pending from the round before, raise_error would return 5
// whatever it made of the new number. The last value is the lowest int32_t, written as a
// subtraction because 2147483648 does not fit an int literal.
TEST_F(ErrorsTest, ZeroOrBelowBecomesIllegalFunctionCall) {
  for (int32_t n : {0, -3, -2147483647 - 1}) {
    error_state_reset();
    EXPECT_EQ(raise_error(n), 5) << n;
    EXPECT_EQ(pending(), 5u) << n;
  }
}

// The return value is the number that is pending, not the argument: 52 gives 53, and 0 gives 53
// rather than the 5 it would become on its own.
TEST_F(ErrorsTest, FirstErrorWins) {
  raise_error(53);
  EXPECT_EQ(raise_error(52), 53);
  EXPECT_EQ(raise_error(0), 53);
  EXPECT_EQ(pending(), 53u);
}

// The number in a caption is not the error number: 257 shows #1, and in the rows from 502 to 518
// it is the number less 500, so 510 shows #10.
struct CriticalCase {
  int32_t number;
  const char* text;
  const char* caption;
};

// The box and the exit happen inside raise_error, before any checkpoint, so ADD_FAILURE is reached
// only if the call returns. No state reset is needed between rounds, because a critical number
// leaves nothing pending.
TEST_F(ErrorsTest, CriticalNumbersShowTheirBoxAndEndTheProcess) {
  const CriticalCase cases[] = {
      {11, "Division by zero", "Critical Error"},
      {256, "Out of stack space", "Critical Error"},
      {257, "Out of memory", "Critical Error #1"},
      {259, "Cannot find dynamic library file", "Critical Error"},
      {260, "Sub/Function does not exist in dynamic library", "Critical Error"},
      {261, "Sub/Function does not exist in dynamic library", "Critical Error"},
      {262, "Function unavailable in NUBRA", "Critical Error"},
      {263, "Paths/Filename illegal in NUBRA", "Critical Error"},
      {270, "_GL command called outside of SUB _GL's scope", "Critical Error"},
      {271, "END/SYSTEM called within SUB _GL's scope", "Critical Error"},
      {502, "Out of memory", "Critical Error #2"},
      {510, "Out of memory", "Critical Error #10"},
      {518, "Out of memory", "Critical Error #18"},
  };
  for (const CriticalCase& c : cases) {
    boxer.clear();
    try {
      raise_error(c.number);
      ADD_FAILURE() << c.number << " returned";
    } catch (const ProcessExited& e) {
      EXPECT_EQ(e.status, 0) << c.number;
    }
    auto calls = boxer.calls();
    ASSERT_EQ(calls.size(), 1u) << c.number;
    EXPECT_EQ(calls[0].text, c.text) << c.number;
    EXPECT_EQ(calls[0].caption, c.caption) << c.number;
    EXPECT_EQ(calls[0].buttons, BoxButtons::Ok);
    EXPECT_TRUE(calls[0].system_modal);
    EXPECT_EQ(pending(), 0u) << "a critical number never becomes pending";
  }
}

// These sit just outside the critical numbers: 264 and 269 lie between 263 and 270, while 501 and
// 519 enclose 502 to 518. Without the reset the first error would win, and raising 12 would return
// 10.
TEST_F(ErrorsTest, NeighboursOfCriticalNumbersArePending) {
  for (int32_t n : {10, 12, 255, 258, 264, 269, 272, 501, 519}) {
    error_state_reset();
    EXPECT_EQ(raise_error(n), n);
  }
  EXPECT_EQ(boxer.call_count(), 0u);
}

// The critical case is decided before the rule that the first error wins. Otherwise the pending 53
// would swallow the 257 and the program would run on without memory.
TEST_F(ErrorsTest, CriticalBoxShowsEvenWhenAnotherErrorIsPending) {
  raise_error(53);
  EXPECT_THROW(raise_error(257), ProcessExited);
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Out of memory");
  EXPECT_EQ(calls[0].caption, "Critical Error #1");
  EXPECT_EQ(pending(), 53u);
}

// --- checkpoint and the dialog ----------------------------------------------

TEST_F(ErrorsTest, MissingFileAtStatement71YesGoesOn) {
  // The answer has to be queued before the checkpoint, which shows the box and acts on the reply
  // before it returns.
  boxer.push_answer(BoxAnswer::Yes);
  raise_error(53);
  checkpoint(71);
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Line:71\nFile not found\nContinue?");
  EXPECT_EQ(calls[0].caption, "Unhandled Error #53");
  EXPECT_EQ(calls[0].buttons, BoxButtons::YesNo);
  EXPECT_TRUE(calls[0].system_modal);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(event_flag(), 0);
  // The statement number outlives the error: Yes clears the pending number and the flag, but the
  // line stays recorded.
  EXPECT_EQ(error_state().error_line, 71u);
  EXPECT_EQ(process_flags().stop_request.load(), 0);
  // The next failure is reported at its own checkpoint.
  boxer.push_answer(BoxAnswer::Yes);
  raise_error(52);
  checkpoint(72);
  // The boxer was not cleared, so the second box is at index 1. It can name 52 only because Yes
  // emptied the pending slot; otherwise 53 would have won again.
  calls = boxer.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "Line:72\nBad file name or number\nContinue?");
  EXPECT_EQ(calls[1].caption, "Unhandled Error #52");
}

// Unlike Yes, No keeps the error pending and does not let checkpoint return: it sets the stop
// request and parks the program thread.
TEST_F(ErrorsTest, NoSetsTheStopRequestAndParksWithTheErrorPending) {
  boxer.push_answer(BoxAnswer::No);
  raise_error(53);
  EXPECT_THROW(checkpoint(71), ProgramParked);
  EXPECT_EQ(boxer.call_count(), 1u);
  EXPECT_EQ(process_flags().stop_request.load(), 1);
  EXPECT_EQ(pending(), 53u);
}

TEST_F(ErrorsTest, ClosedDialogCountsAsNo) {
  boxer.push_answer(BoxAnswer::Ok);  // anything but Yes
  raise_error(62);
  EXPECT_THROW(checkpoint(3), ProgramParked);
  EXPECT_EQ(process_flags().stop_request.load(), 1);
}

// These differ from the numbers that are critical in raise_error: they wait for the checkpoint,
// their box names the line and the error number, and it is not system modal. There is no question
// to answer, so the process ends without a stop request.
TEST_F(ErrorsTest, Errors300To313UseTheCriticalVariant) {
  raise_error(305);
  EXPECT_EQ(pending(), 305u) << "it becomes pending like any other";
  try {
    checkpoint(9);
    FAIL() << "the process should have ended";
  } catch (const ProcessExited& e) {
    EXPECT_EQ(e.status, 0);
  }
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Line:9\nSource memory has been freed");
  EXPECT_EQ(calls[0].caption, "Critical Error #305");
  EXPECT_EQ(calls[0].buttons, BoxButtons::Ok);
  EXPECT_FALSE(calls[0].system_modal);
  EXPECT_EQ(process_flags().stop_request.load(), 0);
}

// The queued Yes matters for 299 and 314, where it lets checkpoint return; 300 and 313 end the
// process whatever is queued.
TEST_F(ErrorsTest, VariantBoundaries) {
  struct Case {
    uint32_t number;
    bool critical;
  } cases[] = {{299, false}, {300, true}, {313, true}, {314, false}};
  for (const Case& c : cases) {
    error_state_reset();
    boxer.clear();
    boxer.push_answer(BoxAnswer::Yes);
    raise_error(static_cast<int32_t>(c.number));
    if (c.critical) {
      EXPECT_THROW(checkpoint(1), ProcessExited) << c.number;
    } else {
      EXPECT_NO_THROW(checkpoint(1)) << c.number;
    }
    auto calls = boxer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, (c.critical ? "Critical Error #" : "Unhandled Error #") + std::to_string(c.number));
  }
}

// The line number is above the int32_t maximum of 2147483647, so formatting it as signed would
// show -294967296.
TEST_F(ErrorsTest, NumbersWithoutMessageAreUnprintable) {
  for (int32_t n : {15, 21, 77, 100, 11000}) {
    error_state_reset();
    boxer.clear();
    boxer.push_answer(BoxAnswer::Yes);
    raise_error(n);
    checkpoint(4000000000u);
    auto calls = boxer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Line:4000000000\nUnprintable error\nContinue?") << n;
    EXPECT_EQ(calls[0].caption, "Unhandled Error #" + std::to_string(n));
  }
}

// The scan covers 0 to 999, so a message added in that range must also change the count. Numbers
// 11 and 257 have no row: their box text does not come from this table.
TEST_F(ErrorsTest, MessageTableHasItsRowsAndNoOthers) {
  int rows = 0;
  for (uint32_t n = 0; n < 1000; ++n)
    if (!error_message(n).empty()) ++rows;
  EXPECT_EQ(rows, 68);
  EXPECT_EQ(error_message(1), "NEXT without FOR");
  EXPECT_EQ(error_message(62), "Input past end of file");
  EXPECT_EQ(error_message(75), "Path/File access error");
  EXPECT_EQ(error_message(258), "Invalid handle");
  EXPECT_EQ(error_message(313), "Source and destination memory have been freed");
  EXPECT_TRUE(error_message(11).empty());
  EXPECT_TRUE(error_message(257).empty());
}

// Each named error number carries the message its name reads as; the critical
// ones have no message and are named after their box.
TEST_F(ErrorsTest, ErrorNamesMatchTheirNumbersAndMessages) {
  struct NamedCase {
    ErrorNumber name;
    uint32_t number;
    const char* message;
  };
  // The numbers are written out, not taken from the names, so renumbering a constant fails here
  // even if its message moves with it.
  const NamedCase cases[] = {
      {kErrIllegalFunctionCall, 5, "Illegal function call"},
      {kErrOverflow, 6, "Overflow"},
      {kErrOutOfMemory, 7, "Out of memory"},
      {kErrBadFileNameOrNumber, 52, "Bad file name or number"},
      {kErrFileNotFound, 53, "File not found"},
      {kErrBadFileMode, 54, "Bad file mode"},
      {kErrFileAlreadyOpen, 55, "File already open"},
      {kErrInputPastEndOfFile, 62, "Input past end of file"},
      {kErrBadFileName, 64, "Bad file name"},
      {kErrDeviceUnavailable, 68, "Device unavailable"},
      {kErrPermissionDenied, 70, "Permission denied"},
      {kErrFeatureUnavailable, 73, "Feature unavailable"},
      {kErrPathFileAccessError, 75, "Path/File access error"},
      {kErrPathNotFound, 76, "Path not found"},
      {kErrInvalidHandle, 258, "Invalid handle"},
  };
  for (const NamedCase& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.name), c.number) << c.message;
    EXPECT_EQ(error_message(c.name), c.message) << c.number;
  }
  const struct {
    ErrorNumber name;
    int32_t number;
  } criticals[] = {
      {kErrDivisionByZero, 11},           {kErrOutOfMemoryGeneral, 257},
      {kErrOutOfMemoryPageTable, 502},    {kErrOutOfMemoryFreeSlots, 503},
      {kErrOutOfMemoryStatic, 504},       {kErrOutOfMemoryDescriptorStack, 508},
      {kErrOutOfMemoryStringList, 510},   {kErrOutOfMemoryTempList, 511},
      {kErrOutOfMemoryHeap, 512},         {kErrOutOfMemoryBackupImage, 516},
      {kErrOutOfMemoryScratchImage, 517},
  };
  for (const auto& c : criticals) {
    EXPECT_EQ(static_cast<int32_t>(c.name), c.number);
    EXPECT_TRUE(error_message(c.name).empty()) << c.number;
  }
}

// A set flag alone is no error: checkpoint lowers it and does not record its line, so error_line
// stays 0.
TEST_F(ErrorsTest, CheckpointWithoutErrorOnlyClearsTheEventFlag) {
  error_state().event_flag.store(1);
  checkpoint(5);
  EXPECT_EQ(event_flag(), 0);
  EXPECT_EQ(boxer.call_count(), 0u);
  EXPECT_EQ(error_state().error_line, 0u);
}

// The shutdown flag is looked at before the pending error is reported.
TEST_F(ErrorsTest, CheckpointParksWhenShuttingDown) {
  raise_error(53);
  process_flags().shutdown_flag.store(1);
  EXPECT_THROW(checkpoint(71), ProgramParked);
  EXPECT_EQ(boxer.call_count(), 0u) << "a stopping program shows no dialog";
}

TEST_F(ErrorsTest, CheckpointWaitsWhilePaused) {
  process_flags().pause_flag.store(1);
  std::atomic<bool> released{false};
  std::thread unpause([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Stored before the pause is lifted, so a checkpoint that returns because the flag fell must
    // find it true. The other order would let the check fail by chance.
    released.store(true);
    process_flags().pause_flag.store(0);
  });
  checkpoint(1);
  EXPECT_TRUE(released.load()) << "returned before the pause ended";
  unpause.join();
}

// Nothing lowers the pause flag here, so the wait itself has to watch the shutdown flag or this
// test would hang.
TEST_F(ErrorsTest, PausedCheckpointParksOnShutdown) {
  process_flags().pause_flag.store(1);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    process_flags().shutdown_flag.store(1);
  });
  EXPECT_THROW(checkpoint(1), ProgramParked);
  stopper.join();
}

// --- boxes and the flush hook -----------------------------------------------

TEST_F(ErrorsTest, AlertBoxes) {
  show_alert("buffer growth failed");
  show_alert_number(-12);
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "buffer growth failed");
  EXPECT_EQ(calls[0].caption, "Alert");
  EXPECT_EQ(calls[0].buttons, BoxButtons::Ok);
  EXPECT_EQ(calls[1].text, "-12");
  EXPECT_EQ(calls[1].caption, "Alert");
  EXPECT_EQ(pending(), 0u) << "an alert raises nothing";
}

std::atomic<int> flushes{0};
void count_flush() { flushes.fetch_add(1); }

// Records how many flushes had happened when each box appeared.
class FlushWatchingBoxer : public MessageBoxer {
 public:
  BoxAnswer show(std::string_view, std::string_view, BoxButtons, bool) override {
    seen.push_back(flushes.load());
    return BoxAnswer::Yes;
  }
  std::vector<int> seen;
};

// The counts are, in order, the alert, the dialog for 53, the critical variant for 300 and the
// immediate critical box for 512. Flushing after each box instead would give 0, 1, 2, 3.
TEST_F(ErrorsTest, OutputIsFlushedBeforeEveryBox) {
  flushes = 0;
  FlushWatchingBoxer watcher;
  set_message_boxer(&watcher);
  set_output_flush_hook(count_flush);
  show_alert("a");
  raise_error(53);
  checkpoint(1);
  raise_error(300);
  EXPECT_THROW(checkpoint(2), ProcessExited);
  EXPECT_THROW(raise_error(512), ProcessExited);
  EXPECT_EQ(watcher.seen, (std::vector<int>{1, 2, 3, 4}));
}

// --- the floating-point exception ------------------------------------------

// The handler only records the exception; the program thread raises critical
// error 11 at its next checkpoint or raise_error.
class FpeTest : public ErrorsTest {
 protected:
  void SetUp() override {
    ErrorsTest::SetUp();
    install_fpe_handler();
  }
  void TearDown() override {
    // A signal's handler belongs to the whole process, so it is put back for the tests that
    // follow.
    std::signal(SIGFPE, SIG_DFL);
    ErrorsTest::TearDown();
  }
  void expect_division_by_zero_box() {
    auto calls = boxer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Division by zero");
    EXPECT_EQ(calls[0].caption, "Critical Error");
    EXPECT_EQ(calls[0].buttons, BoxButtons::Ok);
    EXPECT_TRUE(calls[0].system_modal);
  }
};

// std::raise returns only after the handler has run on this thread, so the checks need no waiting.
// The exception is recorded apart from the pending number, which stays 0.
TEST_F(FpeTest, HandlerShowsNothingAndTheCheckpointRaisesIt) {
  std::raise(SIGFPE);
  EXPECT_EQ(boxer.call_count(), 0u) << "no box from inside the signal handler";
  EXPECT_EQ(event_flag(), 1) << "the flag that brings the checkpoint";
  EXPECT_EQ(pending(), 0u);
  try {
    checkpoint(71);
    ADD_FAILURE() << "the checkpoint returned";
  } catch (const ProcessExited& e) {
    EXPECT_EQ(e.status, 0);
  }
  expect_division_by_zero_box();
}

// The pause flag is never lowered, so a checkpoint that waited before looking for the exception
// would hang here.
TEST_F(FpeTest, ComesBeforeAPendingErrorAndAPause) {
  raise_error(53);
  process_flags().pause_flag.store(1);
  std::raise(SIGFPE);
  EXPECT_THROW(checkpoint(71), ProcessExited);
  expect_division_by_zero_box();
}

// raise_error looks for a recorded exception before it stores its own number.
TEST_F(FpeTest, TheNextRaisedErrorRaisesItInstead) {
  std::raise(SIGFPE);
  EXPECT_THROW(raise_error(53), ProcessExited);
  expect_division_by_zero_box();
  EXPECT_EQ(pending(), 0u) << "the failing operation's error is not left pending";
}

TEST_F(FpeTest, ASignalOnAnotherThreadIsRaisedByTheProgramThread) {
  std::thread other([] { std::raise(SIGFPE); });
  other.join();
  EXPECT_EQ(boxer.call_count(), 0u);
  EXPECT_THROW(checkpoint(90), ProcessExited);
  expect_division_by_zero_box();
}

// Reporting uses up the record. The second checkpoint can be reached only because the fixture
// turns the exit into an exception.
TEST_F(FpeTest, RaisedOnceOnly) {
  std::raise(SIGFPE);
  EXPECT_THROW(checkpoint(71), ProcessExited);
  boxer.clear();
  checkpoint(72);
  EXPECT_EQ(boxer.call_count(), 0u);
}

// A floating-point exception is critical error 11: the box, then exit 0.
TEST(ErrorsDeathTest, FloatingPointExceptionIsDivisionByZero) {
  // With no boxer and no exit handler set, the box text goes to standard error, where the pattern
  // is matched, and the child process really exits.
  EXPECT_EXIT(
      {
        set_message_boxer(nullptr);
        set_process_exit_handler(nullptr);
        install_fpe_handler();
        std::raise(SIGFPE);
        checkpoint(71);
      },
      ::testing::ExitedWithCode(0), "facetor-batch: Critical Error: Division by zero");
}

// Both volatile, so that the compiler emits a real division (1 / x alone is
// folded into a comparison).
volatile int fpe_dividend = 1;
volatile int fpe_divisor = 0;

// The integer division fault, made on purpose: in the undefined-behaviour
// tree it is not the checker's to report.
__attribute__((no_sanitize("undefined"))) void divide_by_zero() { fpe_divisor = fpe_dividend / fpe_divisor; }

// An integer division fault cannot return to its instruction: on another
// thread that thread waits in the handler while the program thread reports it.
TEST(ErrorsDeathTest, DivisionFaultOnAnotherThreadIsReportedByTheProgramThread) {
  // The faulting thread never finishes, so it is detached; a join would wait forever. The loop
  // watches the event flag as the program would, and ends only when checkpoint exits the process.
  EXPECT_EXIT(
      {
        set_message_boxer(nullptr);
        set_process_exit_handler(nullptr);
        install_fpe_handler();
        std::thread(divide_by_zero).detach();
        for (;;) {
          if (error_state().event_flag.load() != 0) checkpoint(71);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      ::testing::ExitedWithCode(0), "facetor-batch: Critical Error: Division by zero");
}

// On the program thread itself no checkpoint can follow: the process ends
// with the signal instead of faulting forever.
TEST(ErrorsDeathTest, DivisionFaultOnTheProgramThreadEndsTheProcess) {
  // A signal sent with std::raise on this same thread lets the handler return, as the tests above
  // rely on; a real fault would run the same division again.
  EXPECT_EXIT(
      {
        install_fpe_handler();
        divide_by_zero();
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
}  // namespace facetor
