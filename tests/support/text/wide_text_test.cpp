// 16-bit Unicode text: wide_upcase and wide_is_alnum with and without the
// national-language service, and the built-in tables they fall back on.
#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <map>
#include <set>
#include <string>

#include "hostif/ext/vqchardata.h"
#include "host/core/nls_service.h"
#include "support/host/host_access.h"
#include "support/text/wide_tables.h"
#include "support/text/wide_text.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::TestHost;

char16_t upcase_one(char16_t unit) {
  wide_upcase(&unit, 1);
  return unit;
}

// The 20 far pairs, as the table documents them.
const std::map<char16_t, char16_t> kFarPairs = {
    {0x017F, 0x0053}, {0x0253, 0x0181}, {0x0254, 0x0186}, {0x0257, 0x018A}, {0x0258, 0x018E},
    {0x0259, 0x018F}, {0x025B, 0x0190}, {0x0260, 0x0193}, {0x0263, 0x0194}, {0x0268, 0x0197},
    {0x0269, 0x0196}, {0x026F, 0x019C}, {0x0272, 0x019D}, {0x0283, 0x01A9}, {0x0288, 0x01AE},
    {0x028A, 0x01B1}, {0x028B, 0x01B2}, {0x0292, 0x01B7}, {0x1F78, 0x1FF8}, {0x1F79, 0x1FF9},
};

TEST(WideUpcaseBuiltin, DocumentedRows) {
  TestHost host(TestHost::Options{.nls = false});
  struct Case {
    char16_t unit;
    char16_t expected;
    const char* why;
  } cases[] = {
      {0x017F, 0x0053, "long s: far pair"},
      {u'q', u'Q', "ASCII letter"},
      {0x00DF, 0x00DF, "sharp s has no single capital"},
      {0x00B5, 0x00B5, "micro sign kept"},
      {0x0131, 0x0131, "dotless i kept"},
      {0x03C2, 0x03C2, "final sigma kept"},
      {0x1FBE, 0x1FBE, "prosgegrammeni kept"},
      {0x10D0, 0x10D0, "Georgian Mkhedruli kept"},
      {0x10FF, 0x10FF, "Georgian Mkhedruli kept"},
      {0x1F80, 0x1F88, "iota subscript: title case"},
      {0x1F87, 0x1F8F, "iota subscript: title case"},
      {0x1F88, 0x1F88, "title case stays"},
      {0x1FA7, 0x1FAF, "iota subscript: title case"},
      {0x1FB3, 0x1FBC, "iota subscript: title case"},
      {0x1FC3, 0x1FCC, "iota subscript: title case"},
      {0x1FF3, 0x1FFC, "iota subscript: title case"},
      {0x00E0, 0x00C0, "Latin-1"},
      {0x00FF, 0x0178, "y diaeresis: delta 121"},
      {0x03B1, 0x0391, "Greek alpha"},
      {0x0430, 0x0410, "Cyrillic a"},
      {0x0561, 0x0531, "Armenian ayb"},
      {0x1E01, 0x1E00, "Latin extended additional"},
      {0x2170, 0x2160, "small roman numeral one"},
      {0x24D0, 0x24B6, "circled a"},
      {0xFF41, 0xFF21, "fullwidth a"},
      {0x0371, 0x0371, "U+0300-U+037F has no case data"},
      {0x2C30, 0x2C30, "Glagolitic: block without data"},
      {0xFF5A, 0xFF3A, "fullwidth z"},
      {0xFFFF, 0xFFFF, "last unit"},
      {0x0000, 0x0000, "zero"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(upcase_one(c.unit)), int(c.expected)) << std::hex << int(c.unit) << ": " << c.why;
  }
  for (const auto& [code, upper] : kFarPairs) {
    EXPECT_EQ(int(upcase_one(code)), int(upper)) << std::hex << int(code);
  }
  // In U+0000-U+007F only 'a'..'z' change.
  for (char16_t u = 0; u < 128; ++u) {
    const char16_t expected = u >= u'a' && u <= u'z' ? u - 32 : u;
    EXPECT_EQ(int(upcase_one(u)), int(expected)) << int(u);
  }
}

TEST(WideUpcaseBuiltin, TextInPlace) {
  TestHost host(TestHost::Options{.nls = false});
  std::u16string text = u"ab\u017F\u00DF\u03B1z";
  wide_upcase(text.data(), 5);
  EXPECT_EQ(text, u"AB\u0053\u00DF\u0391z") << "only n units change";
  wide_upcase(nullptr, 3);  // nothing to do, no crash
}

TEST(WideUpcaseTables, Shape) {
  // 19 blocks have data: U+0000-U+05FF less U+0300-U+037F, U+1080, U+1E00-U+1FFF,
  // U+2100, U+2480, U+FF00.
  std::set<int> expected_blocks;
  for (int b = 0; b < 12; ++b) {
    if (b != 6) expected_blocks.insert(b);
  }
  for (int b : {0x1080 / 128, 0x1E00 / 128, 0x1E80 / 128, 0x1F00 / 128, 0x1F80 / 128, 0x2100 / 128, 0x2480 / 128,
                0xFF00 / 128}) {
    expected_blocks.insert(b);
  }
  std::set<int> offsets;
  for (int b = 0; b < 512; ++b) {
    const int entry = kWideUpcaseBlockIndex[b];
    EXPECT_EQ(entry >= 0, expected_blocks.count(b) == 1) << "block " << b;
    if (entry >= 0) {
      EXPECT_EQ(entry % 128, 0);
      EXPECT_LT(entry, 19 * 128);
      offsets.insert(entry);
    }
  }
  EXPECT_EQ(offsets.size(), 19u) << "each block has its own deltas";
  // 20 pairs, then the terminating pair; every pair is marked in its block.
  int pairs = 0;
  while (kWideUpcaseFarPairs[pairs].code != 0) ++pairs;
  EXPECT_EQ(pairs, 20);
  int marks = 0;
  for (int b = 0; b < 512; ++b) {
    if (kWideUpcaseBlockIndex[b] < 0) continue;
    for (int i = 0; i < 128; ++i) {
      if (kWideUpcaseDeltas[kWideUpcaseBlockIndex[b] + i] == kWideUpcaseFarDelta) {
        ++marks;
        EXPECT_EQ(kFarPairs.count(char16_t(b * 128 + i)), 1u) << std::hex << b * 128 + i;
      }
    }
  }
  EXPECT_EQ(marks, 20);
}

// An independent source for the other deltas: the C library's Unicode case
// mapping, limited to what the table's shape can hold (a delta within 127,
// or one of the 20 pairs) and to the documented exceptions.
TEST(WideUpcaseTables, AgreesWithCLibraryCaseMapping) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  TestHost host(TestHost::Options{.nls = false});
  const std::set<char16_t> kept = {0x00B5, 0x0131, 0x03C2, 0x1FBE};
  int mismatches = 0;
  for (int b = 0; b < 512; ++b) {
    if (kWideUpcaseBlockIndex[b] < 0) continue;
    for (int code = b * 128; code < b * 128 + 128; ++code) {
      const auto c = static_cast<char16_t>(code);
      char32_t expected = towupper_l(static_cast<wint_t>(c), loc);
      if (kFarPairs.count(c)) {
        expected = kFarPairs.at(c);
      } else if (kept.count(c) || (c >= 0x10D0 && c <= 0x10FF)) {
        expected = c;
      } else if (c >= 0x1F80 && c <= 0x1FAF) {
        expected = (c & 0xF) < 8 ? c + 8 : c;
      } else if (c == 0x1FB3 || c == 0x1FC3 || c == 0x1FF3) {
        expected = c + 9;
      } else if (expected + 127 < c || expected > c + 127u) {
        expected = c;  // too far for a delta and not a pair: left alone
      }
      if (upcase_one(c) != expected && ++mismatches <= 10) {
        ADD_FAILURE() << std::hex << "U+" << code << " gives " << int(upcase_one(c)) << ", expected " << int(expected);
      }
    }
  }
  freelocale(loc);
  EXPECT_EQ(mismatches, 0);
}

// A kernel whose national-language service records what reaches it.
struct SpyNls {
  NlsService service;
  NlsServiceOps ops;
  int upcase_calls = 0;
  int load_calls = 0;
  bool load_fails = false;
};
SpyNls* g_spy = nullptr;

char16_t spy_upcase(NlsService* nls, char16_t unit, int count) {
  ++g_spy->upcase_calls;
  return halvex::nls_service()->ops->upcase(nls, unit, count);
}
ExtensionHandle* spy_load(NlsService* nls, const char* name) {
  ++g_spy->load_calls;
  EXPECT_STREQ(name, "vqchardata");
  if (g_spy->load_fails) return nullptr;
  return halvex::nls_service()->ops->load_chardata(nls, name);
}
NlsService* spy_kernel_nls(ExtensionKernel*) { return &g_spy->service; }

class WithSpyService : public ::testing::Test {
 protected:
  void SetUp() override {
    spy_.ops = *halvex::nls_service()->ops;
    spy_.ops.upcase = spy_upcase;
    spy_.ops.load_chardata = spy_load;
    spy_.service = {&spy_.ops, nullptr};
    g_spy = &spy_;
    kernel_ops_ = *g_kernel->ops;
    kernel_ops_.nls = spy_kernel_nls;
    saved_kernel_ = g_kernel;
    g_kernel = &kernel_;
  }
  void TearDown() override {
    if (spy_.service.chardata != nullptr) spy_.service.chardata->release(spy_.service.chardata);
    g_kernel = saved_kernel_;
    g_spy = nullptr;
  }
  TestHost host_;
  SpyNls spy_{};
  ExtensionKernelOps kernel_ops_{};
  ExtensionKernel kernel_{&kernel_ops_};
  ExtensionKernel* saved_kernel_ = nullptr;
};

TEST_F(WithSpyService, UpcaseAboveAsciiGoesToTheService) {
  std::u16string text = u"q\u03C2\u00B5\u017F\u00E0Z1";
  wide_upcase(text.data(), text.size());
  // The service's (C library's) mapping above ASCII: final sigma, micro sign
  // and long s have capitals there.
  EXPECT_EQ(text, u"Q\u03A3\u039C\u0053\u00C0Z1");
  EXPECT_EQ(spy_.upcase_calls, 4) << "units up to 127 use the built-in table";
}

TEST_F(WithSpyService, IsAlnumLoadsCharDataOnceAboveAscii) {
  EXPECT_EQ(wide_is_alnum(u'a'), 1);
  EXPECT_EQ(wide_is_alnum(u'_'), 0);
  EXPECT_EQ(spy_.load_calls, 0) << "ASCII uses the class table";
  EXPECT_EQ(wide_is_alnum(0x4E00), 1);
  EXPECT_EQ(wide_is_alnum(0x2160), 0);
  EXPECT_EQ(wide_is_alnum(0x0966), 1);
  EXPECT_EQ(spy_.load_calls, 1);
  EXPECT_NE(spy_.service.chardata, nullptr) << "kept in the service";
}

TEST_F(WithSpyService, IsAlnumWithoutCharDataFallsBack) {
  spy_.load_fails = true;
  EXPECT_EQ(wide_is_alnum(0x4E00), 1);
  EXPECT_EQ(wide_is_alnum(0x00D7), 0);
  EXPECT_EQ(spy_.service.chardata, nullptr);
}

struct AlnumCase {
  char16_t unit;
  int expected;
  const char* why;
};
const AlnumCase kAlnumCases[] = {
    {u'A', 1, "Lu"},
    {u'z', 1, "Ll"},
    {u'0', 1, "Nd"},
    {u'9', 1, "Nd"},
    {u'_', 0, "Pc"},
    {u' ', 0, "Zs"},
    {u'@', 0, "Po"},
    {u'[', 0, "Ps"},
    {0x00AA, 1, "Lo"},
    {0x00B5, 1, "Ll"},
    {0x00D7, 0, "Sm"},
    {0x00B2, 0, "No"},
    {0x01C5, 1, "Lt"},
    {0x02B0, 1, "Lm"},
    {0x0300, 0, "Mn"},
    {0x0660, 1, "Nd"},
    {0x0966, 1, "Nd"},
    {0x2160, 0, "Nl"},
    {0x4E00, 1, "Lo"},
    {0xAC00, 1, "Lo"},
    {0xD7A3, 1, "Lo last"},
    {0xD800, 0, "surrogate"},
    {0xE000, 0, "private use"},
    {0xFF10, 1, "Nd"},
    {0xFF21, 1, "Lu"},
    {0xFFFF, 0, "noncharacter"},
};

TEST(WideIsAlnum, WithoutService) {
  TestHost host(TestHost::Options{.nls = false});
  for (const AlnumCase& c : kAlnumCases) {
    EXPECT_EQ(wide_is_alnum(c.unit), c.expected) << std::hex << int(c.unit) << " " << c.why;
  }
}

TEST(WideIsAlnum, WithTheHostsService) {
  TestHost host;
  for (const AlnumCase& c : kAlnumCases) {
    EXPECT_EQ(wide_is_alnum(c.unit), c.expected) << std::hex << int(c.unit) << " " << c.why;
  }
}

TEST(WideIsAlnum, BuiltinRanges) {
  ASSERT_GT(kWideDigitRangeCount, 0);
  ASSERT_GT(kWideLetterRangeCount, 1);
  EXPECT_EQ(kWideDigitRanges[0].first, 0x30);
  EXPECT_EQ(kWideDigitRanges[0].last, 0x39);
  EXPECT_EQ(kWideLetterRanges[0].first, 0x41);
  EXPECT_EQ(kWideLetterRanges[0].last, 0x5A);
  EXPECT_EQ(kWideLetterRanges[1].first, 0x61);
  EXPECT_EQ(kWideLetterRanges[1].last, 0x7A);
  // Sorted and disjoint, as the binary search needs.
  const std::pair<const WideRange*, int32_t> tables[] = {{kWideLetterRanges, kWideLetterRangeCount},
                                                         {kWideDigitRanges, kWideDigitRangeCount}};
  for (const auto& [ranges, count] : tables) {
    for (int i = 0; i < count; ++i) {
      EXPECT_LE(ranges[i].first, ranges[i].last);
      if (i > 0) {
        EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
      }
    }
  }
  // Decimal digits come in runs of ten.
  for (int i = 0; i < kWideDigitRangeCount; ++i) {
    EXPECT_EQ((kWideDigitRanges[i].last - kWideDigitRanges[i].first + 1) % 10, 0) << i;
  }
  // The ASCII class table agrees with the classic C classes.
  for (int c = 0; c < 128; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ((kAsciiClassTable[c] & CHAR_CLASS_ALNUM) != 0, alnum) << c;
  }
}

}  // namespace
