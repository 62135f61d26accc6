// Whole-file reads and crash-safe writes for the file formats.
//
// Reads: the whole file in one buffer of its own, filled by the read alone (never
// zeroed first); a large file is read in parts by the worker pool, each part into its
// place. An operating-system failure becomes `GFError::io_os` ("No such file or
// directory (os error 2)"), and text that must be UTF-8 but is not becomes IoError
// "stream did not contain valid UTF-8". The file is read into memory, never mapped:
// a file cut short while mapped would take the process down.
//
// Writes: every writer goes through `AtomicFile`. The bytes land in a fresh temporary
// file in the target's own folder (same file system, so the final rename is atomic);
// `commit` flushes it to disk and renames it over the target. Until then the target is
// untouched, and a writer that throws leaves no temporary file behind. New files get
// the usual 0666-minus-umask permissions; an existing target's permissions are kept.
// A target that is a symbolic link is resolved first: the file it points to is replaced.
//
// Blocking calls: an open or a read that a signal interrupts (EINTR) runs the signal
// check at once (check_interrupt_now) and is retried only when no handler asked to
// stop, so Ctrl-C ends a read of a pipe that never delivers or an open of a FIFO that
// no peer opens, with Interrupted.
//
// Threads: every function is safe to call from several threads on different paths.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <arrow/type_fwd.h>

namespace vormid::io {

// The bytes of a file read whole. A handle to an Arrow buffer: moving it is cheap, and
// readers that parse with Arrow take the buffer itself without a copy.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::shared_ptr<arrow::Buffer> buffer) : buffer_(std::move(buffer)) {}
  // A copy of `bytes` (tests and callers that hold text already).
  static FileBytes copy_of(std::string_view bytes);

  const char* data() const;
  std::size_t size() const;
  std::string_view view() const { return {data(), size()}; }
  // Explicit: a view taken from a temporary would dangle the moment the temporary goes.
  explicit operator std::string_view() const { return view(); }
  friend bool operator==(const FileBytes& a, std::string_view b) { return a.view() == b; }

  // The bytes as an Arrow buffer (shared, not copied); nullptr when empty-handed
  // (default-constructed or released).
  const std::shared_ptr<arrow::Buffer>& buffer() const { return buffer_; }
  // Lets go of the bytes (the memory is freed with the last handle); size() is 0 after.
  void release() { buffer_.reset(); }

 private:
  std::shared_ptr<arrow::Buffer> buffer_;
};

// An open file descriptor, closed when the object goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over: the caller closes it.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// open(2) of `path` with `flags` (O_CLOEXEC is added) and `mode`, retried when a signal
// interrupts it (see Blocking calls above). Throws IoError (os error) on failure.
FileDescriptor open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The whole content of `path`. Throws IoError (os error) when it cannot be opened or
// read, std::bad_alloc when it does not fit in memory.
FileBytes read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, then checks that the bytes are UTF-8. Throws IoError "stream did
// not contain valid UTF-8" when they are not.
FileBytes read_file_text(const std::filesystem::path& path);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above
// U+10FFFF). Large texts are checked in parts on the worker pool.
bool is_valid_utf8(std::string_view bytes);

class AtomicFile {
 public:
  // Creates the temporary file beside `target`. Throws IoError (os error) when the
  // folder cannot take a new file.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();  // removes the temporary file unless committed; never throws
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Open descriptor of the temporary file (for writers that take a descriptor). It
  // stays owned by this object: do not close it.
  int fd() const { return fd_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }

  // Appends all of `bytes`, retrying short writes. Throws IoError (os error).
  void write(std::string_view bytes);

  // Flushes to disk, closes, and renames over the target. Throws IoError (os error);
  // after a failure the target is unchanged and the temporary file is gone.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `bytes` as the whole new content of `path` through an AtomicFile.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vormid::io
