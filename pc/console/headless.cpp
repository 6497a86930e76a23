// The key-script reader and the headless console that plays a script to a program.
#include "pc/console/headless.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "pc/console/cp437.h"
#include "pc/machine.h"

namespace qx::pc {

// Turns the text of a key script into a flat list of steps, then feeds those steps to a running
// machine as the program asks for keys. parse_key_script cuts each line into words with LineReader
// and appends one ScriptStep or more per key, text or command; a word it cannot read throws
// KeyScriptError with its line number. The parser knows no machine, so check_swaps compares the
// drives with one separately. HeadlessConsole pulls steps through a ScriptCursor, which unrolls
// repeats, when idle or wait_for_key finds the keyboard buffer empty.
KeyScriptError::KeyScriptError(int line, const std::string& message)
    : std::invalid_argument("key script line " + std::to_string(line) + ": " + message),
      line_(line) {}

namespace {

// Only s is lowered before the comparison, so the prefix must be given in lower case;
// equals_nocase asks the same of b.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_nocase(a, b);
}

constexpr int kMaxRepeat = 1000;

bool is_command(std::string_view word) {
  return equals_nocase(word, "wait") || equals_nocase(word, "swap") || equals_nocase(word, "word");
}

// One line cut into words; a quoted text is one word that keeps its quotes.
class LineReader {
 public:
  LineReader(std::string_view line, int number) : line_(line), number_(number) {}

  // The next word, or an empty view at the end of the line (or at a comment).
  std::string_view next() {
    while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
    // A '#' opens a comment only where a word would start; inside a word it is an ordinary
    // character. The position stays on it, so further calls keep returning the empty view.
    if (pos_ >= line_.size() || line_[pos_] == '#') return {};
    std::size_t start = pos_;
    if (line_[pos_] == '"') {
      // A backslash takes the next character with it, so \" does not close the text.
      for (++pos_; pos_ < line_.size() && line_[pos_] != '"'; ++pos_)
        if (line_[pos_] == '\\' && pos_ + 1 < line_.size()) ++pos_;
      if (pos_ >= line_.size()) throw KeyScriptError(number_, "text without its closing quote");
      ++pos_;
    }
    // The rest of the word: a key's name, or what follows a text's closing quote (a repeat).
    while (pos_ < line_.size() && !std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
    return line_.substr(start, pos_ - start);
  }

 private:
  // The words handed out are views into this line, so the script's text must outlive them.
  std::string_view line_;
  int number_;
  std::size_t pos_ = 0;
};

double parse_duration(std::string_view word, int line) {
  double value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The unit is whatever the number leaves over: "1.5s" gives 1.5 and "s", "200ms" gives 200 and
  // "ms", hence 0.2 seconds. Units are matched in lower case only.
  std::string_view unit(end, std::size_t(word.data() + word.size() - end));
  double scale = unit == "ms" ? 0.001 : unit == "s" ? 1 : unit == "m" || unit == "min" ? 60 : 0;
  // A missing or unknown unit leaves scale at 0 and is refused here. from_chars also reads "inf"
  // and "nan", and a NaN would pass both range comparisons, so isfinite has to catch it. Exactly a
  // day, such as "1440m", is still accepted.
  if (ec != std::errc() || end == word.data() || scale == 0 || !std::isfinite(value) || value < 0 ||
      value * scale > 86400)
    throw KeyScriptError(
        line, "a pause is a number with ms, s or m (up to a day), not '" + quote_bytes(word) + "'");
  return value * scale;
}

keys::KeyStroke parse_word(std::string_view word, int line) {
  unsigned key = 0, shift = 0;
  std::string_view hex_key = word.substr(0, word.find(':'));
  std::string_view hex_shift =
      hex_key.size() < word.size() ? word.substr(hex_key.size() + 1) : std::string_view("0");
  // The whole piece must be digits: "1C0D:" fails on its empty shift part, and "0x1C" fails
  // because reading stops at the x. Without a colon the shift state is 0.
  auto hex = [&](std::string_view s, unsigned& out, unsigned max) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty() && out <= max;
  };
  if (!hex(hex_key, key, 0xFFFF) || !hex(hex_shift, shift, 0xFF))
    throw KeyScriptError(
        line, "a key word is hexadecimal HHHH or HHHH:SS, not '" + quote_bytes(word) + "'");
  return keys::KeyStroke{std::uint16_t(key), std::uint8_t(shift)};
}

// A quoted text: each character as the key that types it; a character that no key types
// (any CP437 glyph outside ASCII) is composed with Alt on the keypad.
void parse_text(std::string_view word, int line, std::vector<ScriptStep>& out) {
  std::string_view body = word.substr(1, word.size() - 2);
  std::size_t pos = 0;
  while (pos < body.size()) {
    // This cannot step past the end: the reader skipped escaped pairs too, so a character follows
    // each backslash. Any escaped character stands for itself, so \n types the letter n.
    if (body[pos] == '\\') ++pos;  // \" and \\ stand for the character itself
    auto cp = decode_utf8(body, pos);
    if (!cp) throw KeyScriptError(line, "the text is not valid UTF-8");
    std::optional<keys::KeyStroke> key;
    if (*cp < 0x80) key = keys::char_key(char(*cp));
    if (!key) {
      auto byte = unicode_to_cp437(*cp);
      // Control characters that char_key has no key for are refused here rather than composed as
      // glyphs.
      if (!byte || *cp < 0x20)
        throw KeyScriptError(line, "no key types character U+" + std::to_string(*cp));
      key = keys::composed_key(*byte);
    }
    out.push_back(ScriptStep{ScriptStep::Kind::Key, *key, 0, 0, line});
  }
}

keys::KeyStroke parse_key(std::string_view word, int line) {
  unsigned modifiers = 0;
  std::string_view rest = word;
  static constexpr std::pair<std::string_view, unsigned> kPrefixes[] = {
      {"shift+", keys::kShift}, {"ctrl+", keys::kCtrl}, {"alt+", keys::kAlt}};
  // Passes repeat until one strips nothing, so prefixes may come in any order: "Ctrl+Shift+F1"
  // loses ctrl+ in the first pass and shift+ in the second.
  for (bool more = true; more;) {
    more = false;
    for (const auto& [prefix, bit] : kPrefixes) {
      // A prefix is taken only if something is left after it, so "Ctrl++" is the '+' key with
      // Ctrl.
      if (rest.size() > prefix.size() && starts_with_nocase(rest, prefix)) {
        modifiers |= bit;
        rest.remove_prefix(prefix.size());
        more = true;
      }
    }
  }
  if (auto key = keys::named_key(rest, modifiers)) return *key;
  // The second lookup, without modifiers, only chooses the message: a known key in a combination
  // that gives nothing, or a name that is not known at all.
  if (keys::named_key(rest, 0))
    throw KeyScriptError(line, "'" + quote_bytes(word) + "' gives no key word");
  throw KeyScriptError(line, "unknown key '" + quote_bytes(word) + "'");
}

// Where a quoted text word ends: just after its closing quote (the reader has found one).
std::size_t text_end(std::string_view word) {
  std::size_t i = 1;
  for (; i < word.size() && word[i] != '"'; ++i)
    if (word[i] == '\\') ++i;
  return i + 1;
}

// Cuts a repeat count "*N" off the end of a key or text word ("Down*5", "\"ab\"*2"). A key
// word that is only the '*' key, or "**3" (it, three times), stays readable.
int take_repeat(std::string_view& word, int line) {
  // Returns 0 for text that is not wholly a number, which leaves the caller to decide; a number
  // out of range throws instead. The test for leftover characters comes first, so "Down*x" gives 0
  // while "Down*0" and a count too big for an int are errors.
  auto count_of = [line](std::string_view digits) {
    int count = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (digits.empty() || end != digits.data() + digits.size()) return 0;
    if (ec != std::errc() || count < 1 || count > kMaxRepeat)
      throw KeyScriptError(line, "a repeat count is 1 to " + std::to_string(kMaxRepeat));
    return count;
  };
  if (word.front() == '"') {
    std::size_t end = text_end(word);
    if (end == word.size()) return 1;
    // For "ab"*2 the text ends at index 4, where the '*' stands, and the count is read from index
    // 5.
    int count = word[end] == '*' ? count_of(word.substr(end + 1)) : 0;
    if (count == 0) throw KeyScriptError(line, "only a repeat count *N may follow a text");
    word = word.substr(0, end);
    return count;
  }
  // The last '*' is the one that counts: "**3" splits into "*" and 3. A '*' at the very start is
  // never a repeat sign.
  std::size_t star = word.rfind('*');
  if (star == std::string_view::npos || star == 0) return 1;
  int count = count_of(word.substr(star + 1));
  if (count == 0) return 1;  // not a count: the '*' belongs to the key
  word = word.substr(0, star);
  return count;
}

}  // namespace

std::vector<ScriptStep> parse_key_script(std::string_view script) {
  std::vector<ScriptStep> steps;
  int number = 0;
  // The test on number lets an empty script through once; a newline at the end of the script adds
  // no further line.
  while (!script.empty() || number == 0) {
    ++number;
    std::size_t eol = script.find('\n');
    std::string_view line = script.substr(0, eol);
    script = eol == std::string_view::npos ? std::string_view() : script.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineReader reader(line, number);
    for (std::string_view word = reader.next(); !word.empty(); word = reader.next()) {
      // Takes the next word of the same line, so a command and its argument cannot be split over
      // two lines.
      auto argument = [&](const char* what) {
        std::string_view a = reader.next();
        if (a.empty()) throw KeyScriptError(number, quote_bytes(word) + " needs " + what);
        return a;
      };
      // Commands take no repeat count: "swap*2" is not equal to a command word and is read as a
      // key.
      if (word.front() == '"' || !is_command(word)) {
        int repeat = take_repeat(word, number);
        std::size_t first = steps.size();
        if (word.front() == '"')
          parse_text(word, number, steps);
        else
          steps.push_back(ScriptStep{ScriptStep::Kind::Key, parse_key(word, number), 0, 0, number});
        // Only the first step of the word carries the repeat: "ab"*2 adds two steps, and the first
        // gets group 2 and repeat 2. An empty text adds none, so there would be no first step to
        // mark.
        if (repeat > 1 && steps.size() > first) {
          steps[first].group = std::uint32_t(steps.size() - first);
          steps[first].repeat = std::uint32_t(repeat);
        }
      } else if (equals_nocase(word, "wait")) {
        steps.push_back(ScriptStep{
            ScriptStep::Kind::Wait, {}, parse_duration(argument("a length"), number), 0, number});
      } else if (equals_nocase(word, "swap")) {
        std::string_view d = argument("a drive letter");
        if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0])))
          throw KeyScriptError(number, "swap needs a drive letter, not '" + quote_bytes(d) + "'");
        char letter = char(std::toupper(static_cast<unsigned char>(d[0])));
        steps.push_back(ScriptStep{ScriptStep::Kind::Swap, {}, 0, letter, number});
      } else {
        steps.push_back(ScriptStep{ScriptStep::Kind::Key,
                                   parse_word(argument("a key word"), number), 0, 0, number});
      }
    }
    if (eol == std::string_view::npos) break;
  }
  return steps;
}

void check_swaps(const Machine& m, const std::vector<ScriptStep>& steps) {
  // Swap steps are never repeated by the parser, so looking at each stored step once covers the
  // whole run.
  for (const ScriptStep& step : steps)
    if (step.kind == ScriptStep::Kind::Swap && !m.dos.diskette_drive(step.drive))
      throw KeyScriptError(step.line, std::string("swap ") + step.drive + ": drive " +
                                          step.drive + " is not a diskette drive");
}

// The cursor keeps indices, not pointers, so its place survives the vector growing. A group still
// being repeated finishes its runs before the new steps are reached.
void ScriptCursor::append(const std::vector<ScriptStep>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

const ScriptStep* ScriptCursor::next() {
  // The end of a group is handled on the call after its last step. For "ab"*2 followed by c, left_
  // starts at 1, the third call goes back to a, and the fifth leaves the group and returns c.
  if (in_group_ && at_ == group_end_) {
    if (left_ > 0) {
      --left_;
      at_ = group_start_;
    } else {
      in_group_ = false;
    }
  }
  if (at_ >= steps_.size()) return nullptr;
  const ScriptStep& step = steps_[at_];
  // Without the in_group_ test, coming back to the first step would set left_ again and the group
  // would never end.
  if (!in_group_ && step.repeat > 1) {
    in_group_ = true;
    group_start_ = at_;
    // Keeps the group inside the list even if a step claims more steps than follow it.
    group_end_ = std::min(steps_.size(), at_ + step.group);
    left_ = step.repeat - 1;
  }
  ++at_;
  return &step;
}

namespace {
// Time passing for the script: the virtual clock moves on at once; on the real clock (a run
// that asked for it) the time is slept, so pauses last and empty polls do not spin.
void pass_time(Machine& m, double seconds) {
  if (m.clock.is_virtual())
    m.clock.advance(seconds);
  else if (seconds > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
}  // namespace

bool run_script_step(Machine& m, const ScriptStep& step) {
  // Only a key can fail, when the buffer has no room; pauses and swaps report true.
  switch (step.kind) {
    case ScriptStep::Kind::Key:
      return m.keyboard.push_key(m, step.key.word, step.key.shift);
    case ScriptStep::Kind::Wait:
      pass_time(m, step.seconds);
      return true;
    case ScriptStep::Kind::Swap:
      swap_diskette(step.drive);
      return true;
  }
  return true;
}

HeadlessConsole::HeadlessConsole(std::vector<ScriptStep> script) : steps_(std::move(script)) {}

void HeadlessConsole::append(const std::vector<ScriptStep>& steps) {
  steps_.append(steps);
  // New steps give the program the full idle limit again once they have run out.
  idle_after_end_seconds_ = 0;
}

bool HeadlessConsole::run_step(Machine& m, bool pause_ends) {
  // Swaps run on the way to the next key. With "wait 2s Enter", a poll ends after the pause and
  // the next poll brings Enter, while a blocking read passes the pause and gets Enter in one call.
  while (const ScriptStep* next = steps_.next()) {
    const ScriptStep& step = *next;
    run_script_step(m, step);
    if (step.kind == ScriptStep::Kind::Key) return true;
    if (step.kind == ScriptStep::Kind::Wait && pause_ends) return true;
  }
  return false;
}

void HeadlessConsole::idle(Machine& m, int wait_ms) {
  double seconds = wait_ms / 1000.0;
  // Time passes even when a key is already waiting, so a program that polls without reading still
  // sees the clock move.
  pass_time(m, seconds);
  if (!m.keyboard.buffer_empty(m)) return;
  if (run_step(m, true)) return;
  // Reached only when the script is out and the buffer empty. With the limit of 10 seconds and
  // polls of 250 ms, forty polls add up to exactly 10 and the forty-first ends the run.
  idle_after_end_seconds_ += seconds;
  if (idle_limit_seconds_ >= 0 && idle_after_end_seconds_ > idle_limit_seconds_) throw NoMoreKeys();
}

bool HeadlessConsole::wait_for_key(Machine& m) {
  // The buffer is tested before any step, so a key already waiting uses up nothing of the script.
  // False means the script ran out with no key to give.
  while (m.keyboard.buffer_empty(m))
    if (!run_step(m, false)) return false;
  return true;
}

void HeadlessConsole::status(Machine&, const char* text) {
  // The text is copied into a string, so it need only last for the call.
  messages_.emplace_back(text);
}

}  // namespace qx::pc
