// Calling a routine of the library by its export number. Every argument is passed by
// reference; the kinds are checked against the export table at the call.
#pragma once

#include <array>
#include <span>
#include <type_traits>

#include "qx/values.h"

namespace qx {

enum class Kind : std::uint8_t {
  Text,
  Int,
  Long,
  Single,
  TextArray,
  IntArray,
  LongArray,
  SingleArray,
};

const char* kind_name(Kind kind);

template <class T>
struct KindOf;
template <> struct KindOf<Text> { static constexpr Kind value = Kind::Text; };
template <> struct KindOf<Int> { static constexpr Kind value = Kind::Int; };
template <> struct KindOf<Long> { static constexpr Kind value = Kind::Long; };
template <> struct KindOf<Single> { static constexpr Kind value = Kind::Single; };
template <> struct KindOf<Array<Text>> { static constexpr Kind value = Kind::TextArray; };
template <> struct KindOf<Array<Int>> { static constexpr Kind value = Kind::IntArray; };
template <> struct KindOf<Array<Long>> { static constexpr Kind value = Kind::LongArray; };
template <> struct KindOf<Array<Single>> { static constexpr Kind value = Kind::SingleArray; };

// One argument as it crosses the call: its kind and the caller's variable.
struct Arg {
  Kind kind;
  void* ref;
};

template <class T>
Arg make_arg(T& value) {
  static_assert(sizeof(KindOf<std::remove_cv_t<T>>) > 0);
  static_assert(!std::is_const_v<T>, "arguments are passed by reference and may be written");
  return Arg{KindOf<T>::value, &value};
}

// Runs export `number` with the arguments; run-time error 5 when the number is not in the
// table or the arguments do not match its list in count and kinds.
void call_args(int number, std::span<const Arg> args);

template <class... A>
void call(int number, A&... args) {
  const std::array<Arg, sizeof...(A)> list{make_arg(args)...};
  call_args(number, std::span<const Arg>(list.data(), list.size()));
}

// What the export table says of a number: its name (every number 0..90 has one), whether the
// routine is built, and its argument kinds when it is.
struct ExportInfo {
  int number;
  const char* name;
  bool built;
  std::span<const Kind> kinds;
};
inline constexpr int kExportCount = 91;
ExportInfo export_info(int number);

}  // namespace qx
