#include "app/batch_names.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/batch_options.h"

namespace facetor {

namespace {

Failure failure(const std::string& name, int err) { return Failure(name + ": " + std::strerror(err)); }

// The path the windowed program's name lookup makes of a name.
std::string lookup_path(const std::string& name) {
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

}  // namespace

Failure batch_dxf_open(const std::string& name, BatchDxf& dxf) {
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
      const std::string resolved = lookup_path(name);
      int ignored = 0;
      if ((err != ENOENT && err != ENOTDIR) || resolved == name || resolved.empty() ||
          fs_open_path(resolved, request, &file, &ignored) != 0)
        return failure(name, err);
      dxf.path = resolved;
    }
    dxf.fd = file.fd;
    if (!fs_descriptor_facts(dxf.fd, &dxf.facts)) {
      const int facts_err = errno;
      batch_dxf_close(dxf);
      return failure(name, facts_err);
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

Failure batch_standard_output_check(const BatchDxf& dxf) {
  FsFileFacts out;
  if (!fs_descriptor_facts(STDOUT_FILENO, &out)) return failure(kStandardStream, errno);
  if (same_data(dxf.facts, out))
    return Failure("-: standard output is the DXF file itself; name the OBJ file instead");
  // Opening the descriptor's path again would empty a file that standard
  // output appends to or writes into the middle of; writing to it as it is
  // would leave the file's old bytes around the OBJ.
  if (out.regular && (out.size != 0 || out.position > 0))
    return Failure("-: standard output is a file that is not empty, which would be emptied; name the OBJ file instead");
  return {};
}

bool batch_path_is_dxf(const std::string& path, const BatchDxf& dxf) {
  if (same_file(dxf.facts, path)) return true;
  const std::string resolved = lookup_path(path);
  return resolved != path && !resolved.empty() && same_file(dxf.facts, resolved);
}

Failure batch_names_prepare(const std::string& dxf_name, const std::string& obj_name, BatchNames& names) {
  if (Failure failed = batch_dxf_open(dxf_name, names.dxf_file)) return failed;
  const BatchDxf& dxf = names.dxf_file;
  // The routine opens a duplicate of it: its close leaves this one open.
  fs_hand_descriptor(dxf.fd);
  std::string obj_value = obj_name;
  if (obj_name == kStandardStream) {
    if (Failure refused = batch_standard_output_check(dxf)) return refused;
    fs_hand_descriptor(STDOUT_FILENO);
    obj_value = fs_descriptor_path(STDOUT_FILENO);
  } else {
    fs_hand_name(obj_name);
  }
  names.input.lines = {{fs_descriptor_path(dxf.fd), dxf_name}, {obj_value, obj_name}};
  names.input.closing_key = true;
  return {};
}

}  // namespace facetor
