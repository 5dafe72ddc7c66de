// Levelization and per-observation lookup over small CSV data sets read
// through the host's data services. Expected levels, orders and indices are
// derived by hand from the data shown in each test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "design/levelize/levelize_engine.h"
#include "design/records/effect_spec.h"
#include "hostif/missing_value.h"
#include "tests/design/design_fixture.h"

using design_test::bind_survival_roles;
using design_test::DesignWorld;

namespace {

// g character, s numeric without a format, l and r the time boundaries, f a frequency.
const char* kData =
    "g,s,l,r,f\n"
    "b,10,1,2,1\n"
    "a,2,3,.,2\n"
    "b,-1,0,5,1\n"
    "c,2,.,4,0\n"
    "a,.,2,2,3\n";

TEST(Levelize, LevelsAndLookupPerObservation) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  bind_survival_roles(w);
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  // Character levels in formatted order; numeric levels by value (-1, 2, 10,
  // not the right-justified formatted order 2, -1, 10), which sets the
  // reordered-by-value flag.
  EXPECT_EQ(w.levels(0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(w.levels(1), (std::vector<std::string>{"-1", "2", "10"}));
  EXPECT_EQ(w.design().class_vars[1].reordered_by_value, 1);
  EXPECT_EQ(w.design().effect_count, 1);
  EXPECT_EQ(w.design().total_columns, 1);
  EXPECT_STREQ(w.design().column_names[0], "Intercept");

  auto rows = w.read_all();
  ASSERT_EQ(rows.size(), 5u);
  struct Expect {
    int flags;
    int32_t g, s;
  };
  const Expect expect[5] = {
      {0, 1, 2},                                                 // b, 10
      {LEVEL_FLAG_MISSING_EXTRA, 0, 1},                          // a, 2, r missing
      {0, 1, 0},                                                 // b, -1
      {LEVEL_FLAG_MISSING_EXTRA | LEVEL_FLAG_BAD_WEIGHT, 2, 1},  // c, 2, l missing, f = 0
      {LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_NO_LEVEL, 0, -1},   // a, s missing: no level
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].flags, expect[i].flags);
    EXPECT_EQ(rows[i].levels[0], expect[i].g);
    EXPECT_EQ(rows[i].levels[1], expect[i].s);
  }
  EXPECT_EQ(rows[0].extra, (std::vector<double>{1, 2}));
  EXPECT_EQ(rows[2].extra, (std::vector<double>{0, 5}));
  EXPECT_EQ(rows[4].freq, 3);
}

TEST(Levelize, MissingFormsALevelWithTheMissingFlag) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  bind_survival_roles(w);
  w.design().class_vars[1].missing_level = 1;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  // The missing value sorts below every number.
  EXPECT_EQ(w.levels(1), (std::vector<std::string>{".", "-1", "2", "10"}));
  auto rows = w.read_all();
  EXPECT_EQ(rows[4].flags, 0);
  EXPECT_EQ(rows[4].levels[1], 0);
  EXPECT_EQ(rows[0].levels[1], 3);
}

TEST(Levelize, SecondGroupWithLevelsSkipsTheDataPass) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  bind_survival_roles(w);
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  char** before = w.design().class_vars[0].levels;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(w.design().class_vars[0].levels, before);
}

// Order letters over b c a c b c a: frequencies b 2, c 3, a 2; first appearances b 0, c 1, a 2.
TEST(Levelize, OrderLetters) {
  const char* data = "v\nb\nc\na\nc\nb\nc\na\n";
  struct Case {
    int32_t order;
    int descending;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {ORDER_FORMATTED, 0, {"a", "b", "c"}},
      {ORDER_FORMATTED, 1, {"c", "b", "a"}},
      {ORDER_DATA, 0, {"b", "c", "a"}},
      {ORDER_DATA, 1, {"a", "c", "b"}},
      {ORDER_INTERNAL, 0, {"a", "b", "c"}},
      {ORDER_INTERNAL, 1, {"c", "b", "a"}},
      {ORDER_FREQ_FORMATTED, 0, {"c", "a", "b"}},  // ties a, b by formatted value
      {ORDER_FREQ_FORMATTED, 1, {"b", "a", "c"}},  // ascending frequency, descending text
      {ORDER_FREQ_DATA, 0, {"c", "b", "a"}},       // ties by first appearance
      {ORDER_FREQ_INTERNAL, 0, {"c", "a", "b"}},   // ties by raw value
      {'Q', 0, {"a", "b", "c"}},                   // unknown letter: the design's default 'M'
  };
  censurv_test::TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.order)) + (c.descending ? " descending" : ""));
    DesignWorld w(data);
    w.list({"v"});
    w.design().class_width_rule = -1;
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
    w.design().class_vars[0].order = c.order;
    w.design().class_vars[0].descending = c.descending;
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    EXPECT_EQ(w.levels(0), c.expect);
  }
  // 'F' orders by frequency alone: c (3) comes first.
  DesignWorld w(data);
  w.list({"v"});
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.design().class_vars[0].order = ORDER_FREQ;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(w.levels(0)[0], "c");
}

TEST(Levelize, ReferenceLevels) {
  censurv_test::TestHost host;
  struct Case {
    int32_t rule;
    const char* value;
    std::vector<std::string> expect;
    int32_t reference;
  };
  static char b_with_blanks[] = "b  ";
  const Case cases[] = {
      {REFERENCE_LAST, nullptr, {"a", "b", "c"}, 2},
      {REFERENCE_FIRST, nullptr, {"b", "c", "a"}, 0},           // moved last, the index is kept
      {REFERENCE_BY_VALUE, b_with_blanks, {"a", "c", "b"}, 1},  // trailing blanks do not count
  };
  for (const Case& c : cases) {
    DesignWorld w(kData);
    bind_survival_roles(w);
    w.design().class_vars[0].reference_level = c.rule;
    w.design().class_vars[0].reference_value = const_cast<char*>(c.value);
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    EXPECT_EQ(w.levels(0), c.expect);
    EXPECT_EQ(w.design().class_vars[0].reference_level, c.reference);
  }
}

TEST(Levelize, ReferenceValueNotFoundIsRefused) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  bind_survival_roles(w);
  static char zz[] = "zz";
  w.design().class_vars[0].reference_level = REFERENCE_BY_VALUE;
  w.design().class_vars[0].reference_value = zz;
  host.take_log();
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_REFERENCE_MISSING);
  EXPECT_GE(w.design().status, 112);
  // The message names the variable (its name, not its name length).
  const std::string log = host.take_log();
  EXPECT_NE(log.find("The reference level given for variable g is not one of its levels."), std::string::npos) << log;
}

TEST(Levelize, ClassVariableWithoutLevelsGivesResultOne) {
  censurv_test::TestHost host;
  DesignWorld w("g,s\na,.\nb,.\n");
  w.list({"g", "s"});
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_NO_LEVELS);
}

// An effect g: its combination table holds the levels of the observations
// that count (no flag beyond 0x08 and 0x40).
TEST(Levelize, CombinationTableAndLookup) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  w.list({"g", "s"});
  int32_t crossed[1] = {0};
  static char name[] = "g";
  EffectSpec spec{};
  spec.crossed = {1, 1, crossed};
  spec.name = name;
  spec.name_length = 1;
  OptionEntry* effects = statement_entry(w.head(), 3);
  effects->count = 1;
  effects->items = &spec;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  ASSERT_EQ(w.design().effect_count, 2);
  EXPECT_STREQ(w.design().effects[0].name, "Intercept");
  EXPECT_STREQ(w.design().effects[1].name, "g");
  w.extras({"l", "r"});
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  // Rows 2 and 4 lack a boundary, row 5 its s level: only b (level 1) counts.
  const DesignEffect& e = w.design().effects[1];
  ASSERT_EQ(e.combination_count, 1);
  EXPECT_EQ(e.combinations[0], 1);
  EXPECT_EQ(w.design().total_columns, 2);  // intercept + one combination
  auto rows = w.read_all();
  EXPECT_EQ(rows[0].flags, 0);
  EXPECT_EQ(rows[2].flags, 0);
  // Row 2 (a) has no row in the table: index = row count, flags 0x22.
  EXPECT_EQ(rows[1].flags & (LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_BAD_EFFECT),
            LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_BAD_EFFECT);
}

// No observation counts: the table has no rows, and a lookup must not read row -1.
TEST(Levelize, EmptyCombinationTableIsNotReadBeforeItsStart) {
  censurv_test::TestHost host;
  DesignWorld w("g,r\na,.\nb,.\n");
  w.list({"g"});
  int32_t crossed[1] = {0};
  EffectSpec spec{};
  spec.crossed = {1, 1, crossed};
  spec.name_length = 0xFFFFFFFFu;
  OptionEntry* effects = statement_entry(w.head(), 3);
  effects->count = 1;
  effects->items = &spec;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.extras({"r"});
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(w.design().effects[1].combination_count, 0);
  for (const auto& r : w.read_all()) {
    EXPECT_EQ(r.flags & LEVEL_FLAG_BAD_EFFECT, LEVEL_FLAG_BAD_EFFECT);
    EXPECT_EQ(w.design().effect_lookup[1].combination, 0);
  }
}

// Four crossed variables of 300 levels: 299^4 reduced-rank columns do not fit 32 bits.
TEST(Levelize, ColumnCountOverflowIsRefused) {
  censurv_test::TestHost host;
  std::string csv = "a,b,c,d\n";
  for (int i = 0; i < 300; ++i) {
    std::string v = std::to_string(i);
    csv += v + "," + v + "," + v + "," + v + "\n";
  }
  DesignWorld w(csv);
  w.list({"a", "b", "c", "d"});
  int32_t crossed[4] = {0, 1, 2, 3};
  EffectSpec spec{};
  spec.crossed = {4, 4, crossed};
  spec.name_length = 0xFFFFFFFFu;
  OptionEntry* effects = statement_entry(w.head(), 3);
  effects->count = 1;
  effects->items = &spec;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 1), 0);
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_TOO_LARGE);
  EXPECT_GE(w.design().status, 1012);
}

TEST(Levelize, PrintWidthOfCodedLevels) {
  censurv_test::TestHost host;
  struct Case {
    int levels;
    int width;
  };  // trunc(log10(n + 0.5) + 5)
  for (Case c : {Case{9, 5}, Case{10, 6}}) {
    std::string csv = "v\n";
    for (int i = 0; i < c.levels; ++i) csv += std::to_string(i) + "\n";
    DesignWorld w(csv);
    w.list({"v"});
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
    w.design().class_vars[0].coding = 1;
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    EXPECT_EQ(w.design().class_vars[0].print_width, c.width);
  }
}

TEST(Levelize, CodingMatrices) {
  censurv_test::TestHost host;
  {
    // n = 2, ordinal: rows (0), (1) centre to (-0.5), (0.5), scale to (-1), (1).
    DesignWorld w("v\nx\ny\n");
    w.list({"v"});
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
    w.design().class_vars[0].coding = 8;
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    const double* m = w.design().class_vars[0].coding_matrix;
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m[0], -1.0);
    EXPECT_DOUBLE_EQ(m[1], 1.0);
  }
  for (int code : {1, 3, 5, 10, 6, 0, 2}) {
    SCOPED_TRACE(code);
    DesignWorld w("v\n1\n2\n3\n4\n");
    w.list({"v"});
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
    w.design().class_vars[0].coding = code;
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    const double* m = w.design().class_vars[0].coding_matrix;
    if (code == 0 || code == 2) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    const int n = 4, cols = 3;
    for (int j = 0; j < cols; ++j) {
      double sum = 0, squares = 0;
      for (int i = 0; i < n; ++i) {
        sum += m[i * cols + j];
        squares += m[i * cols + j] * m[i * cols + j];
      }
      EXPECT_NEAR(sum, 0.0, 1e-12);
      // Every non-zero column has sum of squares n; code 6 is all zeros.
      EXPECT_NEAR(squares, code == 6 ? 0.0 : 4.0, 1e-12);
      for (int k = 0; k < j && code != 6; ++k) {
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += m[i * cols + j] * m[i * cols + k];
        EXPECT_NEAR(dot, 0.0, 1e-12);
      }
    }
  }
}

}  // namespace
