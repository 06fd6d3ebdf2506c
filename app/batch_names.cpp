#include "app/batch_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app/batch_options.h"
#include "platform/fs.h"

namespace facetor {

namespace {

// The copy of a DXF pipe: its name for messages, and the error that ended
// it early (errno, 0: none). Written by the copying thread, read at exit.
std::string feed_name;
std::atomic<int> feed_errno{0};

// Moves every byte of from into to, then closes to: the routine's read of
// the pipe then ends where the input ended.
void copy_feed(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) feed_errno.store(errno, std::memory_order_relaxed);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        feed_errno.store(errno, std::memory_order_relaxed);
        ::close(to);
        return;
      }
      done += w;
    }
  }
  ::close(to);
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string failure(const std::string& name, int err) { return name + ": " + std::strerror(err); }

// The path the routine's own name resolution makes of a name it is typed.
std::string routine_path(const std::string& name) {
  std::vector<char> path =
      fs_resolve_name(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  return std::string(path.data());
}

bool same_file(const struct stat& a, const std::string& path) {
  return fs_path_is_file(path, FsFileId{static_cast<uint64_t>(a.st_dev), static_cast<uint64_t>(a.st_ino)});
}

std::string folder_of(const std::string& path) { return fs_folder_of(path); }

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  return std::string(cwd.data()) + "/" + path;
}

// The DXF: opened as given; a name the routine would find only through its
// own resolution (the other separator, another case) is opened that way too.
std::string prepare_dxf(const std::string& name, BatchNames& names) {
  int fd = -1;
  if (name == kStandardStream) {
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return failure(name, errno);
  } else {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const int err = errno;
    if (fd < 0 && (err == ENOENT || err == ENOTDIR) && keys_for_name(name)) {
      const std::string resolved = routine_path(name);
      if (resolved != name) fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) return failure(name, err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return failure(name, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failure(name, EISDIR);
  }
  names.dxf_fd = fd;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    int feed[2];
    if (::pipe2(feed, O_CLOEXEC) != 0) return failure(name, errno);
    names.feed_read = feed[0];
    names.feed_write = feed[1];
    feed_name = name;
    names.dxf = descriptor_path(feed[0]);
    return {};
  }
  // The name itself when the routine opens this very file by it, so that
  // the screen shows what the user gave; else the descriptor.
  const bool typable = name != kStandardStream && keys_for_name(name).has_value();
  names.dxf = typable && same_file(st, routine_path(name)) ? name : descriptor_path(fd);
  return {};
}

// The OBJ: given as it is when it can be typed and the routine takes it as
// the file system does; standard output as its descriptor; any other name
// through a link in a private folder, so that the routine's open (create,
// empty, its errors) works on the file itself.
std::string prepare_obj(const std::string& name, BatchNames& names) {
  if (name == kStandardStream) {
    struct stat st;
    // Opening the descriptor's path again would empty a file that standard
    // output appends to or writes into the middle of.
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) > 0))
      return "-: standard output is a file that is not empty, which would be emptied; name the OBJ file instead";
    names.obj = descriptor_path(STDOUT_FILENO);
    return {};
  }
  if (keys_for_name(name)) {
    // The routine reads a backslash as a separator and looks for another case
    // when a name does not exist; a name that means something as given
    // (the file or its folder exists) keeps that meaning.
    struct stat st;
    const bool means_itself = ::lstat(name.c_str(), &st) == 0 || ::stat(folder_of(name).c_str(), &st) == 0;
    if (!means_itself || routine_path(name) == name) {
      names.obj = name;
      return {};
    }
  }
  // A missing folder on the way: a short name that fails the same way
  // (a folder below a file that is not one), so the routine reports it as
  // it reports a missing folder.
  struct stat folder;
  if (::stat(folder_of(name).c_str(), &folder) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    names.obj = "/dev/null/o";
    return {};
  }
  std::string tmp = getenv("TMPDIR") != nullptr && *getenv("TMPDIR") != 0 ? getenv("TMPDIR") : "/tmp";
  std::string pattern = tmp + "/facetor-batch.XXXXXX";
  std::vector<char> made(pattern.begin(), pattern.end());
  made.push_back('\0');
  if (::mkdtemp(made.data()) == nullptr) return failure(name, errno) + " (no private folder for its link in " + tmp + ")";
  names.link_folder = made.data();
  const std::string link = names.link_folder + "/o";
  if (::symlink(absolute(name).c_str(), link.c_str()) != 0) {
    const std::string line = failure(name, errno);
    batch_names_remove_link(names);
    return line;
  }
  names.obj = link;
  if (!keys_for_name(link)) {
    batch_names_remove_link(names);
    return name + ": the folder for temporary files has too long a name: " + tmp;
  }
  return {};
}

}  // namespace

std::string batch_names_prepare(const std::string& dxf_name, const std::string& obj_name,
                                BatchNames& names) {
  std::string problem = prepare_dxf(dxf_name, names);
  if (problem.empty()) problem = prepare_obj(obj_name, names);
  return problem;
}

void batch_names_start_feed(BatchNames& names) {
  if (names.feed_write < 0) return;
  std::thread(copy_feed, names.dxf_fd, names.feed_write).detach();
  names.feed_write = -1;  // the thread closes it
}

std::string batch_names_feed_failure() {
  const int err = feed_errno.load(std::memory_order_relaxed);
  return err == 0 ? std::string() : failure(feed_name, err);
}

void batch_names_remove_link(BatchNames& names) {
  if (names.link_folder.empty()) return;
  ::unlink((names.link_folder + "/o").c_str());
  ::rmdir(names.link_folder.c_str());
  names.link_folder.clear();
}

}  // namespace facetor
