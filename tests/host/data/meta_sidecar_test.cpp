// The sidecar's JSON strings: escapes read back to the bytes they stand
// for, a NUL refused with the line it stands on.
#include <gtest/gtest.h>

#include <string>

#include "host/data/meta_sidecar.h"

namespace {

TEST(MetaSidecar, EscapesInALabel) {
  struct Case {
    const char* json;   // the label as the sidecar writes it
    const char* label;  // what it reads back as, or null when refused
    const char* error;  // the refusal, when refused
  } cases[] = {
      {R"("A\u0042\t")", "AB\t", ""},
      {R"("caf\u00e9")", "caf\xC3\xA9", ""},
      // An escape character is text like any other here; the listing and
      // the log make it harmless where they show it.
      {R"("\u001b[2J")", "\x1b[2J", ""},
      // A NUL would cut the label short wherever it is passed on.
      {R"("a\u0000b")", nullptr, "line 2: \\u0000 (a NUL character) in a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string text = std::string("{\"label\": \"x\",\n \"columns\": {\"t\": {\"label\": ") + c.json + "}}}";
    halvex::DataSetMeta meta;
    std::string error;
    const bool ok = halvex::parse_meta(text, &meta, &error);
    ASSERT_EQ(ok, c.label != nullptr) << error;
    if (ok) {
      ASSERT_EQ(meta.columns.size(), 1u);
      EXPECT_EQ(meta.columns[0].label, c.label);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

}  // namespace
