#include "kiv/store/file_repository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "com/atomic_file.h"
#include "com/write_target.h"
#include "kiv/store/contents_reader.h"
#include "kiv/store/errors.h"
#include "kiv/store/schema.h"
#include "kiv/store/store.h"

namespace kiv::store {
namespace {

std::string LockPathFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".lock";
}

// Why nothing can be written at `path`, with errno set by a failed creation
// beside it.
com::Status CannotWrite(const std::string& path) {
  if (errno != ENOENT) return Errno(path, "cannot write there");
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                 ? std::string("/")
                                                          : path.substr(0, slash);
  return com::Status::IoError(path + ": cannot create: the folder " + folder + " does not exist");
}

// The exclusive lock of the writers of one repository file, held while it
// lives.
class WriterLock {
 public:
  // Failures name the repository as the user gave it, never the lock file,
  // which is the program's business.
  static com::Status Take(const std::string& path, std::unique_ptr<WriterLock>* out) {
    com::WriteTarget target;
    COM_RETURN_IF_ERROR(com::FindWriteTarget(path, &target));
    if (target.kind == com::WriteTarget::Kind::kOther) {
      return com::Status::InvalidArgument(path + ": " + com::DescribeFileType(target.type) +
                                          ", not a file; it is left as it is");
    }
    const std::string lock_path = LockPathFor(target.path);
    for (;;) {
      const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return CannotWrite(path);
      int locked;
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (locked != 0) {
        com::Status s = Errno(path, "cannot lock it for writing");
        ::close(fd);
        return s;
      }
      // The holder before may have removed the name (and another made it
      // anew) while this one waited: the lock counts only on the file that
      // has the name now.
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        out->reset(new WriterLock(lock_path, fd));
        return com::Status::Ok();
      }
      ::close(fd);
    }
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() {
    ::unlink(lock_path_.c_str());
    ::close(fd_);
  }

 private:
  WriterLock(std::string lock_path, int fd)
      : lock_path_(std::move(lock_path)), fd_(fd), removed_on_signal_(lock_path_) {}
  std::string lock_path_;
  int fd_;
  com::RemovedOnSignal removed_on_signal_;
};

class FileRepository final : public Repository {
 public:
  FileRepository(std::string path, const RepositoryOptions& options)
      : path_(std::move(path)), options_(options) {}

  const std::string& name() const override { return path_; }

  std::string Describe() const override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return path_;
    return path_ + " (" + std::to_string(st.st_size) + " bytes, repository format " +
           std::to_string(kFormat) + ")";
  }

  com::Status Open(std::shared_ptr<const model::Model>* model) override {
    return OpenRepository(path_, options_.read, model);
  }

  com::Status Write(const model::Model& model, const WriteOptions& options) override {
    std::unique_ptr<WriterLock> lock;
    COM_RETURN_IF_ERROR(WriterLock::Take(path_, &lock));
    return WriteRepository(model, path_, options);
  }

  using Repository::Update;
  com::Status Update(const ContentsChange& change) override {
    std::unique_ptr<WriterLock> lock;
    COM_RETURN_IF_ERROR(WriterLock::Take(path_, &lock));
    std::unique_ptr<Contents> current;
    const com::Status opened = ReadTreeForUpdate(path_, &current);
    if (!opened.ok() && !opened.Is(com::code::kFileNotFound)) return opened;
    std::unique_ptr<Contents> next;
    COM_RETURN_IF_ERROR(change(current.get(), &next));
    // What the new repository does not take from the old one goes before
    // it is written.
    current.reset();
    if (!next) return com::Status::Ok();
    return WriteRepository(*next, path_, {.overwrite = true});
  }

 private:
  const std::string path_;
  const RepositoryOptions options_;
};

}  // namespace

std::unique_ptr<Repository> MakeFileRepository(const std::string& path,
                                               const RepositoryOptions& options) {
  return std::make_unique<FileRepository>(path, options);
}

}  // namespace kiv::store
