// How a module puts its routines into the export table: QX_EXPORT(22, PRINT_AT) next to the
// routine's definition. The argument kinds come from the routine's own parameter list, so the
// table cannot disagree with the code; the name must be the one the table gives the number.
#pragma once

#include <span>
#include <utility>

#include "qx/call.h"

namespace qx::frame {

using Invoker = void (*)(std::span<const Arg>);

struct Registrar {
  Registrar(int number, const char* name, std::span<const Kind> kinds, Invoker invoker);
};

// The routine behind a number of the table, or null when it is not built.
Invoker export_invoker(int number);

template <class F>
struct Signature;

template <class... P>
struct Signature<void (*)(P&...)> {
  static constexpr std::array<Kind, sizeof...(P)> kinds{KindOf<P>::value...};

  template <auto F>
  static void invoke(std::span<const Arg> args) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      F(*static_cast<P*>(args[I].ref)...);
    }(std::index_sequence_for<P...>{});
  }
};

template <auto F>
inline constexpr auto kKindsOf = Signature<decltype(F)>::kinds;

}  // namespace qx::frame

#define QX_EXPORT_CAT2(a, b) a##b
#define QX_EXPORT_CAT(a, b) QX_EXPORT_CAT2(a, b)

// Puts `routine` into the export table under `number`.
#define QX_EXPORT(number, routine)                                                         \
  static const ::qx::frame::Registrar QX_EXPORT_CAT(qx_export_, __LINE__){                \
      number, #routine, ::qx::frame::kKindsOf<&routine>,                                   \
      &::qx::frame::Signature<decltype(&routine)>::template invoke<&routine>}

// Puts `routine` into the table under `number` with the table's name `name` for that number
// (for the numbers that reach the same routine as another number).
#define QX_EXPORT_AS(number, name, routine)                                                \
  static const ::qx::frame::Registrar QX_EXPORT_CAT(qx_export_, __LINE__){                \
      number, #name, ::qx::frame::kKindsOf<&routine>,                                      \
      &::qx::frame::Signature<decltype(&routine)>::template invoke<&routine>}
