// Walks an injected failure through every system call of a whole session
// (open the output, open the input, copy every line, close both): the Nth
// call of one kind fails, N = 1, 2, ... until no fault fires. Each run must
// end with its defined error or none, never crash, leak no descriptor, and
// leave in the output every byte that was written before the fault.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class FaultWalkTest : public FilesTest {
 protected:
  void make_input() {
    input.clear();
    lines.clear();
    for (int i = 0; input.size() < 3 * kSlotBufferSize + 1000; ++i) {
      std::string line = std::to_string(i * 104729 % 1000003) + " abcdefghij";
      lines.push_back(line);
      input += line + "\r\n";
    }
    write_file(path("in.dxf"), input);
  }

  // One session; returns the first error raised (0: none), as a program
  // that stops at its first error would see it.
  uint32_t session() {
    write_file(path("out.obj"), "old bytes");
    open_output("out.obj", 12);
    if (pending() != 0) return pending();
    open_input("in.dxf", 13);
    if (pending() != 0) return pending();
    StringValue* v = string_new(0, false);
    while (channel_eof(13) == 0) {
      channel_line_read(13, v);
      if (pending() != 0) return pending();
      channel_print(12, v, 0, 0, 1);
      if (pending() != 0) return pending();
    }
    channel_close(13, 1);
    channel_close(12, 1);
    return pending();
  }

  void walk(FsCall kind, int err, const std::vector<uint32_t>& allowed) {
    make_input();
    const int fds = open_descriptors();
    uint64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      files_reset();
      error_state_reset();
      fs_faults_reset();
      fs_fault_arm(kind, n, err);
      const uint32_t error = session();
      const bool fired = fs_faults().fired != 0;
      files_reset();  // flushes and closes what the stopped session left open
      EXPECT_EQ(open_descriptors(), fds);
      const std::string out = read_file(path("out.obj"));
      if (!fired) {
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(out, input);
        break;
      }
      if (error != 0) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), error), allowed.end())
            << "error " << error;
      }
      // Whatever reached the file is the start of the copy, never other bytes
      // (a fault before the output was emptied leaves the old bytes).
      if (out != "old bytes") {
        EXPECT_EQ(out, input.substr(0, out.size()));
      }
      ASSERT_LT(n, 1000u) << "the walk does not end";
    }
    EXPECT_GT(n, 1u);
  }

  std::string input;
  std::vector<std::string> lines;
};

TEST_F(FaultWalkTest, OpenFailures) {
  walk(FsCall::kOpen, EIO, {53});
  walk(FsCall::kOpen, EACCES, {70});
  walk(FsCall::kOpen, ENOENT, {53});
}

TEST_F(FaultWalkTest, ReadFailures) {
  walk(FsCall::kRead, EIO, {75});
  walk(FsCall::kRead, EACCES, {70});
}

TEST_F(FaultWalkTest, WriteFailures) {
  walk(FsCall::kWrite, ENOSPC, {75});
  walk(FsCall::kWrite, EACCES, {70});
}

TEST_F(FaultWalkTest, StatFailures) { walk(FsCall::kStat, EIO, {53}); }

TEST_F(FaultWalkTest, CloseFailuresAreNotErrors) { walk(FsCall::kClose, EIO, {}); }

TEST_F(FaultWalkTest, InterruptedCallsAreRetried) {
  make_input();
  for (FsCall kind : {FsCall::kOpen, FsCall::kRead, FsCall::kWrite}) {
    for (uint64_t n = 1; n <= 4; ++n) {
      files_reset();
      error_state_reset();
      fs_faults_reset();
      fs_fault_arm(kind, n, EINTR);
      EXPECT_EQ(session(), 0u);
      EXPECT_EQ(read_file(path("out.obj")), input);
    }
  }
}

TEST_F(FaultWalkTest, WriteFaultKeepsEveryByteOfTheWritesBefore) {
  // The output is written in buffer-sized pieces: a fault at the Nth write
  // leaves all N - 1 pieces before it in the file.
  make_input();
  for (uint64_t n = 2; n <= 4; ++n) {
    files_reset();
    error_state_reset();
    fs_faults_reset();
    fs_fault_arm(FsCall::kWrite, n, ENOSPC);
    EXPECT_EQ(session(), 75u);
    files_reset();
    const std::string out = read_file(path("out.obj"));
    EXPECT_GE(out.size(), (n - 1) * (kSlotBufferSize - 64));
    EXPECT_EQ(out, input.substr(0, out.size()));
  }
}

TEST_F(FaultWalkTest, ReadFailureMidLineLeavesTheTargetUnchanged) {
  // The first line is longer than the read-ahead, so finishing it needs a
  // second read call (the first is the check of the first byte at OPEN).
  write_file(path("in.dxf"), std::string(kSlotBufferSize + 100, 'a') + "\r\nb\r\n");
  open_input("in.dxf");
  ASSERT_EQ(pending(), 0u);
  fs_fault_arm(FsCall::kRead, 1, EIO);
  make_line80();
  channel_line_read(13, line80);
  EXPECT_EQ(pending(), 75u);
  EXPECT_EQ(storage, std::string(80, 'x'));
  EXPECT_EQ(file_table().io[channel_slot(13)].last_errno, EIO);
}

TEST_F(FaultWalkTest, FailedWriteOutAtCloseIsReported) {
  const int fds = open_descriptors();
  open_output("out.obj");
  channel_print(12, text("held back"), 0, 0, 1);
  fs_fault_arm(FsCall::kWrite, 1, ENOSPC);
  channel_close(12, 1);
  EXPECT_EQ(pending(), 75u);
  EXPECT_EQ(channel_slot(12), -1);
  EXPECT_EQ(open_descriptors(), fds);

  // The same through close-all, and a permission failure gives 70.
  error_state_reset();
  open_output("out.obj", 12);
  open_output("other.obj", 11);
  channel_print(12, text("x"), 0, 0, 0);
  fs_fault_arm(FsCall::kWrite, 1, EACCES);
  channel_close_all();
  EXPECT_EQ(pending(), 70u);
  EXPECT_EQ(channel_slot(11), -1);
  EXPECT_EQ(channel_slot(12), -1);
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(FaultWalkTest, FailedWriteOutDuringAReadIsReportedByTheNextPrint) {
  // Another channel reading the file makes the output go out first; when
  // that fails, the next print on the output channel reports it.
  open_output("same.txt", 12);
  channel_print(12, text("abc"), 0, 0, 1);
  fs_fault_arm(FsCall::kWrite, 1, ENOSPC);
  open_input("same.txt", 13);
  EXPECT_EQ(pending(), 0u);
  channel_print(12, text("def"), 0, 0, 1);
  EXPECT_EQ(pending(), 75u);
}

// Lines of varied lengths printed one print each, going on past every failed
// print as a run answered Yes at each error does.
struct ContinuedPrints {
  std::string printed;          // the lines whose print raised nothing, in order
  std::vector<size_t> failed;   // the prints that raised an error
  std::vector<uint32_t> errors;  // their errors, then the one of the close
};

class FailedWriteOutTest : public FilesTest {
 protected:
  ContinuedPrints print_continuing(const std::vector<std::string>& lines) {
    ContinuedPrints r;
    open_output("out.obj");
    for (size_t i = 0; i < lines.size(); ++i) {
      error_state_reset();
      channel_print(12, text(lines[i]), 0, 0, 1);
      if (pending() != 0) {
        r.failed.push_back(i);
        r.errors.push_back(pending());
      } else {
        r.printed += lines[i] + "\r\n";
        EXPECT_EQ(slot_position(channel_slot(12)), static_cast<int64_t>(r.printed.size())) << "print " << i;
      }
    }
    error_state_reset();
    channel_close(12, 1);
    if (pending() != 0) r.errors.push_back(pending());
    error_state_reset();
    return r;
  }
};

// The first print whose bytes (with its line end) do not fit in the write
// buffer behind the ones before it: the print that writes the buffer out.
size_t first_overflowing(const std::vector<std::string>& lines) {
  size_t held = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    held += lines[i].size() + 2;
    if (held > kSlotBufferSize) return i;
  }
  return lines.size();
}

TEST_F(FailedWriteOutTest, EveryPrintThatSucceededReachesTheFile) {
  std::vector<std::string> varied;
  for (int i = 0; i < 6000; ++i) varied.push_back(std::to_string(i) + std::string(3 + i * 7 % 53, 'a' + i % 26));
  // A buffer filled so that the next print's text would fit in it and its
  // line end would not.
  const std::vector<std::string> line_end_left_over = {std::string(kSlotBufferSize - 12 - 2, 'x'),
                                                       std::string(11, 'y'), "z"};
  struct Case {
    const char* what;
    const std::vector<std::string>* lines;
    void (*arm)();
    size_t failures;  // prints in a row that fail, from the first overflowing one
    uint32_t error;
  };
  const Case cases[] = {
      {"a write-out that fails once", &varied, [] { fs_fault_arm(FsCall::kWrite, 1, ENOSPC); }, 1, 75},
      {"permission refused once", &varied, [] { fs_fault_arm(FsCall::kWrite, 1, EACCES); }, 1, 70},
      {"disk full part way through the buffer", &varied,
       [] {
         fs_fault_arm_short(FsCall::kWrite, 1, 1000);
         fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
       },
       1, 75},
      {"a write that moves nothing", &varied, [] { fs_fault_arm_short(FsCall::kWrite, 1, 0); }, 1, 75},
      {"a disk that stays full for five prints", &varied, [] { fs_fault_arm(FsCall::kWrite, 1, ENOSPC, 5); }, 5, 75},
      {"the line end of a print would not fit", &line_end_left_over,
       [] { fs_fault_arm(FsCall::kWrite, 1, ENOSPC); }, 1, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_reset();
    fs_faults_reset();
    c.arm();
    const ContinuedPrints r = print_continuing(*c.lines);
    const size_t first = first_overflowing(*c.lines);
    std::vector<size_t> failed;
    for (size_t i = 0; i < c.failures; ++i) failed.push_back(first + i);
    EXPECT_EQ(r.failed, failed) << "the error is raised by the print that could not be written";
    EXPECT_EQ(r.errors, std::vector<uint32_t>(c.failures, c.error)) << "and by nothing else, the close included";
    EXPECT_EQ(read_file(path("out.obj")), r.printed) << "every line whose print succeeded, whole, and nothing else";
  }
}

TEST_F(FailedWriteOutTest, BytesLeftByAFailedWriteOutGoFirstAfterIt) {
  // The bytes a failed write-out left are written again before the next
  // print is taken, at the offsets they were meant for.
  open_output("out.obj");
  std::string expect;
  for (int i = 0; expect.size() < kSlotBufferSize - 100; ++i) {
    const std::string line = "line " + std::to_string(i);
    channel_print(12, text(line), 0, 0, 1);
    expect += line + "\r\n";
  }
  const int32_t slot = channel_slot(12);
  fs_fault_arm_short(FsCall::kWrite, 1, 10);
  fs_fault_arm(FsCall::kWrite, 2, EIO);
  EXPECT_EQ(slot_flush(slot), kFsDeviceError);
  // The 10 bytes that reached the file end inside the second line: the file
  // is cut back to the first line's end, the rest stays buffered.
  EXPECT_EQ(read_file(path("out.obj")), expect.substr(0, expect.find("\r\n") + 2));
  EXPECT_EQ(slot_position(slot), static_cast<int64_t>(expect.size())) << "the position does not move";
  channel_print(12, text("after"), 0, 0, 1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_file(path("out.obj")), expect) << "written out again before the print was taken";
  channel_close(12, 1);
  EXPECT_EQ(read_file(path("out.obj")), expect + "after\r\n");
}

TEST_F(FaultWalkTest, ShortReadZeroFillsTheRest) {
  write_file(path("in.dxf"), "abc");
  open_input("in.dxf");
  const int32_t slot = channel_slot(13);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(slot_read(slot, 1, buffer, 8), kFsShortRead);
  EXPECT_EQ(std::string(buffer, 8), std::string("bc\0\0\0\0\0\0", 8));
  EXPECT_EQ(slot_end_passed(slot), 1);
  EXPECT_EQ(slot_position(slot), 3);
  EXPECT_EQ(slot_read(slot, 0, buffer, 2), 0);
  EXPECT_EQ(slot_end_passed(slot), 0);
  EXPECT_EQ(slot_read(slot, -1, buffer, -1), kFsNegative);
  EXPECT_EQ(slot_seek(slot, -1), kFsNegative);
  EXPECT_EQ(slot_write(slot, -1, buffer, 1), kFsWrongDirection);
  EXPECT_EQ(slot_read(77, -1, buffer, 1), kFsBadHandle);
  EXPECT_EQ(slot_length(77), kFsBadHandle);
  EXPECT_EQ(slot_at_length(77), kFsBadHandle);
  EXPECT_EQ(slot_end_passed(77), kFsBadHandle);
  EXPECT_EQ(slot_close(77), kFsBadHandle);
  EXPECT_EQ(slot_length(slot), 3);
  EXPECT_EQ(slot_seek(slot, 3), 0);
  EXPECT_EQ(slot_at_length(slot), 1);
}

TEST_F(FaultWalkTest, LengthCountsBufferedOutput) {
  open_output("out.obj");
  channel_print(12, text("12345"), 0, 0, 0);
  EXPECT_EQ(slot_length(channel_slot(12)), 5);
  EXPECT_EQ(slot_at_length(channel_slot(12)), 1);
}

}  // namespace
}  // namespace facetor::testing
