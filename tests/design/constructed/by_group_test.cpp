// A design levelized for one BY group and then for the next: what the
// constructed effects learn from the data (their levels, labels, centres
// and scales) must come from the group being read, not be kept from the
// group before it.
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

struct Group {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;  // design rows of the usable observations
  std::vector<int> unusable;              // positions (from 0) of the others
};

// Builds and levelizes the design for the world's current data, then reads
// every observation's design row.
Group read_group(DesignWorld& w) {
  ModelDesign& d = w.design();
  Group g;
  EXPECT_EQ(design_build(&d, w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  d.flags |= DESIGN_RAW_CONTINUOUS;
  if (levelize_design(&w.context()) != LEVELIZE_OK) {
    ADD_FAILURE() << "levelization failed";
    return g;
  }
  g.names.assign(d.column_names, d.column_names + d.total_columns);
  LevelContext& c = w.context();
  host_ds_start_pass(w.ds(), HOST_PASS_REWIND);
  for (int k = 0; obs_read_next(&c); ++k) {
    if (lookup_observation_levels(&c, nullptr, nullptr, nullptr) & LEVEL_FLAGS_UNUSABLE) {
      g.unusable.push_back(k);
      continue;
    }
    std::vector<double> row(static_cast<size_t>(d.total_columns), 99.0);
    fill_design_row(&c, nullptr, nullptr, row.data());
    g.rows.push_back(row);
  }
  return g;
}

TEST(DesignByGroups, ConstructedLevelsComeFromEachGroup) {
  // The second group has a level the first lacks; the effect's columns,
  // their names and the rows must all have it.
  struct Case {
    const char* what;
    int type;
    const char* csv1;
    const char* csv2;
    Group want1, want2;
  };
  const Case cases[] = {
      // Lag 1 of g over the time levels t within groups grp (full rank:
      // one column per level of g). The first time of a group gives the
      // zero block; group 2 of the second data has no observation at t = 1,
      // so its observation at t = 2 has no lag level.
      {"lag of a CLASS variable",
       5,
       "g,t,grp\n"
       "p,1,1\n"
       "q,2,1\n"
       "q,1,2\n"
       "p,2,2\n",
       "g,t,grp\n"
       "r,1,1\n"
       "p,2,1\n"
       "q,3,1\n"
       "r,2,2\n"
       "p,3,2\n",
       {{"Intercept", "Lp", "Lq"}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}}, {}},
       {{"Intercept", "Lp", "Lq", "Lr"}, {{1, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}}, {3}}},
      // A collection of the continuous x and the CLASS variable g: x, then
      // an indicator per level of g.
      {"collection with a CLASS member",
       2,
       "g,x,t,grp\n"
       "p,1,1,1\n"
       "q,2,2,1\n",
       "g,x,t,grp\n"
       "r,3,1,1\n"
       "p,4,2,1\n"
       "q,5,3,1\n",
       {{"Intercept", "Lx", "Lg_p", "Lg_q"}, {{1, 1, 1, 0}, {1, 2, 0, 1}}, {}},
       {{"Intercept", "Lx", "Lg_p", "Lg_q", "Lg_r"}, {{1, 3, 0, 0, 1}, {1, 4, 1, 0, 0}, {1, 5, 0, 1, 0}}, {}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    censurv_test::TestHost host;
    DesignWorld w(k.csv1);
    w.list({"g"});
    std::vector<int32_t> vars{w.number("g")};
    if (k.type == 2) vars.insert(vars.begin(), w.number("x"));
    EffectStatement s("L", k.type, vars);
    if (k.type == 5) {
      s.ints(24, {w.number("t")});
      s.ints(23, {w.number("grp")});
    }
    w.head()->next = &s.node;
    design_test::EffectList effects(w.head(), {{{design_test::effect_statement_code(0)}, {}, {}}});
    const Group g1 = read_group(w);
    EXPECT_EQ(g1.names, k.want1.names);
    EXPECT_EQ(g1.rows, k.want1.rows);
    EXPECT_EQ(g1.unusable, k.want1.unusable);
    w.next_group(k.csv2);
    const Group g2 = read_group(w);
    EXPECT_EQ(g2.names, k.want2.names);
    EXPECT_EQ(g2.rows, k.want2.rows);
    EXPECT_EQ(g2.unusable, k.want2.unusable);
    w.head()->next = nullptr;
  }
}

TEST(DesignByGroups, StandardizedPolynomialOfEachGroup) {
  // A standardized polynomial of degree 1 in x, centred and scaled. Group 1:
  // x = 1, 2, 3; group 2: x = 10, 8, 21.
  //   Own centre and half-range: group 1 centre 2, half-range 1; group 2
  //   centre 14.5, half-range 6.5.
  //   Mean and standard deviation (frequency sums): group 1 mean 2, sd 1;
  //   group 2 mean 13, deviations -3, -5, 8, sd sqrt(98 / 2) = 7.
  struct Case {
    const char* what;
    int source;
    std::vector<double> want1, want2;
  };
  const Case cases[] = {
      {"own centre and half-range", 3, {-1, 0, 1}, {-4.5 / 6.5, -1, 1}},
      {"mean and standard deviation", 1, {-1, 0, 1}, {-3.0 / 7, -5.0 / 7, 8.0 / 7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    censurv_test::TestHost host;
    DesignWorld w("g,x\na,1\nb,2\na,3\n");
    w.list({"g"});
    EffectStatement s("P", 4, {w.number("x")});
    s.node.flags[2] = 0x04 | 0x08;  // standardized; one record of every term
    s.number(15, 1);                // degree
    s.number(16, 3);                // centre and scale
    s.number(20, k.source);
    w.head()->next = &s.node;
    design_test::EffectList effects(w.head(), {{{design_test::effect_statement_code(0)}, {}, {}}});
    for (int group = 0; group < 2; ++group) {
      SCOPED_TRACE(group + 1);
      if (group == 1) w.next_group("g,x\na,10\nb,8\na,21\n");
      const std::vector<double>& want = group == 0 ? k.want1 : k.want2;
      const Group g = read_group(w);
      ASSERT_EQ(g.rows.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(g.rows[i].size(), 2u);
        EXPECT_EQ(g.rows[i][0], 1.0);
        EXPECT_NEAR(g.rows[i][1], want[i], 1e-14) << i;
      }
    }
    w.head()->next = nullptr;
  }
}

}  // namespace
