// The design builder, effect names, list de-duplication, unique column
// names, the missing-value test and the typed record sort.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "design/levelize/levelize_engine.h"
#include "design/naming/column_names.h"
#include "design/records/effect_spec.h"
#include "design/records/missing_test.h"
#include "hostif/missing_value.h"
#include "tests/design/design_fixture.h"

using design_test::DesignWorld;

namespace {

const char* kMeta =
    R"({"columns": {"c20": {"type": "char", "length": 20}, "fmt": {"type": "num", "format": "BEST5."}}})";
const char* kData = "n,c20,fmt\n1,x,2\n";

TEST(DesignBuild, ClassWidthsAndOffsetsByRule) {
  censurv_test::TestHost host;
  struct Case {
    int32_t rule;
    std::vector<int32_t> widths;
  };
  const Case cases[] = {
      {-1, {12, 20, 5}},  // unformatted number 12, character its length, format its width
      {0, {16, 16, 16}},
      {7, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    DesignWorld w(kData, kMeta);
    w.list({"n", "c20", "fmt"});
    w.design().class_width_rule = c.rule;
    ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
    const ModelDesign& d = w.design();
    ASSERT_EQ(d.class_count, 3);
    int32_t offset = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d.class_vars[i].formatted_width, c.widths[i]);
      EXPECT_EQ(d.class_vars[i].offset, offset);
      EXPECT_EQ(d.class_vars[i].order, 'U');
      EXPECT_EQ(d.class_vars[i].reference_level, REFERENCE_LAST);
      offset += c.widths[i];
    }
    EXPECT_EQ(d.class_width_sum, offset);
    // The survival procedure's call: the intercept alone, flags 0x40 and 0x10 clear.
    EXPECT_EQ(d.effect_count, 1);
    EXPECT_STREQ(d.effects[0].name, "Intercept");
    EXPECT_EQ(d.flags & (DESIGN_NO_INTERCEPT | DESIGN_REDUCED_RANK), 0);
    EXPECT_EQ(d.effect_name_limit, 20);
  }
}

TEST(DesignBuild, InterceptNameAsWrittenIsNormalised) {
  censurv_test::TestHost host;
  DesignWorld w(kData, kMeta);
  w.list({"n"});
  static char name[] = "INTERCEPT  ";
  EffectSpec spec{};
  spec.name = name;
  spec.name_length = 11;
  OptionEntry* e = statement_entry(w.head(), 3);
  e->count = 1;
  e->items = &spec;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 1, 0), 0);
  ASSERT_EQ(w.design().effect_count, 1);  // no intercept slot: the written effect only
  EXPECT_STREQ(w.design().effects[0].name, "Intercept");
  EXPECT_EQ(w.design().flags & DESIGN_NO_INTERCEPT, DESIGN_NO_INTERCEPT);
}

TEST(DesignBuild, EffectNameWithConstructedMember) {
  HostVarInfo a{}, b{};
  std::strcpy(a.name, "A");
  a.name_length = 1;
  std::strcpy(b.name, "B");
  b.name_length = 1;
  DesignVariable classes[2] = {};
  classes[0].info = &a;
  classes[1].info = &b;
  static char x[] = "X";
  ConstructedEffect ce{};
  ce.name = x;
  ce.name_length = 1;
  int32_t members[2] = {0, 1};
  int32_t constructed[1] = {0};
  censurv_test::TestHost host;
  for (auto [limit, expect] : {std::pair{20, "X*A(B)"}, std::pair{3, "X*A"}}) {
    ModelDesign d{};
    d.class_vars = classes;
    d.class_count = 2;
    d.constructed = &ce;
    d.constructed_count = 1;
    d.effect_name_limit = limit;
    DesignEffect e{};
    e.class_members = members;
    e.crossed = members;
    e.crossed_count = 1;
    e.nested = members + 1;
    e.nested_count = 1;
    e.class_count = 2;
    e.constructed = constructed;
    e.constructed_count = 1;
    effect_build_name(&d, &e);
    EXPECT_STREQ(e.name, expect);
  }
}

TEST(DesignBuild, IntListUnique) {
  int32_t v[6] = {3, 1, 3, -1, 2, 1};
  ASSERT_EQ(int_list_unique(v, 6), 3);
  EXPECT_EQ(std::vector<int32_t>(v, v + 3), (std::vector<int32_t>{3, 1, 2}));
}

TEST(ColumnNames, RepeatsGetCounters) {
  censurv_test::TestHost host;
  std::string long32(32, 'L');
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {{"A", "A", "A"}, {"A", "A2", "A3"}},
      {{long32, long32}, {long32, long32.substr(0, 31) + "2"}},  // digits over the last character
      {{"B", "C"}, {"B", "C"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> store = c.names;
    std::vector<char*> names;
    for (auto& s : store) names.push_back(s.data());
    ModelDesign d{};
    d.total_columns = static_cast<int32_t>(names.size());
    d.column_names = names.data();
    for (auto& s : store) d.longest_name = std::max<int32_t>(d.longest_name, static_cast<int32_t>(s.size()));
    DesignInput in{};
    in.pool = g_host->general_pool;
    LevelContext ctx{};
    ctx.design = &d;
    ctx.input = &in;
    make_column_names_unique(&ctx);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(std::string(d.column_names[i]), c.expect[i]);
    EXPECT_EQ((d.flags2 & DESIGN2_NAMES_CHANGED) != 0, c.names != c.expect);
  }
}

TEST(MissingValue, AllExponentBitsSet) {
  struct Case {
    double x;
    int expect;
  };
  const Case cases[] = {
      {ordinary_missing(), 1},
      {std::bit_cast<double>(0xFFFFB60000000000ull), 1},  // 'I'
      {std::numeric_limits<double>::infinity(), 1},
      {-std::numeric_limits<double>::infinity(), 1},
      {std::numeric_limits<double>::quiet_NaN(), 1},
      {0.0, 0},
      {-1.5, 0},
      {DBL_MAX, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(is_missing_value(c.x), c.expect) << c.x;
  EXPECT_EQ(c_string_length(nullptr), 0);
  EXPECT_EQ(c_string_length("abc"), 3);
}

TEST(TypedSort, DoublesWithMissingAndDescendingIntegers) {
  // Missing values sort below every number and equal to each other.
  std::vector<double> d = {3.0, ordinary_missing(), -2.0, 10.0};
  std::vector<int32_t> perm = {0, 1, 2, 3};
  sort_typed_records(d.data(), 4, perm.data(), "D", nullptr, 8, 8);
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 2, 0, 3}));
  EXPECT_TRUE(is_missing_value(d[0]));
  EXPECT_EQ(d[3], 10.0);

  std::vector<int64_t> l = {5, 9, 1};
  std::vector<int32_t> p2 = {0, 1, 2};
  sort_typed_records(l.data(), 3, p2.data(), "-L", nullptr, 8, 8);
  EXPECT_EQ(l, (std::vector<int64_t>{9, 5, 1}));
  EXPECT_EQ(p2, (std::vector<int32_t>{1, 0, 2}));
}

}  // namespace
