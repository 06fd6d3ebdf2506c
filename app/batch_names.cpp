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
#include "platform/fs_faults.h"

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
  return fs_resolve_path(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// One file, and one whose bytes an output would change: a device (a
// terminal, /dev/null) taken for both ends holds nothing to lose.
bool same_data(const FsFileFacts& a, const FsFileFacts& b) {
  return (a.regular || a.pipe) && a.device == b.device && a.inode == b.inode;
}

bool same_file(const FsFileFacts& a, const std::string& path) {
  FsFileFacts b;
  return fs_path_facts(path, &b) && same_data(a, b);
}

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  return std::string(cwd.data()) + "/" + path;
}

// The DXF: opened as given, or as the routine's own lookup finds it; a
// pipe is copied into a pipe of our own (see BatchNames).
std::string prepare_dxf(const std::string& name, BatchNames& names) {
  if (std::string problem = batch_dxf_open(name, names.dxf_file); !problem.empty()) return problem;
  BatchDxf& dxf = names.dxf_file;
  if (dxf.standard_input) {
    // A descriptor of its own, named for the routine by its path.
    dxf.fd = fs_sys_fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (dxf.fd < 0) return failure(name, errno);
    dxf.standard_input = false;
  }
  if (dxf.facts.pipe) {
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
  const bool typable = !dxf.standard_input && keys_for_name(name).has_value();
  names.dxf = typable && same_file(dxf.facts, routine_path(name)) ? name : descriptor_path(dxf.fd);
  return {};
}

// The OBJ: given as it is when it can be typed and the routine takes it as
// the file system does; standard output as its descriptor; any other name
// through a link in a private folder, so that the routine's open (create,
// empty, its errors) works on the file itself.
std::string prepare_obj(const std::string& name, BatchNames& names) {
  if (name == kStandardStream) {
    if (std::string problem = batch_standard_output_problem(names.dxf_file); !problem.empty()) return problem;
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

std::string batch_dxf_open(const std::string& name, BatchDxf& dxf) {
  dxf = BatchDxf{};
  if (name == kStandardStream) {
    dxf.standard_input = true;
    dxf.fd = STDIN_FILENO;
    if (!fs_descriptor_facts(dxf.fd, &dxf.facts)) return failure(name, errno);
  } else {
    FsOpenRequest request;
    request.read = true;
    FsOpenFile file;
    int err = 0;
    dxf.path = name;
    if (fs_open_path(name, request, &file, &err) != 0) {
      // The windowed program's lookup, for a name that is not found as given.
      const std::string resolved = routine_path(name);
      int ignored = 0;
      if ((err != ENOENT && err != ENOTDIR) || resolved == name || resolved.empty() ||
          fs_open_path(resolved, request, &file, &ignored) != 0)
        return failure(name, err);
      dxf.path = resolved;
    }
    dxf.fd = file.fd;
    if (!fs_descriptor_facts(dxf.fd, &dxf.facts)) {
      const int err2 = errno;
      batch_dxf_close(dxf);
      return failure(name, err2);
    }
  }
  if (dxf.facts.directory) {
    batch_dxf_close(dxf);
    return failure(name, EISDIR);
  }
  return {};
}

void batch_dxf_close(BatchDxf& dxf) {
  if (dxf.fd >= 0 && !dxf.standard_input) (void)fs_descriptor_close(dxf.fd);
  dxf.fd = -1;
}

std::string batch_standard_output_problem(const BatchDxf& dxf) {
  FsFileFacts out;
  if (!fs_descriptor_facts(STDOUT_FILENO, &out)) return failure(kStandardStream, errno);
  if (same_data(dxf.facts, out))
    return "-: standard output is the DXF file itself; name the OBJ file instead";
  // Opening the descriptor's path again would empty a file that standard
  // output appends to or writes into the middle of; writing to it as it is
  // would leave the file's old bytes around the OBJ.
  if (out.regular && (out.size != 0 || out.position > 0))
    return "-: standard output is a file that is not empty, which would be emptied; name the OBJ file instead";
  return {};
}

bool batch_path_is_dxf(const std::string& path, const BatchDxf& dxf) {
  if (same_file(dxf.facts, path)) return true;
  const std::string resolved = routine_path(path);
  return resolved != path && !resolved.empty() && same_file(dxf.facts, resolved);
}

std::string batch_names_prepare(const std::string& dxf_name, const std::string& obj_name,
                                BatchNames& names) {
  std::string problem = prepare_dxf(dxf_name, names);
  if (problem.empty()) problem = prepare_obj(obj_name, names);
  return problem;
}

void batch_names_start_feed(BatchNames& names) {
  if (names.feed_write < 0) return;
  std::thread(copy_feed, names.dxf_file.fd, names.feed_write).detach();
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
