// An allocation that cannot succeed, with a text that says what did not fit.
//
// A plain std::bad_alloc says nothing; the Python boundary raises it as the bare
// MemoryError of a real exhaustion. Where the system knows more (a size computed from
// an argument that no memory could hold, or the Arrow library reporting that its
// allocator ran dry), it throws AllocationFailure instead: still a std::bad_alloc, so
// whatever treats an allocation failure as one (the editable graph's broken locks,
// `catch (const std::bad_alloc&)`) goes on doing so, while the boundary raises
// MemoryError with the text. Nothing here depends on the rest of the system.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vormid {

class AllocationFailure : public std::bad_alloc {
 public:
  explicit AllocationFailure(const std::string& text) : text_(text) {}
  // The user-visible text (what the Python MemoryError carries).
  const char* what() const noexcept override { return text_.what(); }

 private:
  std::runtime_error text_;  // a string whose copies never throw, as an exception's must not
};

// Throws AllocationFailure "{subject} too large: {size} cannot be held in memory", the
// one form of every refused size: `subject` names the function and the argument
// ("sample_neighbors fan_out"), `size` the amount with its unit ("18446744073709551615
// draws from one node").
[[noreturn]] void throw_too_large(std::string_view subject, std::string_view size);

// The same with `size` made of a count and what is counted: "{count} {items}".
[[noreturn]] void throw_too_large(std::string_view subject, std::size_t count,
                                  std::string_view items);

// Throws AllocationFailure "{what} allocation failed: out of memory", the one form of
// an allocator that ran dry where the system knows whose allocation it was (`what`:
// "zstd", ".gf column buffer").
[[noreturn]] void throw_out_of_memory(std::string_view what);

// The same ending "out of memory for {bytes} bytes".
[[noreturn]] void throw_out_of_memory(std::string_view what, std::size_t bytes);

}  // namespace vormid
