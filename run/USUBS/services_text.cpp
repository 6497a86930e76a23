// Text replacement: blanks to a fill character and a pattern's occurrences to blanks.
#include <algorithm>

#include "qx/routines/services.h"
#include "run/frame/export.h"

namespace qx {

void SPACES_TO(Text& text, Text& fill) {
  // An empty fill has no character to put in; the text stays as it is.
  if (fill == " " || fill.empty() || text.empty()) return;
  std::replace(text.begin(), text.end(), ' ', fill[0]);
}
QX_EXPORT(20, SPACES_TO);

void TO_SPACES(Text& text, Text& pattern) {
  // Blanking a pattern that starts with a blank changes nothing, so the occurrence would stay
  // for ever: such a pattern, like an empty one, leaves the text as it is.
  if (pattern.empty() || pattern[0] == ' ' || text.empty()) return;
  // Blanking one character can only make new occurrences that overlap it, so the search goes
  // on from the first place such an occurrence could start.
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(pattern, from);
    if (at == Text::npos) return;
    text[at] = ' ';
    from = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0;
  }
}
QX_EXPORT(21, TO_SPACES);

}  // namespace qx
