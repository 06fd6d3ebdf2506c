/*
 * Opens, closes and queries numbered channels through the file runtime and checks three things for
 * each: the error left pending, the file on disk, and the slot and channel tables. A channel
 * number leads to a slot through channel_slot, which gives -1 when the channel is not open, and
 * slot_record then shows what the open stored. An error stays pending and blocks the statements
 * after it, so tests that go on after one, and loops over error cases, call error_state_reset
 * first. Refusals by the system that a real file cannot easily produce are injected with
 * fs_fault_arm.
 */
#include <sys/stat.h>
#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class ChannelOpenTest : public FilesTest {};

TEST_F(ChannelOpenTest, OutputEmptiesAFileThatHoldsDataAndCreatesAMissingOne) {
  write_file(path("full.obj"), "old contents\r\n");
  open_output("full.obj", 12);
  open_output("new.obj", 11);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_file(path("full.obj")), "");
  EXPECT_TRUE(file_exists(path("new.obj")));
  // The close must not put anything back: the old contents are gone from the open on, and nothing
  // was printed since.
  channel_close_all();
  EXPECT_EQ(read_file(path("full.obj")), "");
}

TEST_F(ChannelOpenTest, OutputLeavesAnExistingEmptyFileAsItIs) {
  write_file(path("empty.obj"), "");
  struct stat before;
  ASSERT_EQ(::stat(path("empty.obj").c_str(), &before), 0);
  // The second open with truncation is only made for a file that holds data;
  // counting the opens shows it.
  const uint64_t opens = fs_faults().calls[static_cast<int>(FsCall::kOpen)];
  open_output("empty.obj");
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(fs_faults().calls[static_cast<int>(FsCall::kOpen)] - opens, 1u);
  write_file(path("data.obj"), "x");
  open_output("data.obj", 11);
  // The count runs on from the same starting point: one open for empty.obj, then two for data.obj,
  // the second of them truncating, makes 3.
  EXPECT_EQ(fs_faults().calls[static_cast<int>(FsCall::kOpen)] - opens, 3u);
}

// One row per failing open. The mode matters because the same folder name is tried for input,
// output and random access.
struct OpenErrorCase {
  const char* what;
  const char* name;  // inside the scratch folder
  int32_t mode;
  uint32_t error;
};

TEST_F(ChannelOpenTest, FailedOpensRaiseTheirErrorAndLeaveTheChannelFree) {
  ::mkdir(path("folder").c_str(), 0755);
  write_file(path("plain"), "x");
  const OpenErrorCase cases[] = {
      {"missing input file", "missing.dxf", kModeInput, 53},
      {"missing folder on the way", "nofolder/a.dxf", kModeInput, 76},
      {"missing folder for output", "nofolder/a.obj", kModeOutput, 76},
      {"a file used as a folder", "plain/a.dxf", kModeInput, 76},
      {"folder as input name", "folder", kModeInput, 70},
      {"folder as output name", "folder", kModeOutput, 70},
      {"folder in random mode", "folder", kModeRandom, 70},
      {"folder with a trailing separator", "folder\\", kModeInput, 70},
  };
  // Taken before the loop and compared after it, so a descriptor kept by a single failed open
  // shows up as a difference.
  const int fds = open_descriptors();
  for (const OpenErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    error_state_reset();
    channel_open(name(c.name), c.mode, 0, 0, 13, 0, 0);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(channel_slot(13), -1);
  }
  EXPECT_EQ(open_descriptors(), fds);
  // An output open creates a missing file but not a missing folder on the way to it.
  EXPECT_FALSE(file_exists(path("nofolder")));
}

TEST_F(ChannelOpenTest, EmptyNameIsNotFound) {
  channel_open(text(""), kModeInput, 0, 0, 13, 0, 0);
  EXPECT_EQ(pending(), 53u);
}

TEST_F(ChannelOpenTest, UnreadableFileIsPermissionDenied) {
  // Mode 0200 leaves the owner write permission only. Root is not held to it, so the open would
  // succeed there and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_file(path("secret.dxf"), "abc");
  ASSERT_EQ(::chmod(path("secret.dxf").c_str(), 0200), 0);
  open_input("secret.dxf");
  EXPECT_EQ(pending(), 70u);
  EXPECT_EQ(channel_slot(13), -1);
}

TEST_F(ChannelOpenTest, ArgumentErrors) {
  struct Case {
    const char* what;
    int32_t channel;
    int64_t record_length;
    // Tells whether a record length was passed at all. A length of 0 is an error with 1 here,
    // while RandomModeRecordLengths passes 0 with 0 and gets the default.
    int32_t given;
    uint32_t error;
  };
  const Case cases[] = {
      {"channel 0", 0, 0, 0, 52},
      {"negative channel", -3, 0, 0, 52},
      {"record length 0", 5, 0, 1, 5},
      {"record length -2", 5, -2, 1, 5},
      {"channel beyond the table's limit", kChannelTableMax + 1, 0, 0, 7},
      {"largest channel number", 2147483647, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error_state_reset();
    channel_open(name("a.bin"), kModeRandom, 0, 0, c.channel, c.record_length, c.given);
    EXPECT_EQ(pending(), c.error);
  }
  // Refused channel numbers must not grow the table. Channel 5, used by the two record length
  // rows, is the largest acceptable number here, so a size above 5 would mean that an out-of-range
  // number had been given room.
  EXPECT_LE(channel_table_size(), 5);
  error_state_reset();
  // Channel and record length are acceptable this time, so the error 5 comes from the mode, 9.
  channel_open(name("a.bin"), 9, 0, 0, 5, 0, 0);
  EXPECT_EQ(pending(), 5u);
}

TEST_F(ChannelOpenTest, RandomModeRecordLengths) {
  // Mode 0 is stored as random mode. A length that is not given and a given -1 both become 128,
  // while 64 is kept as it is.
  channel_open(name("r1"), 0, 0, 0, 1, 0, 0);
  channel_open(name("r2"), kModeRandom, 0, 0, 2, -1, 1);
  channel_open(name("r3"), kModeRandom, 0, 0, 3, 64, 1);
  ASSERT_EQ(pending(), 0u);
  EXPECT_EQ(slot_record(channel_slot(1))->mode, kModeRandom);
  EXPECT_EQ(slot_record(channel_slot(1))->record_length, 128);
  EXPECT_EQ(slot_record(channel_slot(2))->record_length, 128);
  EXPECT_EQ(slot_record(channel_slot(3))->record_length, 64);
  EXPECT_TRUE(slot_record(channel_slot(3))->can_read);
  EXPECT_TRUE(slot_record(channel_slot(3))->can_write);
}

TEST_F(ChannelOpenTest, RandomModeFallsBackToReadOnlyThenWriteOnly) {
  // Refused rights are made with the fault seam, so the test also runs as root.
  write_file(path("ro"), "abc");
  // Only the first open is refused. The attempt that follows asks for reading alone and succeeds,
  // which is why can_read is set and can_write is not.
  fs_fault_arm(FsCall::kOpen, 1, EACCES);
  channel_open(name("ro"), kModeRandom, 0, 0, 1, 0, 0);
  ASSERT_EQ(pending(), 0u);
  EXPECT_TRUE(slot_record(channel_slot(1))->can_read);
  EXPECT_FALSE(slot_record(channel_slot(1))->can_write);

  fs_fault_arm(FsCall::kOpen, 1, EACCES);
  fs_faults().fail_at[static_cast<int>(FsCall::kStat)] = 0;
  channel_open(name("ro"), kModeBinary, 0, 0, 2, 0, 0);
  ASSERT_EQ(pending(), 0u);
  EXPECT_TRUE(slot_record(channel_slot(2))->can_read);

  // With an access argument there is no fallback.
  fs_fault_arm(FsCall::kOpen, 1, EACCES);
  channel_open(name("ro"), kModeRandom, kAccessReadWrite, 0, 3, 0, 0);
  EXPECT_EQ(pending(), 70u);
  EXPECT_EQ(channel_slot(3), -1);
}

TEST_F(ChannelOpenTest, PlatformOpenErrorsMapByMeaning) {
  struct Case {
    int err;
    uint32_t error;
  };
  const Case cases[] = {{EACCES, 70}, {EPERM, 70}, {EROFS, 70}, {ETXTBSY, 70}, {EBUSY, 70},
                        {ENXIO, 68},  {ENODEV, 68}, {EMFILE, 53}, {ENFILE, 53}, {EIO, 53},
                        {ENOTDIR, 76}, {ELOOP, 53}, {ENAMETOOLONG, 53}};
  // The file exists and holds data, so the armed fault alone decides how the open ends.
  write_file(path("f"), "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    error_state_reset();
    fs_fault_arm(FsCall::kOpen, 1, c.err);
    open_input("f");
    EXPECT_EQ(pending(), c.error);
    // Several system errors share one runtime error, for example EMFILE, EIO and ELOOP all give
    // 53, so the system's own number is kept beside it.
    EXPECT_EQ(file_table().open_errno, c.err);
    EXPECT_EQ(channel_slot(13), -1);
  }
}

TEST_F(ChannelOpenTest, OpeningAnOpenChannelRaises55AndLeavesTheFirstFile) {
  open_output("first.obj");
  channel_print(12, text("kept"), 0, 0, 0);
  // The file holds data on purpose: if the open emptied it before finding channel 12 in use, the
  // check below would read an empty string.
  write_file(path("second.obj"), "second");
  open_output("second.obj");
  EXPECT_EQ(pending(), 55u);
  EXPECT_EQ(read_file(path("second.obj")), "second");
  // Without this the next print would do nothing, since statements are skipped while an error is
  // pending.
  error_state_reset();
  channel_print(12, text("!"), 0, 0, 1);
  channel_close(12, 1);
  EXPECT_EQ(read_file(path("first.obj")), "kept!\r\n");
}

TEST_F(ChannelOpenTest, SlotsAreReusedLastReleasedFirstWithNewIds) {
  write_file(path("in.dxf"), "abc");
  // The first three opens take slots 0, 1 and 2 with ids 1, 2 and 3. Closing 13 and then 14 frees
  // slot 1 and then slot 2, so channel 20 gets slot 2 with id 4 and channel 13 gets slot 1 with id
  // 5. The failed open of channel 30 uses id 6 and hands back the new slot 3, which channel 31
  // then receives with id 7.
  open_output("out.obj", 12);
  open_input("in.dxf", 13);
  open_input("in.dxf", 14);
  ASSERT_EQ(pending(), 0u);
  EXPECT_EQ(channel_slot(12), 0);
  EXPECT_EQ(channel_slot(13), 1);
  EXPECT_EQ(channel_slot(14), 2);
  EXPECT_EQ(slot_record(2)->id, 3u);
  channel_close(13, 1);
  channel_close(14, 1);
  EXPECT_EQ(channel_slot(13), -1);
  open_input("in.dxf", 20);
  EXPECT_EQ(channel_slot(20), 2);  // released last, reused first
  EXPECT_EQ(slot_record(2)->id, 4u);
  EXPECT_EQ(slot_record(2)->channel, 20);
  open_input("in.dxf", 13);
  EXPECT_EQ(channel_slot(13), 1);
  // Both later opens used released slots, so the table has not grown past the first three.
  EXPECT_EQ(file_table().table.size(), 3u);
  // A failed open consumes an id and gives its slot back at once.
  open_input("missing", 30);
  EXPECT_EQ(pending(), 53u);
  error_state_reset();
  open_input("in.dxf", 31);
  EXPECT_EQ(channel_slot(31), 3);
  EXPECT_EQ(slot_record(3)->id, 7u);
}

TEST_F(ChannelOpenTest, ChannelTableGrowsToExactlyTheNumberAsked) {
  EXPECT_EQ(channel_table_size(), 0);
  // Merely asking for a state grows the table: to 7 here, and not at all for 3, which already
  // fits. Channel 0 gets a value of its own and adds nothing. The test relies on the table being
  // empty at its start.
  EXPECT_EQ(channel_state(7), 0);
  EXPECT_EQ(channel_table_size(), 7);
  EXPECT_EQ(channel_state(3), 0);
  EXPECT_EQ(channel_table_size(), 7);
  EXPECT_EQ(channel_state(0), kChannelBelowOne);
  open_output("a", 40);
  EXPECT_EQ(channel_table_size(), 40);
  EXPECT_EQ(channel_state(40), 1);
}

TEST_F(ChannelOpenTest, CloseIgnoresChannelsThatAreNotOpen) {
  open_output("a.obj");
  channel_close(12, 1);
  channel_close(12, 1);
  channel_close(99, 1);
  channel_close(0, 1);
  channel_close(-5, 1);
  EXPECT_EQ(pending(), 0u);
  // The slot is listed once although channel 12 was closed twice. A second entry would let two
  // channels be given the same slot.
  EXPECT_EQ(file_table().free_list.size(), 1u);
}

TEST_F(ChannelOpenTest, CloseAllClosesEveryChannelButNothingWhileAnErrorIsPending) {
  open_output("a.obj", 3);
  open_output("b.obj", 1);
  channel_print(3, text("A"), 0, 0, 0);
  // With an error pending, close-all leaves both channels open. Once the error is reset, the same
  // call closes them.
  raise_error(53);
  channel_close_all();
  EXPECT_EQ(channel_state(3), 1);
  EXPECT_EQ(channel_state(1), 1);
  error_state_reset();
  channel_close_all();
  EXPECT_EQ(channel_state(3), 0);
  // Channel 3 was opened first and has slot 0, channel 1 has slot 1. That is why the list below
  // reads 1, 0.
  EXPECT_EQ(channel_state(1), 0);
  // Ascending channel order: channel 1's slot is released first.
  EXPECT_EQ(file_table().free_list, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(read_file(path("a.obj")), "A");
}

TEST_F(ChannelOpenTest, StatementsDoNothingWhileAnErrorIsPending) {
  raise_error(62);
  open_output("never.obj");
  EXPECT_FALSE(file_exists(path("never.obj")));
  EXPECT_EQ(pending(), 62u);
}

TEST_F(ChannelOpenTest, AppendWritesAfterTheExistingBytes) {
  write_file(path("log"), "one\r\n");
  channel_open(name("log"), kModeAppend, 0, 0, 2, 0, 0);
  ASSERT_EQ(pending(), 0u);
  // Append is only a way of opening: the record holds output mode afterwards.
  EXPECT_EQ(slot_record(channel_slot(2))->mode, kModeOutput);
  channel_print(2, text("two"), 0, 0, 1);
  channel_close(2, 1);
  EXPECT_EQ(read_file(path("log")), "one\r\ntwo\r\n");
  // A missing file is no error for append; it is created and written from its start.
  channel_open(name("fresh"), kModeAppend, 0, 0, 2, 0, 0);
  channel_print(2, text("x"), 0, 0, 0);
  channel_close(2, 1);
  EXPECT_EQ(read_file(path("fresh")), "x");
}

TEST_F(ChannelOpenTest, InputFirstByteCheck) {
  // The literal is split because a, b and c are hex digits: written in one piece they would be
  // read as part of the \x escape.
  write_file(path("eot.dxf"), "\x1a" "abc");
  write_file(path("empty.dxf"), "");
  write_file(path("abc.dxf"), "abc");
  open_input("eot.dxf", 1);
  open_input("empty.dxf", 2);
  open_input("abc.dxf", 3);
  ASSERT_EQ(pending(), 0u);
  // A first byte of 26 marks the end as passed at the open itself, without moving the position.
  // The empty file has no first byte, so its flag stays 0.
  EXPECT_EQ(slot_record(channel_slot(1))->end_passed, 1);
  EXPECT_EQ(slot_record(channel_slot(1))->position, 0);
  EXPECT_EQ(channel_eof(1), -1);
  EXPECT_EQ(slot_record(channel_slot(2))->end_passed, 0);
  EXPECT_EQ(slot_record(channel_slot(3))->end_passed, 0);
  EXPECT_EQ(slot_record(channel_slot(3))->position, 0);
  EXPECT_EQ(channel_eof(3), 0);
}

TEST_F(ChannelOpenTest, NamesUseEitherSeparatorAndFallBackToAnotherCase) {
  ::mkdir(path("Sub").c_str(), 0755);
  write_file(path("Sub/Mesh.DXF"), "abc\r\n");
  make_line80();
  // The first two names differ only in the separator. The last two match no entry exactly, neither
  // the folder nor the file, and are found by ignoring case.
  const char* names[] = {"Sub\\Mesh.DXF", "Sub/Mesh.DXF", "sub\\mesh.dxf", "SUB/MESH.dxf"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    error_state_reset();
    open_input(n);
    ASSERT_EQ(pending(), 0u);
    EXPECT_EQ(read_line80(), "abc");
    channel_close(13, 1);
  }
  // Output also takes the existing entry rather than making a second file.
  open_output("sub/MESH.dxf");
  channel_print(12, text("new"), 0, 0, 0);
  channel_close(12, 1);
  EXPECT_EQ(read_file(path("Sub/Mesh.DXF")), "new");
  EXPECT_FALSE(file_exists(path("sub")));
  // A name that matches nothing is created as typed.
  open_output("Sub/Other.obj");
  channel_close(12, 1);
  EXPECT_TRUE(file_exists(path("Sub/Other.obj")));
}

TEST_F(ChannelOpenTest, SpacesStayAndAZeroByteEndsTheName) {
  write_file(path(" spaced "), "s");
  write_file(path("cut"), "c");
  make_line80();
  open_input(" spaced ", 1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_line80(1), "s");
  // The count 6 is needed: the string starts with a zero byte, and without a count the constructor
  // would stop there and add nothing.
  const std::string with_zero = path("cut") + std::string("\0.tail", 6);
  channel_open(text(with_zero), kModeInput, 0, 0, 2, 0, 0);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_line80(2), "c");
  // The only file with this word in its name has a space on each side, so finding it would mean
  // that spaces were ignored.
  open_input("spaced", 3);
  EXPECT_EQ(pending(), 53u);
}

TEST_F(ChannelOpenTest, SerialPortNames) {
  struct Case {
    const char* name;
    uint32_t error;
  };
  // A number between COM and the colon gives 68, a missing number gives 64, and upper or lower
  // case makes no difference. The names go in without the scratch folder, since the prefix has to
  // come first.
  const Case cases[] = {{"COM1:9600,N,8,1", 68}, {"com12:", 68}, {"COM:", 64}, {"cOm:x", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_state_reset();
    channel_open(text(c.name), kModeRandom, 0, 0, 4, 0, 0);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(channel_slot(4), -1);
  }
  // A result of 0 means not a port name: here the number starts with a zero, then the colon is
  // missing, then a letter stands where the number should be.
  EXPECT_EQ(serial_port_name(reinterpret_cast<const uint8_t*>("COM01:"), 6), 0);
  EXPECT_EQ(serial_port_name(reinterpret_cast<const uint8_t*>("COM1"), 4), 0);
  EXPECT_EQ(serial_port_name(reinterpret_cast<const uint8_t*>("COMA:"), 5), 0);
}

TEST_F(ChannelOpenTest, NamesOfTheSameFile) {
  ::mkdir(path("d").c_str(), 0755);
  write_file(path("d/Same.dxf"), "x");
  write_file(path("d/other.dxf"), "y");
  // A hard link gives one file two unrelated names, so comparing the names as text, even after
  // tidying them, could not pass the second check.
  ASSERT_EQ(::link(path("d/Same.dxf").c_str(), path("hard.dxf").c_str()), 0);
  EXPECT_TRUE(channel_names_same_file(name("d/Same.dxf"), name("d\\same.DXF")));
  EXPECT_TRUE(channel_names_same_file(name("d/Same.dxf"), name("hard.dxf")));
  EXPECT_TRUE(channel_names_same_file(name("d/./Same.dxf"), name("d/../d/Same.dxf")));
  EXPECT_FALSE(channel_names_same_file(name("d/Same.dxf"), name("d/other.dxf")));
  EXPECT_FALSE(channel_names_same_file(name("d/Same.dxf"), name("d/missing.dxf")));
  // Equal names are not enough: a file that does not exist is not the same as itself, and neither
  // is an empty name.
  EXPECT_FALSE(channel_names_same_file(name("missing"), name("missing")));
  EXPECT_FALSE(channel_names_same_file(text(""), text("")));
}

TEST_F(ChannelOpenTest, DescriptorsAreClosedOnExecAndReleasedByClose) {
  const int fds = open_descriptors();
  open_output("a.obj");
  const int fd = file_table().io[channel_slot(12)].fd;
  // The flag keeps the descriptor from passing to a program started with exec. The counts around
  // it show that one open channel costs exactly one descriptor and that closing gives it back.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(open_descriptors(), fds + 1);
  channel_close(12, 1);
  EXPECT_EQ(open_descriptors(), fds);
}

}  // namespace
}  // namespace facetor::testing
