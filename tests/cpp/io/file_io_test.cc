#include "io/file_io.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/util/pool.hpp"

namespace vormid::io {
namespace {

namespace fs = std::filesystem;

// `std::string_view v = read_file_bytes(p);` would dangle at once: no implicit view.
static_assert(!std::is_convertible_v<FileBytes, std::string_view>);
static_assert(std::is_constructible_v<std::string_view, const FileBytes&>);

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vormid_file_io_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

std::string error_text(auto&& call) {
  try {
    call();
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::IoError);
    return e.text();
  }
  return "<no error>";
}

TEST_F(FileIoTest, ReadErrorsCarryTheOperatingSystemText) {
  EXPECT_EQ(error_text([&] { read_file_bytes(dir_ / "missing.gf"); }),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error_text([&] { read_file_bytes(dir_); }), "Is a directory (os error 21)");
}

TEST_F(FileIoTest, TextMustBeUtf8) {
  put(dir_ / "ok.txt", "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(read_file_text(dir_ / "ok.txt"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A lone continuation byte, an overlong slash, a surrogate, a cut sequence.
  for (const std::string bad : {"a\x80", "\xC0\xAF", "\xED\xA0\x80", "ok\xE2\x82"}) {
    put(dir_ / "bad.txt", bad);
    EXPECT_EQ(error_text([&] { read_file_text(dir_ / "bad.txt"); }),
              "stream did not contain valid UTF-8");
  }
}

// Large files are read in parts on the pool, into their places; the bytes are those
// of the file, whatever the number of workers.
TEST_F(FileIoTest, LargeFilesReadWhole) {
  std::string bytes(41u << 20, '\0');
  std::mt19937_64 rng(1);
  for (char& c : bytes) c = static_cast<char>(rng());
  put(dir_ / "big.bin", bytes);
  EXPECT_TRUE(read_file_bytes(dir_ / "big.bin") == bytes);
  pool::SingleWorkerScope one;
  EXPECT_TRUE(read_file_bytes(dir_ / "big.bin") == bytes);
  put(dir_ / "empty.bin", "");
  EXPECT_EQ(read_file_bytes(dir_ / "empty.bin").size(), 0u);
}

// A pipe has no offsets: it is read in order to its end, whatever its writer's pace.
TEST_F(FileIoTest, PipesReadWhole) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{300000}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      for (std::size_t at = 0; at < size; at += 70000) {
        out.write(bytes.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(70000, size - at)));
        out.flush();
      }
    });
    const FileBytes got = read_file_bytes(fifo);
    writer.join();
    EXPECT_TRUE(got == bytes) << size;
  }
}

// Large texts are checked in parts whose edges may fall inside a sequence: the answer
// is the one-part answer, for valid text and for a fault anywhere.
TEST(Utf8, PartsAgreeWithOnePass) {
  std::string text;
  while (text.size() < (20u << 20)) text += "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC";
  std::vector<std::string> cases = {text};
  for (const std::size_t at : {std::size_t{0}, text.size() / 3, text.size() / 2, text.size() - 1}) {
    for (const char* fault : {"\x80", "\xC0", "\xFF"}) {
      std::string t = text;
      t[at] = fault[0];
      cases.push_back(std::move(t));
    }
  }
  std::string run = text;
  run.replace(text.size() / 4, 4, "\x80\x80\x80\x80");  // four continuation bytes
  cases.push_back(run);
  for (const std::string& t : cases) {
    bool one;
    {
      pool::SingleWorkerScope single;
      one = is_valid_utf8(t);
    }
    EXPECT_EQ(is_valid_utf8(t), one);
  }
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_FALSE(is_valid_utf8(run));
}

TEST_F(FileIoTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  const fs::path target = dir_ / "g.gf";
  write_file(target, "first");
  write_file(target, "second, longer");
  EXPECT_EQ(read_file_bytes(target), "second, longer");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIoTest, AFailedWriteKeepsTheOldFile) {
  const fs::path target = dir_ / "g.gf";
  put(target, "old content");
  ::chmod(target.c_str(), 0640);
  try {
    OutputFile file(target);
    file.write("half of the new");
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_file_bytes(target), "old content");
  EXPECT_EQ(entries(), 1u);

  write_file(target, "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
}

TEST_F(FileIoTest, WritingThroughASymbolicLinkReplacesTheFileItPointsTo) {
  fs::create_directories(dir_ / "real");
  put(dir_ / "real" / "g.gf", "old");
  fs::create_symlink(dir_ / "real" / "g.gf", dir_ / "link.gf");
  write_file(dir_ / "link.gf", "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.gf"));
  EXPECT_EQ(read_file_bytes(dir_ / "real" / "g.gf"), "new");
}

TEST_F(FileIoTest, AMissingFolderFailsBeforeAnythingIsWritten) {
  EXPECT_EQ(error_text([&] { write_file(dir_ / "no" / "g.gf", "x"); }),
            "No such file or directory (os error 2)");
}

// What a write to each kind of path does, decided before anything is opened: the kind,
// the path the bytes go to (links followed, dangling ones too), or the refusal.
TEST_F(FileIoTest, WriteTargetsDecideReplaceInPlaceOrRefuse) {
  using Kind = WriteTarget::Kind;
  fs::create_directories(dir_ / "sub");
  fs::create_directories(dir_ / "out");
  put(dir_ / "regular", "x");
  fs::create_symlink("sub/hop", dir_ / "chain");       // relative to the link's folder
  fs::create_symlink("../out/end", dir_ / "sub" / "hop");  // relative to sub/
  fs::create_symlink(dir_ / "regular", dir_ / "live");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir_ / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A descriptor of this process on a regular file, named through /proc.
  const FileDescriptor held = open_file(dir_ / "regular", O_WRONLY);
  const fs::path proc_link = "/proc/self/fd/" + std::to_string(held.get());

  struct Case {
    fs::path path;
    std::optional<Kind> kind;  // absent: refused with `error`
    fs::path writes;           // the path written, as the target's decision names it
    std::string error;
  };
  std::vector<Case> cases = {
      {dir_ / "new", Kind::kReplace, dir_ / "new", ""},
      {dir_ / "regular", Kind::kReplace, dir_ / "regular", ""},
      {dir_ / "live", Kind::kReplace, dir_ / "regular", ""},
      {dir_ / "chain", Kind::kReplace, dir_ / "out" / "end", ""},  // dangling
      {dir_ / "fifo", Kind::kInPlace, dir_ / "fifo", ""},
      {"/dev/null", Kind::kInPlace, "/dev/null", ""},  // looked at, never written
      {proc_link, Kind::kInPlace, proc_link, ""},
      {dir_ / "sub", std::nullopt, "", "Is a directory (os error 21)"},
      {dir_ / "sock", std::nullopt, "", "No such device or address (os error 6)"},
      {dir_ / "loop-a", std::nullopt, "", "Too many levels of symbolic links (os error 40)"},
      {dir_ / "regular" / "x", std::nullopt, "", "Not a directory (os error 20)"},
  };
  // A block device is a disk: refused. Only root may make one (a private node of the
  // first loop device, looked at, never opened).
  if (::mknod((dir_ / "block").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0) {
    cases.push_back({dir_ / "block", std::nullopt, "", "Operation not supported (os error 95)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    if (!c.kind) {
      EXPECT_EQ(error_text([&] { WriteTarget::of(c.path); }), c.error);
      continue;
    }
    const WriteTarget target = WriteTarget::of(c.path);
    EXPECT_EQ(target.kind(), *c.kind);
    EXPECT_EQ(target.path().lexically_normal(), c.writes.lexically_normal());
  }
  ::close(sock);
}

// The target is looked at when the write starts and again just before the rename: a
// FIFO put in a file's place meanwhile is neither replaced nor written as a file, and
// a link pointed elsewhere meanwhile does not move the write.
TEST_F(FileIoTest, ATargetChangedBeforeTheRenameIsRefusedOrKept) {
  put(dir_ / "g", "old");
  {
    OutputFile file(dir_ / "g");
    file.write("new");
    fs::remove(dir_ / "g");
    ASSERT_EQ(::mkfifo((dir_ / "g").c_str(), 0600), 0);
    EXPECT_EQ(error_text([&] { file.commit(); }), "Resource temporarily unavailable (os error 11)");
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "g"));
  EXPECT_EQ(entries(), 1u);

  put(dir_ / "a", "old");
  fs::create_symlink("a", dir_ / "link");
  OutputFile file(dir_ / "link");
  file.write("new");
  fs::remove(dir_ / "link");
  fs::create_symlink("g", dir_ / "link");
  file.commit();
  EXPECT_EQ(read_file_bytes(dir_ / "a"), "new");
  EXPECT_TRUE(fs::is_fifo(dir_ / "g"));
  EXPECT_EQ(entries(), 3u);
}

// Sets or clears the immutable attribute (which even root cannot rename over); false
// where the file system or the process cannot.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// Files committed together: when a later rename fails, the earlier targets get back what
// they held (an old file, or nothing), and no temporary file is left.
TEST_F(FileIoTest, FilesCommittedTogetherChangeAllOrNone) {
  for (const bool first_existed : {true, false}) {
    SCOPED_TRACE(first_existed);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (first_existed) put(dir_ / "n", "old nodes");
    put(dir_ / "e", "old edges");
    {
      OutputFile nodes(dir_ / "n");
      nodes.write("new nodes");
      OutputFile edges(dir_ / "e");
      edges.write("new edges");
      // After both targets were looked at: the second rename will fail.
      if (!set_immutable(dir_ / "e", true)) GTEST_SKIP() << "no immutable attribute here";
      OutputFile* const both[] = {&nodes, &edges};
      const std::string error = error_text([&] { commit_together(both); });
      set_immutable(dir_ / "e", false);
      EXPECT_EQ(error, "Operation not permitted (os error 1)");
    }
    EXPECT_EQ(read_file_bytes(dir_ / "e"), "old edges");
    if (first_existed) EXPECT_EQ(read_file_bytes(dir_ / "n"), "old nodes");
    EXPECT_EQ(entries(), first_existed ? 2u : 1u);
  }
  // Nothing in the way: both new, nothing else left.
  OutputFile nodes(dir_ / "n");
  nodes.write("new nodes");
  OutputFile edges(dir_ / "e");
  edges.write("new edges");
  OutputFile* const both[] = {&nodes, &edges};
  commit_together(both);
  EXPECT_EQ(read_file_bytes(dir_ / "n"), "new nodes");
  EXPECT_EQ(read_file_bytes(dir_ / "e"), "new edges");
  EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace vormid::io
