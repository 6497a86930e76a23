// The two wrappers of the block store for store 1, where the questionnaire loader keeps the
// text and option parts of every definition line.
#include <algorithm>

#include "qx/routines/blockstore.h"
#include "qx/routines/services.h"
#include "run/frame/export.h"

namespace qx {

namespace {
constexpr Int kStore = 1;
constexpr Int kGetBytes = 200;  // BLOCK_GET reads through a buffer of this many characters
}  // namespace

void BLOCK_GET(Int& number, Text& text, Int& status) {
  Text buffer(kGetBytes, ' ');
  Int length = 0, store = kStore;
  BLOCK_READ(length, store, number, buffer, status);
  buffer.resize(static_cast<std::size_t>(std::clamp<Int>(length, 0, kGetBytes)));
  text = std::move(buffer);
}
QX_EXPORT(16, BLOCK_GET);

void BLOCK_PUT(Int& number, Text& text, Int& status) {
  Int store = kStore;
  BLOCK_WRITE(store, number, text, status);
}
QX_EXPORT(17, BLOCK_PUT);

}  // namespace qx
