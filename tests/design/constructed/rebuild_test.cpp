// The design is built again for every BY group: the variables that EFFECT
// statements added to the tables must come back where the constructed
// effects' indices point, with the options they were added with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "design/constructed/constructed_options.h"
#include "design/records/effect_spec.h"
#include "tests/design/design_fixture.h"
#include "tests/design/effect_statement.h"
#include "tests/design/written_effects.h"

namespace {

using design_test::DesignWorld;
using design_test::EffectStatement;

// g, a, b CLASS; x1, x2 continuous only through an EFFECT statement; t a
// time and grp a group variable only through a lag effect.
const char* kData =
    "g,a,b,x1,x2,t,grp\n"
    "p,u,v,1,2,1,1\n"
    "q,v,u,2,5,2,1\n"
    "p,u,u,3,1,1,2\n"
    "q,v,v,4,3,2,2\n";

struct Snapshot {
  std::vector<std::string> classes, continuous;
  std::vector<int> coding, multimember;
  bool operator==(const Snapshot&) const = default;
};
void PrintTo(const Snapshot& s, std::ostream* out) {
  *out << "CLASS";
  for (size_t i = 0; i < s.classes.size(); ++i)
    *out << " " << s.classes[i] << "/" << s.coding[i] << "/" << s.multimember[i];
  *out << "; continuous";
  for (const std::string& n : s.continuous) *out << " " << n;
}

std::string name_of(const DesignVariable& v) {
  return v.info ? std::string(v.info->name, static_cast<size_t>(v.info->name_length)) : "?";
}

Snapshot snapshot(const ModelDesign& d) {
  Snapshot s;
  for (int i = 0; i < d.class_count; ++i) {
    s.classes.push_back(name_of(d.class_vars[i]));
    s.coding.push_back(d.class_vars[i].coding);
    s.multimember.push_back(d.class_vars[i].multimember);
  }
  for (int k = 0; k < d.continuous_count; ++k) s.continuous.push_back(name_of(d.continuous_vars[k]));
  return s;
}

// Every member index of every constructed effect lies inside its table.
void expect_members_inside(const ModelDesign& d) {
  for (int k = 0; k < d.constructed_count; ++k) {
    const ConstructedEffect& ce = d.constructed[k];
    for (int m = 0; m < ce.continuous_count; ++m) EXPECT_LT(ce.continuous[m], d.continuous_count) << k;
    for (int m = 0; m < ce.class_count; ++m) EXPECT_LT(ce.class_members[m], d.class_count) << k;
    if (ce.lag != nullptr) {
      EXPECT_LT(ce.lag->time_var, d.class_count);
      for (int m = 0; m < ce.lag->lag_var_count; ++m) EXPECT_LT(ce.lag->lag_vars[m], d.class_count);
    }
  }
}

TEST(DesignRebuild, ConstructedVariablesComeBackForTheNextGroup) {
  censurv_test::TestHost host;
  struct Case {
    const char* what;
    int type;
    std::vector<const char*> vars;
    Snapshot want;  // the tables after every build
  };
  const Case cases[] = {
      {"collection of two unlisted variables", 2, {"x1", "x2"}, {{"g", "a", "b"}, {"x1", "x2"}, {0, 0, 0}, {0, 0, 0}}},
      {"multimember of two CLASS variables", 1, {"a", "b"}, {{"g", "a", "b"}, {}, {0, 0, 0}, {0, 1, 1}}},
      // The lag effect adds its time and group variables with reference coding.
      {"lag of a CLASS variable", 5, {"g"}, {{"g", "a", "b", "t", "grp"}, {}, {0, 0, 0, 2, 2}, {0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignWorld w(kData);
    w.list({"g", "a", "b"});
    std::vector<int32_t> numbers;
    for (const char* v : c.vars) numbers.push_back(w.number(v));
    EffectStatement s("E", c.type, numbers);
    if (c.type == 5) {
      s.ints(24, {w.number("t")});
      s.ints(23, {w.number("grp")});
    }
    w.head()->next = &s.node;
    // Intercept and the EFFECT statement's effect.
    const std::vector<int32_t> member{design_test::effect_statement_code(0)};
    design_test::EffectList effects(w.head(), {{member, {}, {}}});
    ModelDesign& d = w.design();
    for (int group = 0; group < 2; ++group) {
      SCOPED_TRACE(group);
      ASSERT_EQ(design_build(&d, w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
      EXPECT_EQ(snapshot(d), c.want);
      expect_members_inside(d);
      ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
      EXPECT_EQ(d.effect_count, 2);
      EXPECT_GT(d.total_columns, 1);
    }
    w.head()->next = nullptr;
  }
}

}  // namespace
