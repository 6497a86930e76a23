// The data stream of an answer set on its own: what a save builds from the arrays, what it
// refuses, and how a stream (as records bring it) is read back into the arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "qx/values.h"
#include "run/ANS_IO/stream.h"

namespace {

using qx::Array;
using qx::Int;
using qx::Text;
using namespace qx::ans_io;

// Copies the float's bytes in host order, so the streams spelled out in these tests need a
// little-endian host; the first test checks that on 1.0.
Text real(float f) {
  Text t(4, '\0');
  std::memcpy(t.data(), &f, 4);
  return t;
}

// Indexes run from 1 to 20. A copy has its own elements, which the tests rely on when they keep a
// before-image or turn the start arrays into the expected ones.
struct Arrays {
  Array<Text> answers{1, 20};
  Array<Int> slots{1, 20};
  Array<Text> values{1, 20};
};

// A cursor over a stream cut into records of 493 bytes, as the reader meets them.
StreamCursor records_of(const std::string& stream) {
  // The remainder is shared because the refill function outlives this call, and copies of it must
  // use up the same bytes. The size test keeps substr from throwing on a stream shorter than one
  // record.
  auto rest = std::make_shared<std::string>(stream.size() > kChunkBytes ? stream.substr(kChunkBytes) : "");
  return StreamCursor(stream.substr(0, kChunkBytes), [rest](std::string& out) {
    // False tells the cursor that no record is left; otherwise the next 493 bytes, or the shorter
    // tail, are appended to its text.
    if (rest->empty()) return false;
    out += rest->substr(0, kChunkBytes);
    rest->erase(0, std::min(rest->size(), kChunkBytes));
    return true;
  });
}

TEST(AnswerStream, BuiltFromTheArrays) {
  const Text one = real(1.0f), two_and_a_half = real(2.5f);
  ASSERT_EQ(one, Text("\0\0\x80\x3F", 4));  // little-endian IEEE single
  struct Case {
    const char* what;
    std::function<void(Arrays&)> fill;
    std::string stream;
  };
  const Case cases[] = {
      {"nothing to save", [](Arrays&) {}, "RB000AN0000"},
      {"values below 1.0, empty and negative slots",
       [](Arrays& a) {
         a.values[1] = real(0.99f);
         a.values[2] = real(-5.0f);
         a.slots[1] = 0;
         a.slots[2] = -3;
         a.answers[1] = "not saved";
       },
       "RB000AN0000"},
      {"values of 1.0 and above in index order",
       [](Arrays& a) {
         // Filled out of order on purpose: the stream lists index 001 before 007 and passes over
         // the 0.5 at index 3, so its count is 002.
         a.values[7] = real(2.5f);
         a.values[1] = real(1.0f);
         a.values[3] = real(0.5f);
       },
       "RB002001" + one + "007" + two_and_a_half + "AN0000"},
      {"answers by question number, character 250 as a blank",
       [](Arrays& a) {
         // The index is the question number and the element is the answer's slot: question 12 has
         // its text in answers[1]. Question 3 still comes first in the stream, with its text from
         // answers[2].
         a.slots[12] = 1;
         a.slots[3] = 2;
         a.answers[1] = "twelve";
         a.answers[2] = "th\xFAree\xFA";
       },
       std::string("RB000AN00020003th ree \0" "0012twelve\0", 34)},
      {"an empty answer still has its entry",
       [](Arrays& a) { a.slots[1] = 5; },
       std::string("RB000AN00010001\0", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrays a;
    c.fill(a);
    const Arrays before = a;
    std::string stream;
    EXPECT_EQ(build_stream(a.answers, a.slots, a.values, stream), 0);
    EXPECT_EQ(stream, c.stream);
    EXPECT_EQ(a.answers, before.answers);  // the caller keeps character 250
  }
}

// Answers whose stream fills 255 records exactly, and `more` bytes beyond: 11 bytes of headers
// and 506 per answer of 501 characters, 248 of them, then a last one for the rest.
void fill_records(Arrays& a, std::size_t more) {
  a.slots.redim(1, 249);
  a.answers.redim(1, 249);
  for (int k = 1; k <= 249; ++k) a.slots[k] = Int(k), a.answers[k] = Text(501, 'y');
  // 255 records hold 125715 bytes. The headers take 11 and the 248 full answers 125488, which
  // leaves 216: five for the last entry's number and zero byte, and 211 for its text. With `more`
  // at 1 the text has 212 characters and the stream is one byte too long.
  a.answers[249] = Text(255 * 493 - 11 - 248 * 506 - 5 + more, 'z');
}

TEST(AnswerStream, WhatCannotBeStoredWholeIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Arrays&)> fill;
    Int status;
  };
  // Status 301 is about one answer's text, 303 about an index too wide for its digits (three for a
  // value, four for a question), and 302 about the length of the whole stream.
  const Case cases[] = {
      {"501 characters", [](Arrays& a) { a.slots[1] = 1, a.answers[1] = Text(501, 'x'); }, 0},
      {"502 characters", [](Arrays& a) { a.slots[1] = 1, a.answers[1] = Text(502, 'x'); }, 301},
      {"a character 0", [](Arrays& a) { a.slots[1] = 1, a.answers[1] = Text("a\0b", 3); }, 301},
      {"value index 999", [](Arrays& a) { a.values.redim(1, 999), a.values[999] = real(1); }, 0},
      {"value index 1000", [](Arrays& a) { a.values.redim(1, 1000), a.values[1000] = real(1); },
       303},
      {"a small value at 1000 is not saved",
       [](Arrays& a) { a.values.redim(1, 1000), a.values[1000] = real(0.5f); }, 0},
      {"question 10000",
       [](Arrays& a) { a.slots.redim(1, 10000), a.slots[10000] = 1; }, 303},
      {"255 records' worth", [](Arrays& a) { fill_records(a, 0); }, 0},
      {"one byte more than 255 records hold", [](Arrays& a) { fill_records(a, 1); }, 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrays a;
    c.fill(a);
    std::string stream;
    EXPECT_EQ(build_stream(a.answers, a.slots, a.values, stream), c.status);
    if (c.status == 0) EXPECT_LE(stream.size(), 255 * kChunkBytes);
  }
}

TEST(AnswerStream, BadArrayContentsAreRunTimeErrors) {
  struct Case {
    const char* what;
    std::function<void(Arrays&)> fill;
    int error;
  };
  // Empty value elements are accepted, as the other cases leave most of them so; a value of two
  // bytes is not.
  const Case cases[] = {
      {"a slot beyond the answers", [](Arrays& a) { a.slots[1] = 21; }, 9},
      {"a value of two bytes", [](Arrays& a) { a.values[2] = "ab"; }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrays a;
    c.fill(a);
    std::string stream;
    try {
      build_stream(a.answers, a.slots, a.values, stream);
      ADD_FAILURE() << "no run-time error";
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), c.error);
    }
  }
}

TEST(AnswerStream, ReadIntoTheArrays) {
  const Text v1 = real(3.0f), v2 = real(4.0f);
  struct Case {
    const char* what;
    std::string stream;
    std::function<void(Arrays&)> expect;  // changes the start arrays into the expected ones
  };
  // Slots are 1 for question 2, 5 for question 9 and 0 elsewhere, so the text of question 4 is
  // read past and dropped. The placeholder is 13 bytes and 480 blanks, exactly one record. In the
  // RA form each value follows 15 other bytes, and a count of 02 puts the first at index 2 and the
  // second at index 1.
  const Case cases[] = {
      {"the placeholder: every value zero, answers kept", "000RA00AN0000" + Text(480, ' '),
       [](Arrays&) {}},
      {"values by index, index 0 ignored", "RB003002" + v1 + "000" + v2 + "020" + v2 + "AN0000",
       [&](Arrays& a) { a.values[2] = v1, a.values[20] = v2; }},
      {"the older RA form fills values from the count down",
       "RA02" + Text(15, 'n') + v1 + Text(15, 'm') + v2 + "AN0000",
       [&](Arrays& a) { a.values[2] = v1, a.values[1] = v2; }},
      {"answers go where the slots say; 250 reads as a blank",
       std::string("RB000AN00030002tw\xFAo\0" "0009nine\0" "0004four\0", 34),
       [](Arrays& a) { a.answers[1] = "tw o", a.answers[5] = "nine"; }},
      {"digit groups of blanks read as 0", std::string("RB  0AN   1   9x\0", 17),
       [](Arrays& a) { a.answers[5] = "x"; }},
      {"no answers section", "RB000", [](Arrays&) {}},
      {"a count beyond the entries there are", std::string("RB000AN0009000900", 17) + '\0',
       [](Arrays& a) { a.answers[5] = "00"; }},
      {"a text without its zero byte ends at the stream's end",
       std::string("RB000AN00020009abc", 18), [](Arrays& a) { a.answers[5] = "abc"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrays a;
    for (int i = 1; i <= 20; ++i) a.answers[i] = "old " + std::to_string(i), a.values[i] = "junk";
    a.slots[2] = 1;
    a.slots[9] = 5;
    Arrays expected = a;
    // A read sets each value to four zero bytes before it places those of the stream, so no "junk"
    // may survive; answers without an entry keep their old text.
    for (int i = 1; i <= 20; ++i) expected.values[i] = Text(4, '\0');
    c.expect(expected);
    StreamCursor s = records_of(c.stream);
    read_into_arrays(s, a.answers, a.slots, a.values);
    EXPECT_EQ(a.answers, expected.answers);
    EXPECT_EQ(a.values, expected.values);
  }
}

TEST(AnswerStream, IndexesBeyondTheArraysWhileReadingAreError9) {
  // The arrays end at 20: the first stream names value 021, the second question 0021, which has no
  // element in the slots.
  const std::string streams[] = {"RB001021" + real(2) + "AN0000",
                                 std::string("RB000AN00010021x\0", 17)};
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    Arrays a;
    StreamCursor s = records_of(stream);
    try {
      read_into_arrays(s, a.answers, a.slots, a.values);
      ADD_FAILURE() << "no run-time error";
    } catch (const qx::RuntimeError& e) {
      EXPECT_EQ(e.number(), 9);
    }
  }
}

TEST(AnswerStream, OneAnswerIsFoundPastTheValues) {
  // The literal is split after the zero byte because digits right behind it would be taken into
  // the octal escape.
  const std::string stream = "RB001005" + real(7) + std::string("AN00020003th\xFAree\0" "0008\0", 21);
  const struct {
    long question;
    bool found;
    std::string text;
  } cases[] = {{3, true, "th\xFAree"}, {8, true, ""}, {5, false, ""}, {0, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    StreamCursor s = records_of(stream);
    // A question that is not found must clear this text. Question 8 also gives an empty text, so
    // the return value alone tells the two apart. Character 250 comes back unchanged here, unlike
    // in a read into the arrays.
    std::string text = "before";
    EXPECT_EQ(find_answer(s, c.question, text), c.found);
    EXPECT_EQ(text, c.text);
  }
}

// Random arrays, saved and read back, come back as a save leaves them: values of 1.0 and above
// kept, the rest zero bytes, every answer of a slot with its 250s as blanks.
TEST(AnswerStream, RandomArraysComeBackEqual) {
  // The fixed seed makes a failing trial repeat exactly.
  std::mt19937 random(20240);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int questions = 1 + int(random() % 300), answers = 1 + int(random() % 300);
    Arrays in;
    in.slots.redim(1, questions);
    in.answers.redim(1, answers);
    in.values.redim(1, 1 + int(random() % 60));
    // About a third of the questions get a slot and the others 0 or -1, which a save skips.
    // Several questions may share a slot; the same text is then written and read more than once.
    for (long k = 1; k <= in.slots.upper(); ++k)
      in.slots[k] = random() % 3 == 0 ? Int(1 + random() % answers) : Int(random() % 2 - 1);
    for (long j = 1; j <= in.answers.upper(); ++j) {
      // Every tenth trial goes up to 501 characters, the longest answer that can be stored, so
      // that texts run across record ends.
      Text t(random() % (trial % 10 == 0 ? 502 : 40), ' ');
      // Character 0 is left out, since a save refuses it with 301.
      for (char& ch : t) ch = char(1 + random() % 255);
      in.answers[j] = t;
    }
    // About half the values are set, from 0.00 to 3.99, on both sides of the 1.0 limit; the rest
    // stay empty.
    for (long i = 1; i <= in.values.upper(); ++i)
      if (random() % 2) in.values[i] = real(float(random() % 400) / 100.0f);
    std::string stream;
    ASSERT_EQ(build_stream(in.answers, in.slots, in.values, stream), 0);

    Arrays out;
    // The stream holds question numbers but no slots, so the reader needs the same slots to put
    // the answers back in place.
    out.slots = in.slots;
    out.answers.redim(1, answers);
    out.values.redim(1, in.values.upper());
    StreamCursor s = records_of(stream);
    read_into_arrays(s, out.answers, out.slots, out.values);
    for (long k = 1; k <= in.slots.upper(); ++k) {
      if (in.slots[k] <= 0) continue;
      Text expected = in.answers[in.slots[k]];
      std::replace(expected.begin(), expected.end(), char(250), ' ');
      ASSERT_EQ(out.answers[in.slots[k]], expected) << "question " << k;
    }
    for (long i = 1; i <= in.values.upper(); ++i) {
      // An empty value counts as 0 and, like 0.99, must come back as four zero bytes.
      float f = 0;
      if (!in.values[i].empty()) std::memcpy(&f, in.values[i].data(), 4);
      EXPECT_EQ(out.values[i], f >= 1.0f ? in.values[i] : Text(4, '\0')) << "value " << i;
    }
  }
}

}  // namespace
