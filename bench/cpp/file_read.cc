// Whole-file reads: the file functions against a plain read into a zero-filled string.
//
//   bench_file_read FILE [repeats]
//
// Prints the best time of each over the repeats: a std::string resized to the file's
// size (which zero-fills it) then read sequentially; read_file_bytes (no zero-fill,
// parts on the pool); read_file_text (the same plus the UTF-8 check); the UTF-8 check
// alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/file_io.hpp"

namespace {

std::string read_zero_filled(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  ::fstat(fd, &st);
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(filled);
  return out;
}

template <class F>
double best_of(int repeats, F&& fn) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [repeats]\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  std::size_t size = 0;
  const double plain = best_of(repeats, [&] { size = read_zero_filled(path).size(); });
  const double bytes = best_of(repeats, [&] { vormid::io::read_file_bytes(path); });
  const double text = best_of(repeats, [&] { vormid::io::read_file_text(path); });
  const auto kept = vormid::io::read_file_bytes(path);
  const double utf8 = best_of(repeats, [&] { vormid::io::is_valid_utf8(kept.view()); });
  std::printf("%zu bytes\n", size);
  std::printf("zero-filled string, sequential read  %8.3f s\n", plain);
  std::printf("read_file_bytes                      %8.3f s\n", bytes);
  std::printf("read_file_text                       %8.3f s\n", text);
  std::printf("is_valid_utf8                        %8.3f s\n", utf8);
  return 0;
}
