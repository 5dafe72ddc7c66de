// The host's national-language service and the `vqchardata` extension.
#include <gtest/gtest.h>

#include <string>

#include "host/core/nls_service.h"
#include "hostif/ext/vqchardata.h"

namespace {

NlsService* nls() { return halvex::nls_service(); }

TEST(NlsService, SessionEncodingAndSizes) {
  EXPECT_STREQ(nls()->ops->session_encoding(nls()), "UTF-8");
  EXPECT_EQ(nls()->ops->size, sizeof(NlsServiceOps));
  EXPECT_EQ(nls()->ops->bytes_for_units(nls(), 0), 0u);
  EXPECT_EQ(nls()->ops->bytes_for_units(nls(), 10), 30u);
  EXPECT_EQ(nls()->ops->bytes_for_units(nls(), SIZE_MAX), SIZE_MAX) << "no overflow";
}

TEST(NlsService, Utf8ToUtf16) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    char16_t out[8];
    const long n = nls()->ops->to_utf16(nls(), c.utf8.data(), c.utf8.size(), out, 8);
    ASSERT_EQ(n, long(c.utf16.size())) << c.utf8;
    EXPECT_EQ(std::u16string(out, size_t(n)), c.utf16);
    // And back.
    char back[16];
    const long m = nls()->ops->from_utf16(nls(), c.utf16.data(), c.utf16.size(), back, 16);
    ASSERT_EQ(m, long(c.utf8.size()));
    EXPECT_EQ(std::string(back, size_t(m)), c.utf8);
  }
}

TEST(NlsService, InvalidUtf8Rejected) {
  const std::string bad[] = {
      "\x80",              // continuation byte as a lead
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate U+D800
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3",              // truncated
      "a\xE2\x82",         // truncated at the end
      "\xC3\x28",          // bad continuation
      "\xFF",
  };
  for (const std::string& s : bad) {
    char16_t out[8];
    EXPECT_EQ(nls()->ops->to_utf16(nls(), s.data(), s.size(), out, 8), -1) << s.size();
  }
}

TEST(NlsService, InvalidUtf16AndShortBuffersRejected) {
  const std::u16string bad[] = {u"\xD800", u"a\xDC00", std::u16string(u"\xD800") + u"x"};
  for (const std::u16string& s : bad) {
    char out[16];
    EXPECT_EQ(nls()->ops->from_utf16(nls(), s.data(), s.size(), out, 16), -1);
  }
  char16_t wide[2];
  EXPECT_EQ(nls()->ops->to_utf16(nls(), "abc", 3, wide, 2), -1);
  EXPECT_EQ(nls()->ops->to_utf16(nls(), "\xF0\x9F\x98\x80", 4, wide, 1), -1) << "pair needs 2 units";
  char narrow[2];
  EXPECT_EQ(nls()->ops->from_utf16(nls(), u"\u20AC", 1, narrow, 2), -1);
}

TEST(NlsService, Upcase) {
  struct Case {
    char16_t unit;
    char16_t expected;
  } cases[] = {
      {u'a', u'A'},     {u'A', u'A'},     {0x00E9, 0x00C9}, {0x03C2, 0x03A3},
      {0x0430, 0x0410}, {0x00DF, 0x00DF}, {u'1', u'1'},     {0xD800, 0xD800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(nls()->ops->upcase(nls(), c.unit, 1)), int(c.expected)) << std::hex << int(c.unit);
  }
}

TEST(NlsService, LocaleByName) {
  NlsLocale* l = nls()->ops->locale_by_name(nls(), "en_US");
  ASSERT_NE(l, nullptr);
  char16_t name[8];
  size_t units = 0;
  EXPECT_EQ(l->ops->name(l, name, 8, &units), 0);
  EXPECT_EQ(std::u16string(name, units), u"en_US");
  EXPECT_NE(l->ops->name(l, name, 4, &units), 0);  // does not fit
  nls()->ops->release_locale(nls(), l);
  EXPECT_EQ(nls()->ops->locale_by_name(nls(), nullptr), nullptr);
}

TEST(NlsService, TranscodersOfTheKnownEncodings) {
  // UTF-8 (the session's) and ISO 8859-1; another identifier has none.
  EXPECT_EQ(nls()->ops->session_encoding_id(nls()), NLS_ENCODING_UTF8);
  const std::u16string text = u"caf\u00E9";
  struct Case {
    int32_t encoding;
    std::string bytes;
  };
  for (const Case& c : {Case{NLS_ENCODING_UTF8, "caf\xC3\xA9"}, Case{NLS_ENCODING_LATIN1, "caf\xE9"}}) {
    NlsTranscoder* t = nls()->ops->transcoder_for(nls(), c.encoding, 0, 0);
    ASSERT_NE(t, nullptr) << c.encoding;
    char out[16];
    long n = t->ops->from_utf16(t, text.data(), text.size(), out, sizeof out);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes);
    char16_t back[16];
    long m = t->ops->to_utf16(t, c.bytes.data(), c.bytes.size(), back, 16);
    ASSERT_GE(m, 0);
    EXPECT_EQ(std::u16string(back, static_cast<size_t>(m)), text);
    t->ops->release(t);
  }
  NlsTranscoder* latin = nls()->ops->transcoder_for(nls(), NLS_ENCODING_LATIN1, 0, 0);
  char out[4];
  EXPECT_EQ(latin->ops->from_utf16(latin, u"\u20AC", 1, out, sizeof out), -1);  // no euro sign in 8859-1
  latin->ops->release(latin);
  EXPECT_EQ(nls()->ops->transcoder_for(nls(), 12345, 0, 0), nullptr);
}

TEST(VqCharData, LoadsAndClassifies) {
  ExtensionHandle* h = nls()->ops->load_chardata(nls(), "vqchardata");
  ASSERT_NE(h, nullptr);
  auto* data = reinterpret_cast<VqCharData*>(h);
  EXPECT_EQ(data->size, sizeof(VqCharData));
  struct Case {
    char16_t unit;
    uint32_t mask;
    int expected;
  } cases[] = {
      {u'A', CHAR_CLASS_UPPER, 1},      {u'A', CHAR_CLASS_LOWER, 0},    {u'\t', CHAR_CLASS_SPACE, 1},
      {u'\t', CHAR_CLASS_CONTROL, 1},   {0x00A0, CHAR_CLASS_SPACE, 1},  {0x01C5, CHAR_CLASS_TITLE, 1},
      {0x02B0, CHAR_CLASS_MODIFIER, 1}, {0x05D0, CHAR_CLASS_LETTER, 1}, {0x0665, CHAR_CLASS_DIGIT, 1},
      {0x0301, CHAR_CLASS_MARK, 1},     {0x20AC, CHAR_CLASS_SYMBOL, 1}, {0x00BD, CHAR_CLASS_NUMBER, 1},
      {0x00BF, CHAR_CLASS_PUNCT, 1},    {0x0378, 0xFFFFFFFF, 0},        {0xDC00, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data->has_class(nls(), c.unit, c.mask), c.expected) << std::hex << int(c.unit);
  }
  EXPECT_EQ(nls()->ops->load_chardata(nls(), nullptr), nullptr);
  EXPECT_EQ(nls()->ops->load_chardata(nls(), "no_such_ext"), nullptr);
  h->release(h);
}

}  // namespace
