// Column names and labels. Expected texts are built by hand from the naming
// rules: a CLASS member's column name is its name prefix followed by the
// level text (number-like texts rewritten: -1.5 -> N1D5), labels are
// "<variable label> <level>" joined by " * ", continuous names follow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/naming/colname_records.h"
#include "design/naming/column_names.h"
#include "design/records/effect_spec.h"
#include "tests/design/design_fixture.h"
#include "tests/design/written_effects.h"

using design_test::DesignWorld;
using design_test::EffectList;
using design_test::ScopedOption;
using design_test::WrittenEffect;

namespace {

// g character, s numeric, x and y continuous (y labelled).
const char* kData =
    "g,s,x,y\n"
    "a,-1.5,1,4\n"
    "b,2,2,5\n"
    "a,2,3,6\n";
const char* kMeta = R"({"columns": {"y": {"type": "num", "label": "Yvar"}}})";

std::vector<std::string> names(const ModelDesign& d) {
  return std::vector<std::string>(d.column_names, d.column_names + d.total_columns);
}
std::vector<std::string> labels(const ModelDesign& d) {
  return std::vector<std::string>(d.column_labels, d.column_labels + d.total_columns);
}

// Builds and levelizes the design with CLASS g, s and continuous x, y.
void levelize(DesignWorld& w, const std::vector<WrittenEffect>& effects, int no_intercept, int reduced,
              EffectList** keep) {
  w.list({"g", "s"}, {"x", "y"});
  w.design().class_width_rule = -1;
  *keep = new EffectList(w.head(), effects);
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, no_intercept, reduced), 0);
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
}

TEST(ColumnNames, MembersLevelsAndContinuousVariables) {
  censurv_test::TestHost host;
  DesignWorld w(kData, kMeta);
  EffectList* effects = nullptr;
  levelize(w, {{{0}, {}, {}}, {{0, 1}, {}, {}}, {{}, {}, {0}}, {{}, {}, {1}}, {{0}, {}, {0}}}, 0, 0, &effects);
  const ModelDesign& d = w.design();
  // Intercept; g: a b; g*s: the combinations present (a,-1.5) (a,2) (b,2);
  // x; y; g*x.
  EXPECT_EQ(names(d),
            (std::vector<std::string>{"Intercept", "ga", "gb", "gasN1D5", "gas2", "gbs2", "x", "y", "gax", "gbx"}));
  EXPECT_EQ(labels(d), (std::vector<std::string>{"Intercept", "g a", "g b", "g a * s -1.5", "g a * s 2", "g b * s 2",
                                                 "",      // a lone continuous variable without a label
                                                 "Yvar",  // its label
                                                 "g a * x", "g b * x"}));
  EXPECT_EQ(d.longest_name, 9);
  EXPECT_EQ(d.longest_label, 12);
  delete effects;
}

TEST(ColumnNames, NoInterceptNamesColumnZeroFromItsRecord) {
  censurv_test::TestHost host;
  DesignWorld w(kData, kMeta);
  EffectList* effects = nullptr;
  levelize(w, {{{0}, {}, {}}}, 1, 0, &effects);
  EXPECT_EQ(names(w.design()), (std::vector<std::string>{"ga", "gb"}));
  delete effects;
}

TEST(ColumnNames, ValidvarnameAnyKeepsNumberLikeLevels) {
  censurv_test::TestHost host;
  ScopedOption any("VALIDVARNAME", "any ");
  DesignWorld w(kData, kMeta);
  EffectList* effects = nullptr;
  levelize(w, {{{1}, {}, {}}}, 0, 0, &effects);
  EXPECT_EQ(names(w.design()), (std::vector<std::string>{"Intercept", "s-1.5", "s2"}));
  delete effects;
}

TEST(ColumnNames, ReducedRankEffectCodingNamesLevelsByNumber) {
  censurv_test::TestHost host;
  DesignWorld w("h\n1\n2\n3\n4\n");
  w.list({"h"});
  w.design().class_width_rule = -1;
  EffectList effects(w.head(), {{{0}, {}, {}}});
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 1), 0);
  w.design().class_vars[0].coding = 1;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(names(w.design()), (std::vector<std::string>{"Intercept", "hOEFF1", "hOEFF2", "hOEFF3"}));
  EXPECT_EQ(labels(w.design()), (std::vector<std::string>{"Intercept", "h OEFF 1", "h OEFF 2", "h OEFF 3"}));
}

TEST(ColumnNames, PerEffectShortNamesRestartInEveryEffect) {
  censurv_test::TestHost host;
  DesignWorld w(kData, kMeta);
  w.list({"g", "s"}, {"x"});
  w.design().class_width_rule = -1;
  EffectList effects(w.head(), {{{0}, {}, {}}, {{1}, {}, {}}});
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 1, 0), 0);
  w.design().per_effect_naming = 2;
  w.design().short_names = 1;
  w.design().unique_names_off = 1;  // the numbered names as they are made
  static char g[] = "g", s[] = "s";
  w.design().effects[0].name = g;
  w.design().effects[1].name = s;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(names(w.design()), (std::vector<std::string>{"_X1", "_X2", "_X1", "_X2"}));
  // Labels: effect name, a blank, the level text.
  EXPECT_EQ(labels(w.design()), (std::vector<std::string>{"g a", "g b", "s -1.5", "s 2"}));
}

// Short names from a prefix: "%*s%d" with the prefix in a field of (width - 1)
// characters, then the column number within the effect, e.g. COL1, COL2. A
// prefix longer than its field is cut to the field so that the number stays
// (a name cut to width + digits would otherwise drop the number and every
// column of an effect would share one name). With the per-effect naming
// switch 1 the level part of a label starts at the longest effect name's
// length (here 2: "g" is padded to "g ").
TEST(ColumnNames, PerEffectPrefixedShortNamesKeepTheirNumbers) {
  struct Case {
    const char* prefix;
    int width;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"COL", 4, {"COL1", "COL2", "COL1", "COL2"}},
      {"COLUMN", 4, {"COL1", "COL2", "COL1", "COL2"}},
      {"C", 2, {"C1", "C2", "C1", "C2"}},
  };
  for (const Case& c : cases) {
    censurv_test::TestHost host;
    DesignWorld w(kData, kMeta);
    w.list({"g", "s"}, {"x"});
    w.design().class_width_rule = -1;
    EffectList effects(w.head(), {{{0}, {}, {}}, {{1}, {}, {}}});
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 1, 0), 0);
    w.design().per_effect_naming = 1;
    w.design().short_names = 1;
    w.design().unique_names_off = 1;
    std::string prefix = c.prefix;
    w.design().name_prefix = prefix.data();
    w.design().name_prefix_length = c.width;
    static char g[] = "g", ss[] = "ss";
    w.design().effects[0].name = g;
    w.design().effects[1].name = ss;
    ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
    EXPECT_EQ(names(w.design()), c.names) << c.prefix;
    EXPECT_EQ(labels(w.design()), (std::vector<std::string>{"g  a", "g  b", "ss -1.5", "ss 2"})) << c.prefix;
    EXPECT_EQ(w.design().longest_name, c.width) << c.prefix;
    EXPECT_EQ(w.design().longest_label, 7) << c.prefix;
  }
}

TEST(LevelCombinations, ReducedRankSkipsTheReferenceLevel) {
  // GLM coding (0) with reference level 1 of 3: the crossed digits run 0, 2.
  censurv_test::TestHost host;
  DesignVariable v[2] = {};
  v[0].level_count = 3;
  v[0].coding = 0;
  v[0].reference_level = 1;
  v[1].level_count = 2;  // nested
  ModelDesign d{};
  d.class_vars = v;
  d.class_count = 2;
  int32_t members[2] = {0, 1};
  DesignEffect e{};
  e.crossed_count = 1;
  e.nested_count = 1;
  e.class_count = 2;
  e.class_members = members;
  e.crossed = members;
  e.nested = members + 1;
  d.effects = &e;
  d.effect_count = 1;
  ASSERT_EQ(build_level_combinations(&d, g_host->general_pool, &e, nullptr), 0);
  ASSERT_NE(e.reduced_combinations, nullptr);
  // Rows i*n + j: crossed digits fastest, nested digit i.
  const int32_t expect[4][2] = {{0, 0}, {2, 0}, {0, 1}, {2, 1}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(e.reduced_combinations[2 * r], expect[r][0]) << r;
    EXPECT_EQ(e.reduced_combinations[2 * r + 1], expect[r][1]) << r;
  }
}

// ---- member and column records ---------------------------------------------

void put(char* field, int width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), width));
}
std::string trimmed(const char* field, int width) {
  std::string s(field, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ColnameBuild, PrefixFollowsNameWidthAndHint) {
  censurv_test::TestHost host;
  struct Case {
    const char* validvarname;
    int hint;
    const char* column;  // prefix + level text "x1"
  };
  const Case cases[] = {
      {"V6", 8, "x1"},           // W 8, hint 8: no prefix
      {"v6 ", 3, "LONGNx1"},     // W 8: 8 - 3 = 5 characters
      {"V7", 8, "LONGNAMEx1"},   // W 32: 24, cut to the name's 8
      {"V7", 31, "LONGNAMEx1"},  // W 32: 1... but cut only when longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.validvarname) + " " + std::to_string(c.hint));
    ScopedOption o("VALIDVARNAME", c.validvarname);
    LevelNameRecord level{};
    MemberNameRecord* m = colname_records_alloc(1, g_host->general_pool);
    ASSERT_NE(m, nullptr);
    put(m->name, COLUMN_NAME_MAX, "LONGNAME");
    put(m->label, COLUMN_LABEL_MAX, "Long name");
    m->level_width_hint = c.hint;
    put(level.level_name, COLUMN_NAME_MAX, "x1");
    put(level.level_label, COLUMN_LABEL_MAX, "x1");
    put(level.coded_name, COLUMN_NAME_MAX, "x1");
    put(level.coded_label, COLUMN_LABEL_MAX, "x1");
    level.member = m;
    m->levels = &level;
    colname_build(m, 1);
    if (c.hint == 31) {
      // 32 - 31 = 1 character of the name.
      EXPECT_EQ(trimmed(level.column_name, COLUMN_NAME_MAX), "Lx1");
    } else {
      EXPECT_EQ(trimmed(level.column_name, COLUMN_NAME_MAX), c.column);
    }
    EXPECT_EQ(trimmed(level.level_label, COLUMN_LABEL_MAX), "Long name x1");
  }
}

TEST(ColnameBuild, LongLabelAndLevelShareTheLabelField) {
  // 200 + 1 + 100 > 256: the level keeps its 100, the label 155.
  censurv_test::TestHost host;
  MemberNameRecord* m = colname_records_alloc(1, g_host->general_pool);
  ASSERT_NE(m, nullptr);
  put(m->name, COLUMN_NAME_MAX, "V");
  put(m->label, COLUMN_LABEL_MAX, std::string(200, 'L'));
  LevelNameRecord level{};
  put(level.level_name, COLUMN_NAME_MAX, std::string(32, 'T'));
  put(level.level_label, COLUMN_LABEL_MAX, std::string(100, 'T'));
  put(level.coded_label, COLUMN_LABEL_MAX, std::string(150, 'C'));
  level.member = m;
  m->levels = &level;
  colname_build(m, 1);
  EXPECT_EQ(std::string(level.level_label, 256), std::string(155, 'L') + " " + std::string(100, 'T'));
  // Both parts above 128: the label keeps 128, the level 127.
  EXPECT_EQ(std::string(level.coded_label, 256), std::string(128, 'L') + " " + std::string(127, 'C'));
}

TEST(ColnameBuildCrossed, TwoContinuousMembersShareTheName) {
  censurv_test::TestHost host;
  ContinuousNameRecord a{}, b{};
  put(a.name, COLUMN_NAME_MAX, std::string(32, 'A'));
  put(a.label, COLUMN_LABEL_MAX, "");
  put(b.name, COLUMN_NAME_MAX, std::string(32, 'B'));
  put(b.label, COLUMN_LABEL_MAX, "Bee");
  ContinuousNameRecord* conts[2] = {&a, &b};
  ColumnNameRecord col{};
  col.continuous = conts;
  col.continuous_count = 2;
  col.separator = " * ";
  col.separator_length = 3;
  colname_build_crossed(&col, 1);
  // The first keeps 31, the second 1 character; labels: a's name (no label), b's label.
  EXPECT_EQ(std::string(col.name, 32), std::string(31, 'A') + "B");
  EXPECT_EQ(trimmed(col.label, COLUMN_LABEL_MAX), std::string(32, 'A') + " * Bee");
}

TEST(NameRules, NumberLikeTexts) {
  censurv_test::TestHost host;
  struct Case {
    const char* in;
    bool any;
    const char* out;
  };
  const Case cases[] = {
      {"-1.5", false, "N1D5"}, {"+2E-3", false, "P2EN3"}, {"E5", false, "E5"},
      {"1.5a", false, "1.5a"}, {"-1.5", true, "-1.5"},
  };
  for (const Case& c : cases) {
    char field[8];
    put(field, 8, c.in);
    rewrite_number_text(field, 8, c.any);
    EXPECT_EQ(trimmed(field, 8), c.out) << c.in;
  }
}

}  // namespace
