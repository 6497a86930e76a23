// The screen, frame and window routines with arbitrary arguments, in any order: the only thing
// that may come out is a run-time error, interrupts are enabled after every call, the window
// stack ignores an eleventh window, and each window closes again with its own rectangle.
//
// Input: records of an operation byte and as many argument bytes as the routine needs; each
// argument is mostly a small number (screen sizes), now and then any 16-bit value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qx/pc.h"
#include "qx/routines/menus.h"
#include "qx/routines/screen.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"

namespace {

using qx::Int;
using qx::Text;

[[noreturn]] void fail(const char* what, long a = 0) {
  std::fprintf(stderr, "%s (%ld)\n", what, a);
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // 0..255 read as -5..89 mostly; 250..255 take a whole 16-bit value from the next bytes.
  Int arg() {
    std::uint8_t b = byte();
    if (b >= 250) return Int(std::uint16_t(byte() | byte() << 8));
    return Int(b % 95 - 5);
  }
  Text text() { return Text(std::size_t(byte()) * (byte() % 4 == 0 ? 64 : 1), char(byte())); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Rect {
  Int top, left, bottom, right;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  qx::pc::Settings settings;
  settings.adapter = in.byte() % 2 ? qx::pc::Adapter::Monochrome : qx::pc::Adapter::Colour;
  settings.companion = true;
  settings.companion_bytes = std::uint16_t(in.byte() * 64);
  qx::pc::reset(settings);
  Int off = -1;
  qx::SET_VIDEO(off);
  std::vector<Rect> open;  // the windows opened and not closed yet, innermost last
  bool known = true;       // false once a busy box has put windows of its own on the stack

  while (in.more()) {
    const std::uint8_t op = in.byte() % 14;
    try {
      switch (op) {
        case 0: {
          Int page = in.arg() % 5, count = in.arg(), row = in.arg(), column = in.arg(),
              attribute = in.arg();
          qx::ATTR_FILL(page, count, row, column, attribute);
          break;
        }
        case 1: {
          Int page = in.arg() % 5, row = in.arg(), column = in.arg(), attribute = in.arg();
          Text text = in.text();
          qx::PRINT_AT(page, text, row, column, attribute);
          break;
        }
        case 2: {
          Int page = in.arg() % 5, row = in.arg(), column = in.arg(), attribute = in.arg(),
              count = in.arg();
          qx::SET_ATTR(page, row, column, attribute, count);
          break;
        }
        case 3: {
          Int page = in.arg() % 5, top = in.arg(), left = in.arg(), width = in.arg(),
              height = in.arg(), direction = in.arg(), distance = in.arg(), ch = in.arg(),
              attribute = in.arg();
          qx::SCROLL_BLOCK(page, top, left, width, height, direction, distance, ch, attribute);
          break;
        }
        case 4: {
          Int rows = in.arg(), attribute = in.arg(), ch = in.arg();
          qx::CLEAR_TO_END(rows, attribute, ch);
          break;
        }
        case 5: {
          Int top = in.arg(), left = in.arg(), bottom = in.arg(), right = in.arg(),
              style = in.arg(), attribute = in.arg();
          qx::DRAW_BOX(top, left, bottom, right, style, attribute);
          break;
        }
        case 6:
          qx::SCREEN_SAVE();
          break;
        case 7:
          qx::SCREEN_RESTORE();
          break;
        case 8:
          qx::WINDOWS_INIT();
          open.clear();
          known = true;
          break;
        case 9: {
          Int attribute = in.arg(), size = in.arg(), status = -999;
          qx::WINDOWS_RESIDENT(attribute, size, status);
          open.clear();
          known = true;
          break;
        }
        case 10: {
          Int attribute = in.arg(), style = in.arg(), top = in.arg(), left = in.arg(),
              bottom = in.arg(), right = in.arg(), status = -999;
          const Rect r{top, left, bottom, right};
          qx::OPEN_WINDOW(attribute, style, top, left, bottom, right, status);
          // Past ten the window is ignored; one that could not be saved still takes its depth.
          if (known && open.size() < 10) {
            open.push_back(r);
            if (status == -999) fail("no status from an open window");
          } else if (known && status != -999) {
            fail("a status from an eleventh window");
          }
          break;
        }
        case 11: {
          Int attribute = 0, style = 0, top = -1, left = -1, bottom = -1, right = -1, status = -999;
          qx::CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);
          if (status == -999) fail("no status from a closed window");
          if (known && !open.empty()) {
            const Rect r = open.back();
            open.pop_back();
            if (top != r.top || left != r.left || bottom != r.bottom || right != r.right)
              fail("closed another rectangle", top);
          }
          break;
        }
        case 12: {
          Int attribute = in.arg(), segment = in.arg(), operation = in.arg(), page = in.arg(),
              top = in.arg(), left = in.arg(), bottom = in.arg(), right = in.arg(), slot = in.arg(),
              capacity = in.arg(), status = 0;
          qx::WINDOW_STORE_DIRECT(attribute, segment, operation, page, top, left, bottom, right,
                                  slot, capacity, status);
          break;
        }
        default: {
          Int code = in.arg(), attribute = in.arg();
          qx::BUSY_BOX(code, attribute);
          known = false;
          break;
        }
      }
    } catch (const qx::RuntimeError&) {
    }
    if (!qx::pc::interrupts_enabled()) fail("interrupts left disabled", op);
  }
  return 0;
}
