#include "io/file_io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
    pool::parallel_for(0, parts, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t part = lo; part < hi; ++part) {
        const std::size_t at = part * kReadPart;
        got[part] = read_fully(file.get(), out + at, std::min(kReadPart, hint - at), at);
      }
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

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  // Writing through a symbolic link updates the file it points to; renaming over the
  // link itself would replace the link with a regular file.
  std::error_code ec;
  if (std::filesystem::is_symlink(target_, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, ec);
    if (!ec) target_ = std::move(resolved);
  }
  const std::filesystem::path folder = target_.parent_path();
  const std::string stem = target_.filename().string();

  // An existing target keeps its permissions; a new one gets 0666 minus the umask,
  // which open() applies for us.
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  // A random name, created exclusively: no other writer's temporary file is reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t nonce = 0;
    if (::getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
      nonce = static_cast<std::uint64_t>(::getpid()) * 1000003u + attempt;
    }
    temp_ = folder / fmt::format(".{}.{:016x}.tmp", stem, nonce);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      if (mode != 0666) ::fchmod(fd_, mode);
      return;
    }
    if (errno != EEXIST && errno != EINTR) throw_errno();
  }
  throw GFError::io_os(EEXIST);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void AtomicFile::commit() {
  // Data on disk before the name points at it: a crash leaves the old file or the new.
  if (::fsync(fd_) != 0) throw_errno();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw_errno();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno();
  committed_ = true;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace vormid::io
