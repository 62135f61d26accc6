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
#include <optional>
#include <utility>
#include <vector>

#include <arrow/buffer.h>
#include <arrow/memory_pool.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/util/arrow_status.hpp"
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

FileDescriptor open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) throw_errno();
    check_interrupt_now();
  }
}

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
// pipe or a terminal can do.
std::size_t read_fully(int fd, char* out, std::size_t want, std::optional<std::size_t> offset) {
  std::size_t got = 0;
  while (got < want) {
    check_interrupt();
    const ssize_t n = offset ? ::pread(fd, out + got, want - got, static_cast<off_t>(*offset + got))
                             : ::read(fd, out + got, want - got);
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
  const FileDescriptor file = open_file(path, O_RDONLY);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) throw_errno();
  if (S_ISDIR(st.st_mode)) throw GFError::io_os(EISDIR);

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
    const std::size_t n = read_fully(file.get(), out + filled, room, std::nullopt);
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
};

// `path` itself unless it is a symbolic link; else the end of its chain of links, each
// relative link read from its own folder (the system resolves that folder, and any
// ".." after it, as an open would). The end may be missing: a dangling link leads to
// the name the new file gets.
LinkEnd follow_links(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return {std::move(path)};
      throw_errno();
    }
    if (!S_ISLNK(st.st_mode)) return {std::move(path)};
    if (on_proc(path.parent_path())) return {std::move(path), true};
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
void write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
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

// Makes a rename in `folder` durable. A folder that cannot be opened for reading (one
// that only lets files in) or a file system that cannot sync folders (EINVAL) is left
// as the rename left it: there is nothing more to do there.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const FileDescriptor dir(fd);
  if (::fsync(dir.get()) != 0 && errno != EINVAL) throw_errno();
}

}  // namespace

WriteTarget WriteTarget::of(const std::filesystem::path& path) {
  WriteTarget target;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw GFError::io_os(EISDIR);
    if (S_ISSOCK(st.st_mode)) throw GFError::io_os(ENXIO);
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
      throw GFError::io_os(EOPNOTSUPP);
    }
    LinkEnd end = follow_links(path);
    if (end.open_file) {
      target.kind_ = Kind::kInPlace;
      target.path_ = path;
      target.descriptor_ = own_writable_descriptor(end.path);
      target.append_ = S_ISREG(st.st_mode);
    } else if (S_ISREG(st.st_mode)) {
      target.path_ = std::move(end.path);
      target.mode_ = st.st_mode & 0777;
      target.keep_mode_ = true;
    } else {
      target.kind_ = Kind::kInPlace;
      target.path_ = path;
    }
    target.known_ = true;
    target.dev_ = st.st_dev;
    target.ino_ = st.st_ino;
    return target;
  }
  if (errno != ENOENT) throw_errno();
  // Missing, or a link (or chain of links) to a missing name.
  LinkEnd end = follow_links(path);
  if (end.open_file) throw GFError::io_os(ENOENT);  // a link of /proc to nothing
  target.path_ = std::move(end.path);
  target.missing_name_ = target.path_.filename().string();
  const std::filesystem::path folder = target.path_.parent_path();
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
    target.known_ = true;
    target.dev_ = st.st_dev;
    target.ino_ = st.st_ino;
  }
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
      file_ = open_file(target_.path(), O_WRONLY | O_NOCTTY | (target_.append_ ? O_APPEND : 0));
    }
    // Opened after the look-up: a file swapped in between (a regular file for a
    // FIFO) would be overwritten in place. Refused; a new try looks again.
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) throw_errno();
    if (st.st_dev != target_.dev_ || st.st_ino != target_.ino_) throw GFError::io_os(EAGAIN);
    return;
  }
  const std::filesystem::path folder = target_.path().parent_path();
  const std::string stem = target_.path().filename().string();
  // A random name, created exclusively: no other writer's temporary file is reused.
  // open() applies the umask to a new file's 0666; a replaced file's bits are set as
  // they were, whatever the umask.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t nonce = 0;
    if (::getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
      nonce = static_cast<std::uint64_t>(::getpid()) * 1000003u + attempt;
    }
    temp_ = folder / fmt::format(".{}.{:016x}.tmp", stem, nonce);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target_.mode_);
    if (fd >= 0) {
      file_ = FileDescriptor(fd);
      if (target_.keep_mode_) ::fchmod(fd, target_.mode_);
      return;
    }
    if (errno == EINTR) check_interrupt_now();
    else if (errno != EEXIST) throw_errno();
  }
  throw GFError::io_os(EEXIST);
}

OutputFile::~OutputFile() {
  file_ = FileDescriptor();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::write(std::string_view bytes) { write_all(file_.get(), bytes); }

void OutputFile::commit() {
  if (target_.kind() == WriteTarget::Kind::kInPlace) {
    if (::close(file_.release()) != 0) throw_errno();
    committed_ = true;
    return;
  }
  // Data on disk before the name points at it: a crash leaves the old file or the new.
  if (::fsync(file_.get()) != 0) throw_errno();
  if (::close(file_.release()) != 0) throw_errno();
  if (::rename(temp_.c_str(), target_.path().c_str()) != 0) throw_errno();
  committed_ = true;
  sync_folder(target_.path().parent_path());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace vormid::io
