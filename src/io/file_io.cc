#include "io/file_io.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <arrow/buffer.h>
#include <arrow/memory_pool.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/blocking_call.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/run_each.hpp"

namespace vormid::io {
namespace {

[[noreturn]] void throw_errno() { throw GFError::io_os(errno); }

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

FileDescriptor open_file(const std::filesystem::path& path, int flags, mode_t mode,
                         bool may_wait) {
  for (;;) {
    const auto open = [&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); };
    const int fd = may_wait ? blocking_call(open) : open();
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) throw_errno();
    check_interrupt_now();
  }
}

bool may_wait_on_peer(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

FileBytes FileBytes::copy_of(std::string_view bytes) {
  std::shared_ptr<arrow::ResizableBuffer> buffer =
      unwrap_arrow(arrow::AllocateResizableBuffer(static_cast<std::int64_t>(bytes.size())));
  std::copy(bytes.begin(), bytes.end(), buffer->mutable_data());
  return FileBytes(std::move(buffer));
}

const char* FileBytes::data() const {
  return buffer_ ? reinterpret_cast<const char*>(buffer_->data()) : "";
}

std::size_t FileBytes::size() const {
  return buffer_ ? static_cast<std::size_t>(buffer_->size()) : 0;
}

namespace {

// Files from this size on are read in parts of kReadPart bytes on the pool: the pages
// of the new buffer are faulted in, and the bytes copied, by several threads at once.
constexpr std::size_t kParallelReadFrom = std::size_t{32} << 20;
constexpr std::size_t kReadPart = std::size_t{8} << 20;

// Reads up to `want` bytes, stopping early only at the end of the input: at `offset`
// when one is given (regular files), else from the current position, which is all a
// pipe or a terminal can do. With `may_wait` (a FIFO or a device), each read runs with
// the host's lock let go.
std::size_t read_fully(int fd, char* out, std::size_t want, std::optional<std::size_t> offset,
                       bool may_wait = false) {
  std::size_t got = 0;
  while (got < want) {
    check_interrupt();
    const auto read = [&] {
      return offset ? ::pread(fd, out + got, want - got, static_cast<off_t>(*offset + got))
                    : ::read(fd, out + got, want - got);
    };
    const ssize_t n = may_wait ? blocking_call(read) : read();
    if (n < 0) {
      if (errno != EINTR) throw_errno();
      check_interrupt_now();
      continue;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void grow(arrow::ResizableBuffer& buffer, std::size_t size) {
  check_arrow(buffer.Resize(static_cast<std::int64_t>(size), /*shrink_to_fit=*/false));
}

}  // namespace

FileBytes read_file_bytes(const std::filesystem::path& path) {
  // Opening a FIFO waits for its writer: with the lock let go, since that writer may be
  // a thread of this program. What the path names is looked at first; what was opened
  // decides how it is read.
  struct stat st {};
  const bool open_may_wait = ::stat(path.c_str(), &st) == 0 && may_wait_on_peer(st.st_mode);
  const FileDescriptor file = open_file(path, O_RDONLY, 0, open_may_wait);
  if (::fstat(file.get(), &st) != 0) throw_errno();
  if (S_ISDIR(st.st_mode)) throw GFError::io_os(EISDIR);
  const bool may_wait = may_wait_on_peer(st.st_mode);

  // The size is a hint only (files can grow or shrink while read, and /proc files
  // report 0): read to the end. One byte beyond the size lets the first read past it
  // tell a grown file from one that ended there.
  const std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::shared_ptr<arrow::ResizableBuffer> buffer = unwrap_arrow(
      arrow::AllocateResizableBuffer(static_cast<std::int64_t>(hint > 0 ? hint + 1 : 65536)));
  auto* out = reinterpret_cast<char*>(buffer->mutable_data());
  std::size_t filled = 0;
  // Only a regular file is read in parts at their offsets; anything else (a pipe, a
  // device) is read in order from where it stands.
  if (S_ISREG(st.st_mode) && hint >= kParallelReadFrom && pool::concurrency() > 1) {
    const std::size_t parts = (hint + kReadPart - 1) / kReadPart;
    std::vector<std::size_t> got(parts);
    // A read error of several parts reports the first part's, as a serial read would.
    run_each(parts, [&](std::size_t part) {
      const std::size_t at = part * kReadPart;
      got[part] = read_fully(file.get(), out + at, std::min(kReadPart, hint - at), at);
    });
    // The bytes hold up to the first part that came back short: the file was cut
    // meanwhile, and what the later parts read is not what follows.
    for (std::size_t part = 0; part < parts; ++part) {
      filled += got[part];
      if (got[part] < std::min(kReadPart, hint - part * kReadPart)) break;
    }
    // The parts leave the file position where it was: move it past them.
    if (::lseek(file.get(), static_cast<off_t>(filled), SEEK_SET) < 0) throw_errno();
  }
  // A small file whole, and whatever lies beyond the bytes read so far, at most a part
  // a call: an endless input (/dev/zero, a pipe that never closes) is checked for
  // Ctrl-C between parts while the buffer grows.
  for (;;) {
    if (filled == static_cast<std::size_t>(buffer->capacity())) {
      grow(*buffer, 2 * filled);
      out = reinterpret_cast<char*>(buffer->mutable_data());
    }
    const std::size_t room =
        std::min(kReadPart, static_cast<std::size_t>(buffer->capacity()) - filled);
    const std::size_t n = read_fully(file.get(), out + filled, room, std::nullopt, may_wait);
    filled += n;
    if (n < room) break;
  }
  grow(*buffer, filled);
  return FileBytes(std::move(buffer));
}

namespace {

bool valid_utf8_run(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      __builtin_memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;        // no overlongs
      else if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;        // no overlongs
      else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

constexpr std::size_t kParallelUtf8From = std::size_t{16} << 20;

}  // namespace

bool is_valid_utf8(std::string_view s) {
  if (s.size() < kParallelUtf8From || pool::concurrency() < 2) return valid_utf8_run(s);
  // Parts that start at a byte that is not a continuation byte (at most three steps
  // on): no valid sequence crosses a part's edge, so the text is valid exactly when
  // every part is. Four continuation bytes in a row are invalid anywhere, and a part
  // that starts with one reports it.
  const std::size_t count = 4 * pool::concurrency();
  std::vector<std::size_t> edge(count + 1, s.size());
  edge[0] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    std::size_t at = std::max(edge[k - 1], k * (s.size() / count));
    for (int step = 0; step < 3 && at < s.size() &&
                       (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
         ++step) {
      ++at;
    }
    edge[k] = at;
  }
  std::atomic<bool> valid{true};
  pool::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi && valid.load(std::memory_order_relaxed); ++k) {
      if (!valid_utf8_run(s.substr(edge[k], edge[k + 1] - edge[k]))) valid = false;
    }
  });
  return valid.load();
}

FileBytes read_file_text(const std::filesystem::path& path) {
  FileBytes bytes = read_file_bytes(path);
  if (!is_valid_utf8(bytes.view())) throw GFError::io_other("stream did not contain valid UTF-8");
  return bytes;
}

namespace {

// Links followed before a chain counts as endless (the kernel's own limit).
constexpr int kMaxLinks = 40;

// True when `folder` lies on /proc, whose links name open files and processes' own
// folders rather than paths.
bool on_proc(const std::filesystem::path& folder) {
  struct statfs fs {};
  return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where a write through `path` leads.
struct LinkEnd {
  std::filesystem::path path;
  // `path` is a link of /proc (/dev/stdout leads to /proc/self/fd/1): it names an open
  // file, and its text ("pipe:[123]", "/x (deleted)") need not be a path to it. Only
  // the system follows it.
  bool open_file = false;
  // What `path` names, looked at by the walk itself (never a link unless open_file);
  // nothing when it is missing.
  std::optional<struct stat> st;
};

// `path` itself unless it is a symbolic link; else the end of its chain of links, each
// relative link read from its own folder (the system resolves that folder, and any
// ".." after it, as an open would). The end may be missing: a dangling link leads to
// the name the new file gets. The end is classified from the same lstat that found it
// is no link: looking again through the path could meet a link changed meanwhile.
LinkEnd follow_links(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return {std::move(path), false, std::nullopt};
      throw_errno();
    }
    if (!S_ISLNK(st.st_mode)) return {std::move(path), false, st};
    if (on_proc(path.parent_path())) {
      // The file the open descriptor holds, as the system reaches it.
      if (::stat(path.c_str(), &st) != 0) throw_errno();
      return {std::move(path), true, st};
    }
    if (hops == kMaxLinks) throw GFError::io_os(ELOOP);
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) throw_errno();
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(2 * link.size());  // the link grew since lstat
    }
    std::filesystem::path next(link);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

// N when `link` is /proc/self/fd/N (by any name of that folder) and this process holds
// descriptor N open for writing; else -1. Writing through a duplicate of it is exactly
// printing to it: the bytes go where the descriptor's offset stands, and move it.
int own_writable_descriptor(const std::filesystem::path& link) {
  struct stat folder {}, own {};
  if (::stat(link.parent_path().c_str(), &folder) != 0 || ::stat("/proc/self/fd", &own) != 0 ||
      folder.st_dev != own.st_dev || folder.st_ino != own.st_ino) {
    return -1;
  }
  const std::string name = link.filename().string();
  int fd = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
  if (ec != std::errc() || end != name.data() + name.size() || fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
}

// Writes all of `bytes` to `fd`. A write that a signal cuts short, with EINTR or with
// fewer bytes than asked, runs the signal check before the rest is written: the handler
// has run, and the next write to a reader that stopped reading would block for ever.
// With `may_wait` (a FIFO or a device), each write runs with the host's lock let go.
void write_all(int fd, std::string_view bytes, bool may_wait) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto write = [&] { return ::write(fd, p, left); };
    const ssize_t n = may_wait ? blocking_call(write) : write();
    if (n < 0) {
      if (errno != EINTR) throw_errno();
      check_interrupt_now();
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    if (left > 0) check_interrupt_now();
  }
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes a rename in `folder` durable. A folder that cannot be opened for reading (one
// that only lets files in) or a file system that cannot sync folders (EINVAL) is left
// as the rename left it: there is nothing more to do there.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const FileDescriptor dir(fd);
  if (::fsync(dir.get()) != 0 && errno != EINVAL) throw_errno();
}

// A temporary name in `folder`: short and of one length whatever the target's name, so
// it fits wherever the target does, and random, so no other writer's file is reused.
std::filesystem::path temporary_name(const std::filesystem::path& folder, int attempt) {
  std::uint64_t nonce = 0;
  if (::getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
    nonce = static_cast<std::uint64_t>(::getpid()) * 1000003u + static_cast<std::uint64_t>(attempt);
  }
  return folder / fmt::format(".vormid-{:016x}.tmp", nonce);
}

}  // namespace

WriteTarget WriteTarget::of(const std::filesystem::path& path) {
  WriteTarget target;
  LinkEnd end = follow_links(path);
  if (!end.st) {
    // Missing, or a link (or chain of links) to a missing name.
    target.path_ = std::move(end.path);
    target.missing_name_ = target.path_.filename().string();
    const std::filesystem::path folder = target.path_.parent_path();
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
      target.known_ = true;
      target.dev_ = st.st_dev;
      target.ino_ = st.st_ino;
    }
    return target;
  }
  const struct stat& st = *end.st;
  if (S_ISDIR(st.st_mode)) throw GFError::io_os(EISDIR);
  if (S_ISSOCK(st.st_mode)) throw GFError::io_os(ENXIO);
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    throw GFError::io_os(EOPNOTSUPP);
  }
  if (end.open_file) {
    target.kind_ = Kind::kInPlace;
    target.path_ = path;
    target.descriptor_ = own_writable_descriptor(end.path);
    target.append_ = S_ISREG(st.st_mode);
    target.may_wait_ = may_wait_on_peer(st.st_mode);
  } else if (S_ISREG(st.st_mode)) {
    // A rename needs only the folder's permission: without this check a read-only file
    // would be replaced where open() for writing is refused. A file that vanished
    // since the walk is simply created.
    if (::faccessat(AT_FDCWD, end.path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
      throw_errno();
    }
    target.path_ = std::move(end.path);
    target.mode_ = st.st_mode & 0777;
    target.keep_mode_ = true;
    target.uid_ = st.st_uid;
    target.gid_ = st.st_gid;
  } else {
    target.kind_ = Kind::kInPlace;
    target.path_ = path;
    target.may_wait_ = true;
  }
  target.known_ = true;
  target.dev_ = st.st_dev;
  target.ino_ = st.st_ino;
  return target;
}

bool WriteTarget::same_file(const WriteTarget& other) const {
  return known_ && other.known_ && dev_ == other.dev_ && ino_ == other.ino_ &&
         missing_name_ == other.missing_name_;
}

OutputFile::OutputFile(const WriteTarget& target) : target_(target) {
  if (target_.kind() == WriteTarget::Kind::kInPlace) {
    if (target_.descriptor_ >= 0) {
      const int fd = ::fcntl(target_.descriptor_, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) throw_errno();
      file_ = FileDescriptor(fd);
    } else {
      file_ = open_file(target_.path(), O_WRONLY | O_NOCTTY | (target_.append_ ? O_APPEND : 0), 0,
                        target_.may_wait_);
    }
    // Opened after the look-up: a file swapped in between (a regular file for a
    // FIFO) would be overwritten in place. Refused; a new try looks again.
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) throw_errno();
    if (st.st_dev != target_.dev_ || st.st_ino != target_.ino_) throw GFError::io_os(EAGAIN);
    // A duplicate of this process's output may be a pipe whatever its path said.
    target_.may_wait_ = may_wait_on_peer(st.st_mode);
    return;
  }
  const std::filesystem::path folder = target_.path().parent_path();
  // Created exclusively. open() applies the umask to a new file's 0666; a replaced
  // file's bits are set as they were, whatever the umask, after its owner and group
  // (a change of owner clears set-id bits, and those are not kept anyway).
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = temporary_name(folder, attempt);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target_.mode_);
    if (fd >= 0) {
      file_ = FileDescriptor(fd);
      if (target_.keep_mode_) {
        // Only root may give a file away, and only a member may give it a group: what
        // the process may not set stays as created (EPERM; EINVAL for ids outside a
        // user namespace's map). Any other failure is the file system's, and reported.
        if (::fchown(fd, target_.uid_, target_.gid_) != 0) {
          if (errno != EPERM && errno != EINVAL) throw_errno();
          if (::fchown(fd, static_cast<uid_t>(-1), target_.gid_) != 0 && errno != EPERM &&
              errno != EINVAL) {
            throw_errno();
          }
        }
        if (::fchmod(fd, target_.mode_) != 0) throw_errno();
      }
      return;
    }
    if (errno == EINTR) check_interrupt_now();
    else if (errno != EEXIST) throw_errno();
  }
  temp_.clear();
  throw GFError::io_os(EEXIST);
}

OutputFile::~OutputFile() {
  file_ = FileDescriptor();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::write(std::string_view bytes) {
  write_all(file_.get(), bytes, target_.kind() == WriteTarget::Kind::kInPlace && target_.may_wait_);
}

void OutputFile::finish() {
  if (finished_) return;
  // Data on disk before a name points at it: a crash leaves the old file or the new.
  if (target_.kind() == WriteTarget::Kind::kReplace && ::fsync(file_.get()) != 0) throw_errno();
  if (::close(file_.release()) != 0) throw_errno();
  finished_ = true;
}

void OutputFile::check_target() const {
  struct stat st {};
  if (::lstat(target_.path().c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw_errno();
  }
  // Put there since the target was looked at (a FIFO, a device, a link, a folder): a
  // rename would replace it, and not as what it now is would be written.
  if (!S_ISREG(st.st_mode)) throw GFError::io_os(EAGAIN);
}

void OutputFile::commit() {
  OutputFile* self = this;
  commit_together({&self, 1});
}

namespace {

// How a rename of commit_together moved the new file in, and so how to undo it.
enum class Moved {
  kSwapped,      // the old target now sits under the temporary name: swap back
  kCreated,      // there was no target: move the new file back out
  kOverwritten,  // the old target is gone (a file system that cannot swap names)
};

// Moves `temp` over `target`; with `undoable`, so that it can be undone.
Moved move_into_place(const char* temp, const char* target, bool undoable) {
  if (undoable) {
    // A target that appears or goes between the tries is tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) return Moved::kSwapped;
      if (errno == EINVAL) break;  // a file system that cannot swap names
      if (errno != ENOENT) throw_errno();
      if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return Moved::kCreated;
      if (errno == EINVAL) break;
      if (errno != EEXIST) throw_errno();
    }
  }
  if (::rename(temp, target) != 0) throw_errno();
  return Moved::kOverwritten;
}

}  // namespace

void commit_together(std::span<OutputFile* const> files) {
  for (OutputFile* f : files) f->finish();
  std::vector<OutputFile*> replaced;
  for (OutputFile* f : files) {
    if (f->target_.kind() == WriteTarget::Kind::kReplace) {
      f->check_target();
      replaced.push_back(f);
    } else {
      f->committed_ = true;
    }
  }
  // Every rename but the last is made so that it can be undone: a later failure puts
  // the earlier targets back. The last has nothing after it to fail.
  std::vector<std::pair<OutputFile*, Moved>> done;
  try {
    for (std::size_t i = 0; i < replaced.size(); ++i) {
      OutputFile& f = *replaced[i];
      const Moved moved =
          move_into_place(f.temp_.c_str(), f.target_.path().c_str(), i + 1 < replaced.size());
      // Under the temporary name now: the old file (swapped) or nothing.
      f.committed_ = moved != Moved::kSwapped;
      done.emplace_back(&f, moved);
    }
  } catch (...) {
    // Undone in reverse; the new files, back under their temporary names, go with
    // their OutputFiles. Best effort: the failure being reported is the one that
    // matters, and an overwritten target cannot be brought back.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      OutputFile& f = *it->first;
      const char* temp = f.temp_.c_str();
      const char* target = f.target_.path().c_str();
      if (it->second == Moved::kSwapped) {
        // Should the swap back fail, the old file stays under the temporary name
        // rather than be removed with it.
        f.committed_ = ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0;
      } else if (it->second == Moved::kCreated && ::rename(target, temp) == 0) {
        f.committed_ = false;
      }
    }
    throw;
  }
  // Every target holds its new file: the old ones swapped out go now.
  for (const auto& [f, moved] : done) {
    if (moved == Moved::kSwapped) {
      ::unlink(f->temp_.c_str());
      f->committed_ = true;
    }
  }
  std::vector<std::filesystem::path> folders;
  for (OutputFile* f : replaced) {
    std::filesystem::path folder = folder_of(f->target_.path());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  for (const auto& folder : folders) sync_folder(folder);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace vormid::io
