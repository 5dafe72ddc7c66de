// Whether an observation is usable for a design with lag and multimember
// effects: the flag bits of the per-observation lookup, worked out by hand
// from the data.
#include <gtest/gtest.h>

#include <vector>

#include "design/access/level_context.h"
#include "tests/design/design_fixture.h"
#include "tests/design/effect_statement.h"
#include "tests/design/written_effects.h"

namespace {

using design_test::DesignWorld;
using design_test::EffectStatement;

std::vector<int> flags_of_every_observation(DesignWorld& w, EffectStatement& s) {
  w.head()->next = &s.node;
  design_test::EffectList effects(w.head(), {{{design_test::effect_statement_code(0)}, {}, {}}});
  std::vector<int> flags;
  EXPECT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.design().flags |= DESIGN_RAW_CONTINUOUS;
  if (levelize_design(&w.context()) == LEVELIZE_OK)
    for (const auto& row : w.read_all()) flags.push_back(row.flags);
  else ADD_FAILURE() << "levelization failed";
  w.head()->next = nullptr;
  return flags;
}

TEST(ConstructedUsability, UnknownLagLevelLeavesTheObservationOut) {
  censurv_test::TestHost host;
  // Lag 1 of g over the time levels 1, 2, 3 within groups grp. Group 1 has
  // no observation at time 2, so its observation at time 3 has no lag
  // level; the first time of a group lies before the lag (a zero block).
  DesignWorld w(
      "grp,t,g\n"
      "1,1,a\n"
      "1,3,b\n"
      "2,1,a\n"
      "2,2,b\n"
      "2,3,a\n");
  w.list({"g"});
  EffectStatement s("L", 5, {w.number("g")});
  s.ints(24, {w.number("t")});
  s.ints(23, {w.number("grp")});
  EXPECT_EQ(flags_of_every_observation(w, s),
            (std::vector<int>{0, LEVEL_FLAG_BAD_EFFECT | LEVEL_FLAG_MISSING_LEVEL, 0, 0, 0}));
}

TEST(ConstructedUsability, NormalizedMultimemberEffectOfZeroTotalWeight) {
  censurv_test::TestHost host;
  // Multimember M of a and b with weights wa, wb, normalized, all members
  // missing allowed.
  DesignWorld w(
      "a,b,wa,wb\n"
      "u,v,1,2\n"   // usable
      "v,u,0,0\n"   // total weight 0: cannot be normalized
      ",,1,1\n"     // every member missing: allowed, noted
      "u,,1,1\n");  // one member missing: usable, b has no level
  w.list({"a", "b"});
  EffectStatement s("M", 1, {w.number("a"), w.number("b")});
  s.ints(4, {w.number("wa"), w.number("wb")});
  s.node.flags[1] = 0x80 | 0x40;
  const int none = LEVEL_FLAG_NO_LEVEL;
  EXPECT_EQ(flags_of_every_observation(w, s), (std::vector<int>{0, LEVEL_FLAG_BAD_EFFECT | LEVEL_FLAG_MISSING_LEVEL,
                                                                none | LEVEL_FLAG_CONSTRUCTED, none}));
}

}  // namespace
