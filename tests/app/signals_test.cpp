// The signals of the process: a stop signal ends the run the orderly way
// wherever the program thread is (converting, blocked on a silent or a full
// FIFO), with 128 + the signal and every whole line printed so far in the
// OBJ file; a signal ignored by the parent stays ignored; SIGPIPE is no
// reason to die. The first tests drive the interruption of blocked calls
// in-process, the others run facetor-batch as a process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/conversion_harness.h"
#include "app/termination_signals.h"
#include "files/file_table.h"
#include "tests/support/dxf_fixture.h"
#include "tests/support/process_run.h"

namespace facetor::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// The handlers as the programs install them, put back to the defaults after
// each test.
class SignalsInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    termination_signals_reset();
    file_table_reset();
    install_termination_signals();
  }
  void TearDown() override {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
    termination_signals_reset();
    file_table_reset();
  }
};

// What a blocked call of the file layer waits for, and how the test sets it
// going again when the interruption did not work.
struct BlockedCall {
  const char* name;
  bool write;  // true: a write to a FIFO nobody reads; false: a read of a silent FIFO
};

class BlockedCallReturns : public SignalsInstalled,
                           public ::testing::WithParamInterface<BlockedCall> {};

// The program thread blocked in a read or write of a FIFO: the shutdown's
// interruption makes the call fail instead of retrying it.
TEST_P(BlockedCallReturns, WhenTheShutdownInterruptsIt) {
  const BlockedCall& c = GetParam();
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The test's end of the FIFO: a silent writer, or a reader that never reads.
  const int peer = open(fifo.c_str(), (c.write ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  const auto* name = reinterpret_cast<const uint8_t*>(fifo.data());
  const int32_t slot = slot_open(name, fifo.size(), c.write ? kSlotAccessWrite : kSlotAccessRead, 0,
                                 c.write ? kSlotOpenAlways : kSlotMustExist);
  ASSERT_GE(slot, 0);

  std::promise<int32_t> result;
  std::future<int32_t> done = result.get_future();
  std::thread program([&] {
    program_thread_register();
    std::vector<uint8_t> bytes(1 << 20, 'x');
    result.set_value(c.write ? slot_write(slot, -1, bytes.data(), static_cast<int64_t>(bytes.size()))
                             : slot_read(slot, -1, bytes.data(), 100));
  });
  // Let the thread reach its call; the interruption repeats as the shutdown's
  // does, so it does not matter whether the first one came too early.
  std::this_thread::sleep_for(milliseconds(50));
  const auto deadline = Clock::now() + seconds(10);
  while (done.wait_for(milliseconds(16)) != std::future_status::ready && Clock::now() < deadline)
    interrupt_program_thread();
  const bool returned = done.wait_for(milliseconds(0)) == std::future_status::ready;
  close(peer);  // releases a thread that is still blocked: it sees the end or EPIPE
  program.join();
  ASSERT_TRUE(returned) << c.name << ": the blocked call did not return";
  const int32_t status = done.get();
  EXPECT_NE(status, 0) << c.name;
  EXPECT_NE(status, kFsShortRead) << c.name << ": an interrupted read is no end of file";
}

INSTANTIATE_TEST_SUITE_P(Fifo, BlockedCallReturns,
                         ::testing::Values(BlockedCall{"read", false}, BlockedCall{"write", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalsInstalled, InheritedIgnoredSignalsStayIgnoredAndSigpipeIsIgnored) {
  TearDown();
  std::signal(SIGHUP, SIG_IGN);
  install_termination_signals();
  struct sigaction hup {}, term {}, pipe_action {};
  sigaction(SIGHUP, nullptr, &hup);
  sigaction(SIGTERM, nullptr, &term);
  sigaction(SIGPIPE, nullptr, &pipe_action);
  EXPECT_EQ(hup.sa_handler, SIG_IGN);
  EXPECT_NE(term.sa_handler, SIG_IGN);
  EXPECT_NE(term.sa_handler, SIG_DFL);
  EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);
}

// --- facetor-batch as a process ---

// facetor-batch with its standard output and error on /dev/null (a case
// gives them where it reads them).
ProcessRun batch_run(std::vector<std::string> args) {
  ProcessRun run;
  run.args = std::move(args);
  run.stdout_fd = kNullDevice;
  run.stderr_fd = kNullDevice;
  return run;
}

// The exit status (256 + the signal for a process killed by one), or -1 when
// the process is still running after the limit: then it is killed. The limit
// is a hang check, far above the time an orderly end takes.
int wait_exit(ChildProcess& child, seconds limit = seconds(10)) { return child.finish(limit).status; }

std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      s.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      return s;
    } else {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
}

// The OBJ bytes of a run stopped in the middle of its faces: the header, then
// whole vertex lines only; returns how many.
::testing::AssertionResult whole_vertex_lines(const std::string& out, size_t* count) {
  if (out.rfind(kHeader + "\r\n", 0) != 0) return ::testing::AssertionFailure() << "no header line";
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
    return ::testing::AssertionFailure() << "the file ends inside a line";
  size_t pos = kHeader.size() + 2;
  *count = 0;
  while (pos < out.size()) {
    const size_t end = out.find("\r\n", pos);
    if (out.compare(pos, 2, "v ") != 0)
      return ::testing::AssertionFailure() << "line " << *count + 2 << " is not a vertex line: "
                                           << out.substr(pos, end - pos);
    pos = end + 2;
    ++*count;
  }
  return ::testing::AssertionSuccess();
}

// Where the program thread is when the signal comes.
enum class Where { kConverting, kReadingSilentFifo, kWritingFullFifo };

struct SignalCase {
  int sig;
  Where where;
  int jobs = 0;  // the --jobs given; 0: none, the program's default
};

std::string case_name(const ::testing::TestParamInfo<SignalCase>& info) {
  const char* sig = info.param.sig == SIGINT ? "Int" : info.param.sig == SIGTERM ? "Term" : "Hup";
  const char* where = info.param.where == Where::kConverting          ? "Converting"
                      : info.param.where == Where::kReadingSilentFifo ? "ReadingSilentFifo"
                                                                      : "WritingFullFifo";
  const std::string jobs = info.param.jobs != 0 ? "Jobs" + std::to_string(info.param.jobs) : "";
  return std::string(sig) + where + jobs;
}

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

// The run ends through the orderly shutdown: status 128 + the signal, no
// dialog line, and the OBJ holds whole lines up to where it stopped.
TEST_P(StopSignal, EndsTheRunWithEveryWholeLinePrinted) {
  const SignalCase& c = GetParam();
  TempDir dir;
  const std::string dxf = dir.file("in.dxf");
  const std::string obj = dir.file("out.obj");
  const std::string err = dir.file("err.txt");
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err_fd, 0);
  ProcessRun spawn = batch_run({});
  spawn.stderr_fd = err_fd;
  int peer = -1;          // the test's end of the FIFO
  size_t faces_sent = 0;  // faces the silent writer delivered before going quiet

  switch (c.where) {
    case Where::kConverting:
      ASSERT_TRUE(write_dxf(dxf.c_str(), 600000));
      break;
    case Where::kReadingSilentFifo: {
      ASSERT_EQ(mkfifo(dxf.c_str(), 0600), 0);
      peer = open(dxf.c_str(), O_RDWR | O_CLOEXEC);  // a writer that stays open
      ASSERT_GE(peer, 0);
      std::string head;
      DxfFaceWriter faces;
      faces.append_head(head);
      for (faces_sent = 0; faces_sent < 20; ++faces_sent) faces.append_face(head);
      ASSERT_EQ(write(peer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
      break;
    }
    case Where::kWritingFullFifo:
      ASSERT_TRUE(write_dxf(dxf.c_str(), 20000));
      ASSERT_EQ(mkfifo(obj.c_str(), 0600), 0);
      peer = open(obj.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a reader that does not read yet
      ASSERT_GE(peer, 0);
      break;
  }
  spawn.args = {"--fixed-layout", "--quiet", dxf, obj};
  if (c.jobs != 0) spawn.args.insert(spawn.args.begin(), {"--jobs", std::to_string(c.jobs)});
  ChildProcess child(spawn);
  const pid_t pid = child.pid();
  close(err_fd);

  // Wait until the program thread is where the case puts it.
  int before = 0;  // bytes in the full FIFO when the signal is sent
  switch (c.where) {
    case Where::kConverting:
      ASSERT_TRUE(wait_until([&] { return size_of_file(obj) >= 200000; })) << "no output reached the file";
      break;
    case Where::kReadingSilentFifo:
      // Everything written has been taken; the next read waits for more.
      ASSERT_TRUE(wait_until([&] { return size_of_file(obj) >= 0 && unread_bytes(peer) == 0; }));
      std::this_thread::sleep_for(milliseconds(200));
      break;
    case Where::kWritingFullFifo: {
      // The pipe is full when its contents stop growing near its capacity.
      ASSERT_TRUE(wait_until([&] {
        const int now = unread_bytes(peer);
        if (now < 60000) return false;
        std::this_thread::sleep_for(milliseconds(100));
        return unread_bytes(peer) == now;
      })) << "the program did not fill the FIFO";
      before = unread_bytes(peer);
      break;
    }
  }
  ASSERT_EQ(kill(pid, c.sig), 0);
  // Nothing reads the full FIFO until the program has ended: its blocked
  // write must return by itself.
  const int status = wait_exit(child);
  std::string out;
  if (c.where == Where::kWritingFullFifo) out = drain(peer);
  if (peer >= 0) close(peer);
  ASSERT_NE(status, -1) << "the run did not end after the signal";
  EXPECT_EQ(status, 128 + c.sig);
  EXPECT_EQ(read_file(err), "") << "the stop is no error";

  if (c.where != Where::kWritingFullFifo) out = read_file(obj);
  size_t lines = 0;
  ASSERT_TRUE(whole_vertex_lines(out, &lines));
  switch (c.where) {
    case Where::kConverting:
      EXPECT_GT(out.size(), 200000u);
      break;
    case Where::kReadingSilentFifo:
      EXPECT_EQ(lines, 3 * faces_sent) << "every face delivered before the silence is in the file";
      break;
    case Where::kWritingFullFifo:
      EXPECT_EQ(out.size(), static_cast<size_t>(before)) << "no line after the signal";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopSignal,
    ::testing::Values(SignalCase{SIGINT, Where::kConverting}, SignalCase{SIGTERM, Where::kConverting},
                      SignalCase{SIGHUP, Where::kConverting},
                      SignalCase{SIGINT, Where::kReadingSilentFifo},
                      SignalCase{SIGTERM, Where::kReadingSilentFifo},
                      SignalCase{SIGHUP, Where::kReadingSilentFifo},
                      SignalCase{SIGINT, Where::kWritingFullFifo},
                      SignalCase{SIGTERM, Where::kWritingFullFifo},
                      SignalCase{SIGHUP, Where::kWritingFullFifo}),
    case_name);

// The same with four jobs. The DXF files of the converting and full-FIFO
// cases are megabytes long, far past the length below which a run keeps to
// one thread, so the signal comes while the workers convert windows ahead
// and the program thread commits their faces. A FIFO input is read
// sequentially whatever the jobs: its rows show that -j 4 changes nothing
// there.
INSTANTIATE_TEST_SUITE_P(
    FourJobs, StopSignal,
    ::testing::Values(SignalCase{SIGINT, Where::kConverting, 4},
                      SignalCase{SIGTERM, Where::kConverting, 4},
                      SignalCase{SIGHUP, Where::kConverting, 4},
                      SignalCase{SIGINT, Where::kReadingSilentFifo, 4},
                      SignalCase{SIGTERM, Where::kReadingSilentFifo, 4},
                      SignalCase{SIGHUP, Where::kReadingSilentFifo, 4},
                      SignalCase{SIGINT, Where::kWritingFullFifo, 4},
                      SignalCase{SIGTERM, Where::kWritingFullFifo, 4},
                      SignalCase{SIGHUP, Where::kWritingFullFifo, 4}),
    case_name);

// A second signal while the shutdown runs loses nothing either: the first
// one's shutdown ends the run.
TEST(StopSignalTwice, TheSecondSignalLosesNothing) {
  TempDir dir;
  const std::string dxf = dir.file("in.dxf");
  const std::string obj = dir.file("out.obj");
  ASSERT_TRUE(write_dxf(dxf.c_str(), 600000));
  ChildProcess child(batch_run({"--fixed-layout", "--quiet", dxf, obj}));
  const pid_t pid = child.pid();
  ASSERT_TRUE(wait_until([&] { return size_of_file(obj) >= 200000; }));
  // The second one comes while the first one's shutdown runs.
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const int status = wait_exit(child);
  ASSERT_NE(status, -1);
  EXPECT_EQ(status, 128 + SIGINT) << "an exit, with the status of the signal that stopped the run";
  size_t lines = 0;
  EXPECT_TRUE(whole_vertex_lines(read_file(obj), &lines));
  EXPECT_GT(lines, 1000u);
}

// A signal the parent left ignored (nohup's SIGHUP, a background job's
// SIGINT) does not stop the run: it converts to the end.
TEST(IgnoredSignal, StaysIgnored) {
  for (int sig : {SIGHUP, SIGINT}) {
    TempDir dir;
    const std::string dxf = dir.file("in.dxf");
    const std::string obj = dir.file("out.obj");
    ASSERT_TRUE(write_dxf(dxf.c_str(), 300000));
    ProcessRun spawn = batch_run({"--fixed-layout", "--quiet", dxf, obj});
    spawn.ignored = {sig};
    ChildProcess child(spawn);
    const pid_t pid = child.pid();
    ASSERT_TRUE(wait_until([&] { return size_of_file(obj) >= 200000; }));
    ASSERT_EQ(kill(pid, sig), 0);
    const int status = wait_exit(child, seconds(120));
    EXPECT_EQ(status, 0) << strsignal(sig);
    const std::string out = read_file(obj);
    EXPECT_NE(out.find("\r\n# 300000 elements \r\n"), std::string::npos) << strsignal(sig);
  }
}

// With SIGPIPE ignored, a reader that goes away is a failed write like any
// other: the OBJ write raises its error, a dialog line or the screen text
// that cannot be written gives a failure status, never the death by SIGPIPE.
TEST(BrokenPipe, IsAFailedWriteNotADeath) {
  TempDir dir;
  const std::string dxf = dir.file("in.dxf");
  ASSERT_TRUE(write_dxf(dxf.c_str(), 20000));

  {  // The OBJ is a FIFO whose reader goes away in the middle of the run.
    const std::string obj = dir.file("out.fifo");
    ASSERT_EQ(mkfifo(obj.c_str(), 0600), 0);
    int reader = open(obj.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int err_pipe[2];
    ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    ProcessRun spawn = batch_run({"--fixed-layout", "--quiet", dxf, obj});
    spawn.stderr_fd = err_pipe[1];
    ChildProcess child(spawn);
    close(err_pipe[1]);
    ASSERT_TRUE(wait_until([&] { return unread_bytes(reader) > 1000; }));
    close(reader);
    const std::string err = drain(err_pipe[0]);
    close(err_pipe[0]);
    EXPECT_EQ(wait_exit(child), 1);
    EXPECT_NE(err.find("facetor-batch: Unhandled Error #"), std::string::npos) << err;
  }
  {  // Standard error is a pipe nobody reads any more when the dialog line comes.
    int err_pipe[2];
    ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    close(err_pipe[0]);
    ProcessRun spawn = batch_run({"--fixed-layout", "--quiet", dxf, dir.file("no/such/folder/out.obj")});
    spawn.stderr_fd = err_pipe[1];
    ChildProcess child(spawn);
    close(err_pipe[1]);
    EXPECT_EQ(wait_exit(child), 1);
  }
  {  // --screen into a pipe that is closed: the conversion is done, the screen is lost.
    int out_pipe[2];
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    close(out_pipe[0]);
    ProcessRun spawn = batch_run({"--fixed-layout", "--quiet", "--screen", dxf, dir.file("screen.obj")});
    spawn.stdout_fd = out_pipe[1];
    ChildProcess child(spawn);
    close(out_pipe[1]);
    EXPECT_EQ(wait_exit(child), 1) << "a screen nobody takes is a failed write";
    EXPECT_NE(read_file(dir.file("screen.obj")).find("# 20000 elements "), std::string::npos);
  }
  {  // --any-layout, which runs without the runtime, writing to a closed pipe.
    int out_pipe[2];
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    close(out_pipe[0]);
    ProcessRun spawn = batch_run({"--any-layout", dxf, "-"});
    spawn.stdout_fd = out_pipe[1];
    ChildProcess child(spawn);
    close(out_pipe[1]);
    EXPECT_EQ(wait_exit(child), 1) << "--any-layout: a failed write, not the death by SIGPIPE";
  }
}

}  // namespace
}  // namespace facetor::testing
