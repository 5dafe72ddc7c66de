// Effects that cross an EFFECT statement with a CLASS variable: every design
// column has its own row in the effect's column map (constructed column
// first, then the CLASS levels), so names and rows follow the column layout
// of the design rows, the constructed member varying slowest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/access/level_context.h"
#include "design/records/effect_spec.h"
#include "design/rows/design_rows.h"
#include "tests/design/design_fixture.h"
#include "tests/design/effect_statement.h"
#include "tests/design/written_effects.h"

namespace {

using design_test::DesignWorld;
using design_test::EffectStatement;

// g CLASS (a, b); x1, x2 the two variables of the collection E.
const char* kData =
    "g,x1,x2\n"
    "a,1,2\n"
    "b,3,4\n";

struct Built {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;  // design row of every observation
};

// Intercept and E*g, full or reduced rank; optional value rows for g.
Built build(bool reduced, const std::vector<double>* g_values = nullptr) {
  DesignWorld w(kData);
  w.list({"g"});
  w.design().class_width_rule = -1;
  EffectStatement e("E", 2, {w.number("x1"), w.number("x2")});
  w.head()->next = &e.node;
  design_test::EffectList effects(w.head(), {{{design_test::effect_statement_code(0), 0}, {}, {}}});
  ModelDesign& d = w.design();
  Built out;
  EXPECT_EQ(design_build(&d, w.ds(), 1, 2, w.head(), 3, 0, reduced ? 1 : 0), 0);
  d.flags |= DESIGN_RAW_CONTINUOUS;
  if (levelize_design(&w.context()) != LEVELIZE_OK) {
    ADD_FAILURE() << "levelization failed";
    return out;
  }
  out.names.assign(d.column_names, d.column_names + d.total_columns);
  LevelContext& c = w.context();
  std::vector<double*> value_rows(static_cast<size_t>(d.class_count), nullptr);
  std::vector<double> values = g_values ? *g_values : std::vector<double>{};
  if (g_values != nullptr) {
    value_rows[0] = values.data();
    c.value_rows = value_rows.data();
  }
  host_ds_start_pass(w.ds(), HOST_PASS_REWIND);
  while (obs_read_next(&c)) {
    EXPECT_EQ(lookup_observation_levels(&c, nullptr, nullptr, nullptr) & LEVEL_FLAGS_UNUSABLE, 0);
    std::vector<double> row(static_cast<size_t>(d.total_columns), 99.0);
    fill_design_row(&c, nullptr, nullptr, row.data());
    out.rows.push_back(row);
  }
  c.value_rows = nullptr;
  w.head()->next = nullptr;
  return out;
}

TEST(ConstructedColumns, NamesAndRowsFollowTheColumnLayout) {
  censurv_test::TestHost host;
  struct Case {
    const char* what;
    bool reduced;
    bool value_rows;
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
  };
  const std::vector<double> g_values{0.5, 2};
  const Case cases[] = {
      // Full rank: x1·a, x1·b, x2·a, x2·b.
      {"full rank",
       false,
       false,
       {"Intercept", "Ex1ga", "Ex1gb", "Ex2ga", "Ex2gb"},
       {{1, 1, 0, 2, 0}, {1, 0, 3, 0, 4}}},
      // Reduced rank, effect coding of g (a: 1, b: -1): x1·g, x2·g.
      {"reduced rank", true, false, {"Intercept", "Ex1ga", "Ex2ga"}, {{1, 1, 2}, {1, -3, -4}}},
      // Value rows for g replace its indicators: x1·0.5, x1·2, x2·0.5, x2·2.
      {"value rows",
       false,
       true,
       {"Intercept", "Ex1ga", "Ex1gb", "Ex2ga", "Ex2gb"},
       {{1, 0.5, 2, 1, 4}, {1, 1.5, 6, 2, 8}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Built b = build(k.reduced, k.value_rows ? &g_values : nullptr);
    EXPECT_EQ(b.names, k.names);
    EXPECT_EQ(b.rows, k.rows);
  }
}

TEST(ConstructedColumns, TwoConstructedMembersFirstVaryingSlowest) {
  censurv_test::TestHost host;
  // E = (x1, x2) and F = (x3, x4) crossed with g: columns E-column (slowest),
  // F-column, then g's level: x1·x3·a, x1·x3·b, x1·x4·a, ..., x2·x4·b.
  DesignWorld w(
      "g,x1,x2,x3,x4\n"
      "a,1,2,5,6\n"
      "b,3,4,7,8\n");
  w.list({"g"});
  w.design().class_width_rule = -1;
  EffectStatement e("E", 2, {w.number("x1"), w.number("x2")});
  EffectStatement f("F", 2, {w.number("x3"), w.number("x4")});
  w.head()->next = &e.node;
  e.node.next = &f.node;
  design_test::EffectList effects(
      w.head(), {{{design_test::effect_statement_code(0), design_test::effect_statement_code(1), 0}, {}, {}}});
  ModelDesign& d = w.design();
  ASSERT_EQ(design_build(&d, w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  d.flags |= DESIGN_RAW_CONTINUOUS;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(std::vector<std::string>(d.column_names, d.column_names + d.total_columns),
            (std::vector<std::string>{"Intercept", "Ex1Fx3ga", "Ex1Fx3gb", "Ex1Fx4ga", "Ex1Fx4gb", "Ex2Fx3ga",
                                      "Ex2Fx3gb", "Ex2Fx4ga", "Ex2Fx4gb"}));
  // Rows: for g = a, x1 x3, 0, x1 x4, 0, x2 x3, 0, x2 x4, 0; for b shifted by one.
  const std::vector<std::vector<double>> want = {{1, 5, 0, 6, 0, 10, 0, 12, 0}, {1, 0, 21, 0, 24, 0, 28, 0, 32}};
  LevelContext& c = w.context();
  host_ds_start_pass(w.ds(), HOST_PASS_REWIND);
  size_t k = 0;
  while (obs_read_next(&c)) {
    ASSERT_LT(k, want.size());
    EXPECT_EQ(lookup_observation_levels(&c, nullptr, nullptr, nullptr) & LEVEL_FLAGS_UNUSABLE, 0);
    std::vector<double> row(static_cast<size_t>(d.total_columns), 99.0);
    fill_design_row(&c, nullptr, nullptr, row.data());
    EXPECT_EQ(row, want[k]) << k;
    ++k;
  }
  EXPECT_EQ(k, want.size());
  w.head()->next = nullptr;
}

}  // namespace
