// A slot whose buffers cannot be allocated works with a smaller one, and at
// last with the few bytes every slot has of its own: every line, position,
// flag, error and file byte stays what the full buffers give.
#include <cerrno>
#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class BufferFallbackTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    for (size_t n = 0; input.size() < 2 * kSlotBufferSize + 3000; ++n) {
      input += std::string(n * 29 % 97, static_cast<char>('a' + n % 26));
      input += n % 5 == 0 ? "\r\n" : n % 5 == 1 ? "\n" : n % 5 == 2 ? "\n\r" : n % 5 == 3 ? "\r" : "\r\n\n";
    }
    input += "tail";
    write_file(path("in.dxf"), input);
  }

  // The lines of the input printed to out.obj, one print each; the bytes
  // of out.obj after the close.
  std::string copy_lines() {
    open_output("out.obj");
    open_input("in.dxf");
    StringValue* v = string_new(0, false);
    while (channel_eof(13) == 0 && pending() == 0) {
      channel_line_read(13, v);
      channel_print(12, v, 0, 0, 1);
      channel_print(12, text("x"), 0, 1, 0);
    }
    string_free(v);
    channel_close(13, 1);
    channel_close(12, 1);
    return read_file(path("out.obj"));
  }

  std::string input;
};

struct AllocationCase {
  const char* what;
  uint64_t failures;  // allocations in a row that fail, from the first
  size_t capacity;    // the buffer the slot then works with
};

const AllocationCase kAllocationCases[] = {
    {"the full size cannot be had", 1, kSlotSmallBufferSize},
    {"no heap buffer at all", 2, kSlotOwnBufferSize},
};

TEST_F(BufferFallbackTest, ReadsGiveTheSameResultsWithASmallerOrNoHeapBuffer) {
  const std::vector<std::string> expected = transcript(name("in.dxf"));
  ASSERT_GT(expected.size(), 1000u);
  for (const AllocationCase& c : kAllocationCases) {
    SCOPED_TRACE(c.what);
    files_reset();
    fs_faults_reset();
    fs_fault_arm(FsCall::kAlloc, 1, ENOMEM, c.failures);
    open_input("in.dxf");
    ASSERT_EQ(pending(), 0u);
    EXPECT_EQ(file_table().io[channel_slot(13)].read_buffer.capacity, c.capacity);
    channel_close(13, 1);
    fs_fault_arm(FsCall::kAlloc, 1, ENOMEM, c.failures);
    EXPECT_EQ(transcript(name("in.dxf")), expected) << "regular file";

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
      SlowWriter writer(ends[1], input);
      fs_fault_arm(FsCall::kAlloc, 1, ENOMEM, c.failures);
      EXPECT_EQ(transcript(text("/dev/fd/" + std::to_string(ends[0]))), expected) << "pipe";
    }
    ::close(ends[0]);
  }
}

TEST_F(BufferFallbackTest, WritesGiveTheSameBytesWithASmallerOrNoHeapBuffer) {
  const std::string expected = copy_lines();
  ASSERT_EQ(pending(), 0u);
  ASSERT_GT(expected.size(), input.size());
  for (const AllocationCase& c : kAllocationCases) {
    SCOPED_TRACE(c.what);
    files_reset();
    fs_faults_reset();
    fs_fault_arm(FsCall::kAlloc, 1, ENOMEM, c.failures);
    open_output("probe.obj");
    channel_print(12, text("p"), 0, 0, 0);
    EXPECT_EQ(file_table().io[channel_slot(12)].write_buffer.capacity, c.capacity);
    channel_close(12, 1);
    // Every allocation of the copy fails as the case says.
    fs_fault_arm(FsCall::kAlloc, 1, ENOMEM, 2 * c.failures);
    EXPECT_EQ(copy_lines(), expected);
    EXPECT_EQ(pending(), 0u);
  }
}

TEST_F(BufferFallbackTest, AllocationFailureWalk) {
  // From the Nth allocation on every one fails, N = 1, 2, ...: never an
  // error, never a different byte.
  const std::string expected = copy_lines();
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    files_reset();
    error_state_reset();
    fs_faults_reset();
    fs_fault_arm(FsCall::kAlloc, n, ENOMEM, 1000);
    EXPECT_EQ(copy_lines(), expected);
    EXPECT_EQ(pending(), 0u);
    if (fs_faults().fired == 0) break;
    ASSERT_LT(n, 100u) << "the walk does not end";
  }
}

}  // namespace
}  // namespace facetor::testing
