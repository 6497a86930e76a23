// The value types every exported routine works with: texts of CP437 bytes, 16-bit integers,
// 32-bit longs, IEEE singles, and one-dimensional arrays that carry their own bounds.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {

using Text = std::string;  // 0 to 32,767 bytes of code page 437
using Int = std::int16_t;
using Long = std::int32_t;
using Single = float;
using Flag = Int;  // 0 is false; routines that set a flag set -1

constexpr std::size_t kMaxTextLength = 32767;

// A run-time error of the language: the routine stops and the number reaches the program's
// error handler.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int number);
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int number_;
  std::string message_;
};

// Run-time error numbers the library raises.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kCommBufferOverflow = 69;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

// The condition a run-time error number stands for ("" for a number the library never raises).
const char* runtime_error_text(int number);

// A one-dimensional array dimensioned by the caller as (lower TO upper). Every index outside the
// bounds is run-time error 9, as in the language the package is written in.
template <class T>
class Array {
 public:
  Array() = default;
  Array(long lower, long upper) { redim(lower, upper); }

  // Dimensions the array anew; the elements start as default values. Bounds lie within the
  // 32-bit range of the language's subscripts, upper at least lower - 1 (no elements); an
  // array too large for memory is run-time error 7.
  void redim(long lower, long upper) {
    if (lower < INT32_MIN || upper > INT32_MAX || upper < lower - 1)
      throw RuntimeError(err::kSubscriptOutOfRange);
    try {
      items_.assign(static_cast<std::size_t>(upper - lower + 1), T{});
    } catch (const std::bad_alloc&) {
      throw RuntimeError(err::kOutOfMemory);
    } catch (const std::length_error&) {
      throw RuntimeError(err::kOutOfMemory);
    }
    lower_ = lower;
  }

  long lower() const { return lower_; }
  long upper() const { return lower_ + static_cast<long>(items_.size()) - 1; }
  std::size_t size() const { return items_.size(); }
  bool contains(long index) const { return index >= lower() && index <= upper(); }

  T& operator[](long index) { return items_[slot(index)]; }
  const T& operator[](long index) const { return items_[slot(index)]; }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  bool operator==(const Array&) const = default;

 private:
  std::size_t slot(long index) const {
    if (!contains(index)) throw RuntimeError(err::kSubscriptOutOfRange);
    return static_cast<std::size_t>(index - lower_);
  }

  long lower_ = 1;
  std::vector<T> items_;
};

}  // namespace qx
