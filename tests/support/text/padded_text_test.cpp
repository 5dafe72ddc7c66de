// Blank-padded text: trimming, justification, copying, comparison and search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostif/services/nls_services.h"
#include "support/text/padded_text.h"
#include "tests/common/test_host.h"

namespace {

TEST(TrimmedLength, Cases) {
  struct Case {
    const char* text;
    int length;
    int expected;
  } cases[] = {
      {"abc   ", 6, 3}, {"   ", 3, 0},  {"a b ", 4, 3}, {"abc", 0, 0},
      {nullptr, 5, 0},  {"abc", -1, 0}, {" x", 2, 2},   {"ab\t ", 4, 3},  // a tab is not a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimmed_length(c.text, c.length), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(JustifyText, Modes) {
  struct Case {
    const char* field;
    char mode;
    const char* expected;
    int trimmed;
    int start;
  } cases[] = {
      // The documented edge cases: centre, right and an unknown mode.
      {"  ab      ", 'C', "    ab    ", 2, 4},
      {"  ab      ", 'R', "        ab", 2, 8},
      {"  ab      ", 'X', "  ab      ", 2, 2},
      {"  ab      ", 'L', "ab        ", 2, 0},
      {"  ab      ", 'l', "ab        ", 2, 0},
      {"  ab      ", 'r', "        ab", 2, 8},
      {"  ab      ", 'c', "    ab    ", 2, 4},
      // Odd slack: centre start is floor((10 - 3) / 2) = 3.
      {"abc       ", 'C', "   abc    ", 3, 3},
      // Inner blanks are kept; the shift is shorter than the text.
      {" a b  ", 'R', "   a b", 3, 3},
      {"    a b", 'L', "a b    ", 3, 0},
      {"       ", 'C', "       ", 0, 0},  // all blank: 0 and 0
      {"abcdef", 'R', "abcdef", 6, 0},    // full field: nothing moves
  };
  for (const Case& c : cases) {
    std::string field = c.field;
    int trimmed = -1, start = -1;
    justify_text(field.data(), static_cast<int>(field.size()), c.mode, &trimmed, &start);
    EXPECT_EQ(field, c.expected) << '"' << c.field << "\" " << c.mode;
    EXPECT_EQ(trimmed, c.trimmed) << '"' << c.field << "\" " << c.mode;
    EXPECT_EQ(start, c.start) << '"' << c.field << "\" " << c.mode;
  }
}

TEST(JustifyText, NullReportsAndEmptyField) {
  std::string field = " x  ";
  justify_text(field.data(), 4, 'R', nullptr, nullptr);
  EXPECT_EQ(field, "   x");
  int trimmed = -1, start = -1;
  justify_text(field.data(), 0, 'L', &trimmed, &start);
  EXPECT_EQ(trimmed, 0);
  EXPECT_EQ(start, 0);
}

TEST(CopyPadded, BlankPaddedAndTerminated) {
  struct Case {
    const char* source;
    int length;
    int width;
    int copied;
    std::string expected;  // the field, including a NUL for negative widths
  } cases[] = {
      {"abc", 3, 6, 3, "abc   "},
      {"abcdef", 6, 4, 4, "abcd"},
      {"abc", 0, 3, 0, "   "},
      {nullptr, 3, 4, 0, "    "},
      {"abc", 3, ~5, 3, std::string("abc\0", 4)},       // field of 5 + NUL
      {"abcdefg", 7, ~4, 4, std::string("abcd\0", 5)},  // cut to 4, then NUL
      {nullptr, 3, ~4, 0, std::string("\0", 1)},        // empty string
  };
  for (const Case& c : cases) {
    std::string field(8, '#');
    EXPECT_EQ(copy_padded(c.source, c.length, field.data(), c.width), c.copied);
    EXPECT_EQ(field.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(field.substr(c.expected.size()), std::string(8 - c.expected.size(), '#'))
        << "bytes beyond the field were touched";
  }
}

TEST(CopyPadded, OverlappingSourceAndField) {
  char buffer[] = "xxabcd";
  EXPECT_EQ(copy_padded(buffer + 2, 4, buffer, 6), 4);
  EXPECT_EQ(std::string(buffer, 6), "abcd  ");
}

struct CompareCase {
  const char* a;
  int la;
  const char* b;
  int lb;
  int expected;
};

TEST(ComparePadded, Cases) {
  const CompareCase cases[] = {
      {"a", 1, "a\t", 2, 2},  // a tab sorts below a blank
      {"a\t", 2, "a", 1, -2},    {"ab", 2, "ab  ", 4, 0},  {"ab", 2, "abc", 3, -3}, {"abd", 3, "ab", 2, 3},
      {"abc", 3, "abd", 3, -3},  {"b", 1, "abc", 3, 1},    {"ab", 2, "AB", 2, 1},  // bytes, not names: 'a' > 'A'
      {"\xE9", 1, "e", 1, 1},                                                      // unsigned: 0xE9 above 'e'
      {nullptr, 3, "   ", 3, 0}, {nullptr, 0, "x", 1, -1}, {"", 0, "", 0, 0},       {"ab   x", 6, "ab", 2, 6},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(compare_padded(c.a, c.la, c.b, c.lb), c.expected) << (c.a ? c.a : "(null)") << " / " << c.b;
  }
}

TEST(CompareNamesNocase, UpperCaseTable) {
  censurv_test::TestHost host;
  const CompareCase cases[] = {
      {"ab", 2, "AB  ", 4, 0},  // documented edge cases
      {"ab", 2, "abc", 3, -3},  {"abd", 3, "ab", 2, 3}, {"Time", 4, "TIME", 4, 0}, {"a", 1, "a\t", 2, 2},
      {"abc", 3, "ABD", 3, -3}, {"a_", 2, "Az", 2, 2},  // '_' (0x5F) above 'Z' (0x5A), though below 'z'
      {nullptr, 0, "  ", 2, 0},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(compare_names_nocase(c.a, c.la, c.b, c.lb, nullptr), c.expected)
        << (c.a ? c.a : "(null)") << " / " << c.b;
  }
}

// A session whose collation asks for the host's comparison hands the whole
// comparison over, with its five arguments.
struct CollationCall {
  const char* a = nullptr;
  int la = 0;
  const char* b = nullptr;
  int lb = 0;
  void* context = nullptr;
  int calls = 0;
} g_collation;

int fake_nls_compare(const char* a, int la, const char* b, int lb, void* context) {
  g_collation = {a, la, b, lb, context, g_collation.calls + 1};
  return 42;
}

TEST(CompareNamesNocase, CollationGoesToHost) {
  censurv_test::TestHost host;
  HostInstance* h = host.host();
  NlsTextService text_service{1};
  NlsInfo info{&text_service};
  NlsServices table{sizeof(NlsServices), fake_nls_compare};
  NlsInfo* saved_nls = h->nls;
  void* saved_table = h->services[HOST_TABLE_NLS];
  h->nls = &info;
  h->services[HOST_TABLE_NLS] = &table;
  h->usage[HOST_TABLE_NLS] = 0;
  g_collation = {};
  int context = 0;
  const char* a = "ab";
  const char* b = "AB";
  EXPECT_EQ(compare_names_nocase(a, 2, b, 2, &context), 42);
  EXPECT_EQ(g_collation.calls, 1);
  EXPECT_EQ(g_collation.a, a);
  EXPECT_EQ(g_collation.la, 2);
  EXPECT_EQ(g_collation.b, b);
  EXPECT_EQ(g_collation.lb, 2);
  EXPECT_EQ(g_collation.context, &context);
  EXPECT_EQ(h->usage[HOST_TABLE_NLS], 1);
  // With the flag byte clear the host's table decides again.
  text_service.collation = 0;
  EXPECT_EQ(compare_names_nocase(a, 2, b, 2, &context), 0);
  EXPECT_EQ(g_collation.calls, 1);
  // A host without table 4 cannot collate: the upper-case table decides.
  text_service.collation = 1;
  h->services[HOST_TABLE_NLS] = nullptr;
  EXPECT_EQ(compare_names_nocase(a, 2, "AC", 2, &context), -2);
  EXPECT_EQ(g_collation.calls, 1);
  h->nls = saved_nls;
  h->services[HOST_TABLE_NLS] = saved_table;
}

TEST(ByteSearch, FindChar) {
  EXPECT_EQ(find_char("abcabc", 6, 'c'), 2);
  EXPECT_EQ(find_char("abcabc", 2, 'c'), -1);
  EXPECT_EQ(find_char(nullptr, 6, 'c'), -1);
  EXPECT_EQ(find_char("a\xFF", 2, '\xFF'), 1);
}

TEST(ByteSearch, FindFirstNotInSet) {
  struct Case {
    const char* text;
    int length;
    const char* set;
    int set_length;
    int expected;
  } cases[] = {
      {"  ab", 4, " ", 1, 2}, {"0012x", 5, "0123456789", 10, 4}, {"   ", 3, " ", 1, -1}, {"", 0, " ", 1, -1},
      {"abc", 3, "", 0, 0},   {"abc", 3, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_first_not_in_set(c.text, c.length, c.set, c.set_length), c.expected) << c.text;
  }
}

TEST(ByteSearch, AllBytesEqual) {
  EXPECT_EQ(all_bytes_equal(' ', "    ", 4), 1);
  EXPECT_EQ(all_bytes_equal(' ', "  x ", 4), 0);
  EXPECT_EQ(all_bytes_equal('x', "", 0), 1);
}

TEST(ByteSearch, FindSubstring) {
  struct Case {
    const char* text;
    int length;
    const char* pattern;
    int pattern_length;
    int expected;
  } cases[] = {
      {"abcabd", 6, "abd", 3, 3}, {"abcabd", 6, "abe", 3, -1}, {"abcabd", 5, "abd", 3, -1},
      {"abc", 3, "", 0, 0},       {"abc", 3, nullptr, 2, 0},   {"abcbc", 5, "bc", -1, 1},
      {"", 0, "a", 1, -1},        {"ab", 2, "abc", 3, -1},     {"aab", 3, "ab", 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_substring(c.text, c.length, c.pattern, c.pattern_length), c.expected)
        << c.text << " / " << (c.pattern ? c.pattern : "(null)");
  }
}

TEST(ByteSearch, FindEqualRecord) {
  const char records[] = "AAABBBCCCBBB";
  EXPECT_EQ(find_equal_record(records, 4, "BBB", 3), 1);
  EXPECT_EQ(find_equal_record(records, 4, "CCC", 3), 2);
  EXPECT_EQ(find_equal_record(records, 4, "DDD", 3), 4);
  EXPECT_EQ(find_equal_record(records, 0, "AAA", 3), 0);
}

}  // namespace
