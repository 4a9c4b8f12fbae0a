#include "com/write_target.h"

#include <errno.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace com {
namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool LiesInProc(const std::string& path) {
  struct statfs fs {};
  return ::statfs(FolderOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

Status CannotLook(const std::string& path, int error) {
  return Status::IoError(path + ": cannot be written: " + std::strerror(error));
}

}  // namespace

std::string DescribeFileType(mode_t type) {
  switch (type & S_IFMT) {
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    case S_IFREG: return "a file";
    default: return "an open file of the process";
  }
}

Status FindWriteTarget(const std::string& path, WriteTarget* target) {
  *target = {};
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // Nothing there, or a file where a folder on the way should be: the
      // creation says why it cannot be made.
      if (errno != ENOENT && errno != ENOTDIR) return CannotLook(path, errno);
      target->kind = WriteTarget::Kind::kNew;
      target->path = at;
      return Status::Ok();
    }
    if (S_ISLNK(st.st_mode)) {
      if (links == kMostLinks) return CannotLook(path, ELOOP);
      if (LiesInProc(at)) {
        // A descriptor's link: the kernel knows what it leads to, its text
        // need not be a path.
        struct stat followed {};
        target->kind = WriteTarget::Kind::kOther;
        target->path = at;
        target->type = ::stat(at.c_str(), &followed) == 0 ? (followed.st_mode & S_IFMT) : 0;
        return Status::Ok();
      }
      std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
      if (n < 0) return CannotLook(path, errno);
      // A link that grew since lstat: looked at again.
      if (static_cast<std::size_t>(n) == text.size()) {
        --links;
        continue;
      }
      const std::string next(text.data(), static_cast<std::size_t>(n));
      if (next.empty()) return CannotLook(path, ENOENT);
      // Relative to the link's folder, which is the working folder when the
      // link's name has none.
      if (next.front() != '/' && at.find('/') != std::string::npos) {
        at = FolderOf(at) + "/" + next;
      } else {
        at = next;
      }
      continue;
    }
    target->path = at;
    target->type = st.st_mode & S_IFMT;
    if (S_ISREG(st.st_mode)) {
      target->kind = WriteTarget::Kind::kRegularFile;
    } else if (S_ISDIR(st.st_mode)) {
      target->kind = WriteTarget::Kind::kFolder;
    } else {
      target->kind = WriteTarget::Kind::kOther;
    }
    return Status::Ok();
  }
}

}  // namespace com
