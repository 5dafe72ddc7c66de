// Coding rows of CLASS levels, effect blocks and whole design rows, checked
// value by value against rows worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "design/access/level_context.h"
#include "design/records/class_level_coding.h"
#include "design/records/effect_spec.h"
#include "design/rows/design_rows.h"

namespace {

struct CodingCase {
  const char* what;
  int coding, levels, reference, level, n;
  double raw;  // raw value of the level (numeric variable)
  std::vector<double> want;
};

TEST(ClassLevelCoding, RowsOfTheDirectCodes) {
  const double c9 = std::sqrt(4.5 / 8);  // coding 9, n = 2: 0.75
  const CodingCase cases[] = {
      {"effect below reference", 0, 3, 2, 0, 2, 0, {1, 0}},
      {"effect middle", 0, 3, 2, 1, 2, 0, {0, 1}},
      {"effect reference", 0, 3, 2, 2, 2, 0, {-1, -1}},
      {"reference coding, reference level", 2, 3, 2, 2, 2, 0, {0, 0}},
      {"reference coding, above a first reference", 2, 3, 0, 2, 2, 0, {0, 1}},
      {"polynomial of value 2", 4, 4, 3, 1, 3, 2, {2, 4, 8}},
      {"polynomial of value 0", 4, 4, 3, 1, 3, 0, {0, 0, 0}},
      {"ordinal first level", 7, 4, 3, 0, 3, 0, {0, 0, 0}},
      {"ordinal third level", 7, 4, 3, 2, 3, 0, {1, 1, 0}},
      {"bathtub level 1", 9, 3, 2, 1, 2, 0, {c9, -c9}},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LevelValue> raw(static_cast<size_t>(c.levels));
    raw[static_cast<size_t>(c.level)].number = c.raw;
    DesignVariable v{};
    v.coding = c.coding;
    v.level_count = c.levels;
    v.reference_level = c.reference;
    v.raw = raw.data();
    std::vector<double> row(static_cast<size_t>(c.n), 99.0);
    code_class_level(&v, row.data(), c.level, c.n, 1.0);
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(row[static_cast<size_t>(j)], c.want[static_cast<size_t>(j)], 1e-15) << j;
  }
}

TEST(ClassLevelCoding, UnknownLevelGivesZerosAndStaysInsideTheRow) {
  // Level -1 (no level) must neither write before the row nor read a raw
  // value before the level table; its row is all 0.
  for (int coding : {0, 2, 4, 7, 9}) {
    SCOPED_TRACE(coding);
    std::vector<LevelValue> raw(3);
    DesignVariable v{};
    v.coding = coding;
    v.level_count = 3;
    v.reference_level = 2;
    v.raw = raw.data();
    double buffer[4] = {99, 99, 99, 99};  // buffer[0] guards the position before the row
    code_class_level(&v, buffer + 1, -1, 2, 1.0);
    EXPECT_EQ(buffer[0], 99.0);
    EXPECT_EQ(buffer[1], 0.0);
    EXPECT_EQ(buffer[2], 0.0);
    EXPECT_EQ(buffer[3], 99.0);
  }
}

TEST(ClassLevelCoding, MatrixCodesReadTheirRowAndScale) {
  // An orthogonal coding of 3 levels: the row of the level times the scale.
  double matrix[6] = {1, 2, 3, 4, 5, 6};
  DesignVariable v{};
  v.coding = 1;
  v.level_count = 3;
  v.coding_matrix = matrix;
  double row[2];
  code_class_level(&v, row, 2, 2, 0.5);
  EXPECT_EQ(row[0], 2.5);
  EXPECT_EQ(row[1], 3.0);
  v.coding_matrix = nullptr;  // fewer than two levels: no matrix, a zero row
  code_class_level(&v, row, 1, 2, 1.0);
  EXPECT_EQ(row[0], 0.0);
  EXPECT_EQ(row[1], 0.0);
}

// A design of hand-made records: CLASS A (3 levels), B (2 levels), one
// continuous variable, reduced-rank coding 0 with the last level as reference.
struct SmallDesign {
  DesignVariable classes[2]{};
  DesignEffect effects[3]{};
  EffectLookup lookup[3]{};
  int32_t members_ab[2] = {0, 1};
  int32_t levels[2] = {0, 0};
  double continuous[2] = {0, 0};
  double work[8]{};
  ModelDesign d{};
  LevelContext c{};
  SmallDesign() {
    classes[0].level_count = 3;
    classes[0].reference_level = 2;
    classes[1].level_count = 2;
    classes[1].reference_level = 1;
    d.class_count = 2;
    d.class_vars = classes;
    d.continuous_count = 1;
    d.flags = DESIGN_REDUCED_RANK;
    d.effect_lookup = lookup;
    d.effects = effects;
    c.design = &d;
    c.class_levels = levels;
    c.continuous_values = continuous;
    c.level_work = work;
  }
};

TEST(DesignRows, TwoCrossedReducedRankMembersVaryLastFastest) {
  SmallDesign s;
  DesignEffect& ab = s.effects[0];
  ab.crossed_count = 2;
  ab.crossed = s.members_ab;
  ab.class_count = 2;
  ab.class_members = s.members_ab;
  ab.class_column_count = 2;
  ab.column_count = 2;
  s.d.effect_count = 1;
  s.lookup[0].value = 3.0;
  // (A level, B level) -> the product of the effect-coded rows times the value.
  struct Case {
    int a, b;
    double want[2];
  };
  const Case cases[] = {{0, 0, {3, 0}}, {1, 0, {0, 3}}, {2, 0, {-3, -3}}, {0, 1, {-3, 0}}, {2, 1, {3, 3}}};
  for (const Case& k : cases) {
    s.levels[0] = k.a;
    s.levels[1] = k.b;
    double block[2] = {9, 9};
    EXPECT_EQ(fill_effect_columns(&s.c, 0, block), 2);
    EXPECT_EQ(block[0], k.want[0]) << k.a << k.b;
    EXPECT_EQ(block[1], k.want[1]) << k.a << k.b;
  }
}

TEST(DesignRows, WholeRowWithInterceptMainEffectAndConstructedBlock) {
  SmallDesign s;
  s.d.total_columns = 6;
  s.d.effect_count = 3;
  // Intercept at 0; A (reduced rank: 2 columns) at 1; a constructed-only effect at 3.
  s.effects[0].column_count = s.effects[0].class_column_count = 1;
  s.lookup[0].value = 1;
  s.effects[1].first_column = 1;
  s.effects[1].crossed_count = s.effects[1].class_count = 1;
  s.effects[1].crossed = s.effects[1].class_members = s.members_ab;
  s.effects[1].class_column_count = s.effects[1].column_count = 2;
  s.lookup[1].value = 1;
  // The constructed effect: a collection of the continuous variable alone.
  int32_t cont[1] = {0};
  double buffer[3];
  ConstructedEffect ce{};
  ce.type = 2;
  ce.continuous_count = 1;
  ce.continuous = cont;
  ce.buffer = buffer;
  ce.value_count = 1;
  ce.column_count = 1;
  s.d.constructed_count = 1;
  s.d.constructed = &ce;
  int32_t member[1] = {0};
  s.effects[2].first_column = 3;
  s.effects[2].constructed_count = 1;
  s.effects[2].constructed = member;
  s.effects[2].column_count = 1;
  s.levels[0] = 1;
  s.continuous[0] = 4.5;
  std::vector<double> row(6, 7.0);
  fill_design_row(&s.c, nullptr, nullptr, row.data());
  EXPECT_EQ(row, (std::vector<double>{1, 0, 1, 4.5, 0, 0}));
  // Given arrays are copied into the context first.
  const int32_t levels[2] = {2, 0};
  const double values[1] = {-1};
  fill_design_row(&s.c, values, levels, row.data());
  EXPECT_EQ(row, (std::vector<double>{1, -1, -1, -1, 0, 0}));
}

TEST(DesignRows, ConstructedMembersWidenTheClassBlockFirstMemberSlowest) {
  SmallDesign s;
  s.d.flags = 0;  // full rank: one column per level combination
  s.d.total_columns = 6;
  s.d.effect_count = 1;
  DesignEffect& e = s.effects[0];
  e.crossed_count = e.class_count = 1;
  e.crossed = e.class_members = s.members_ab;
  e.class_column_count = 3;
  e.column_count = 6;
  // A collection of two continuous variables gives the values (2, 10).
  int32_t cont[2] = {0, 1};
  s.continuous[0] = 2;
  s.continuous[1] = 10;
  double values[2];
  ConstructedEffect ce{};
  ce.type = 2;
  ce.continuous_count = 2;
  ce.continuous = cont;
  ce.buffer = values;
  ce.value_count = 2;
  s.d.constructed_count = 1;
  s.d.constructed = &ce;
  int32_t member[1] = {0};
  e.constructed_count = 1;
  e.constructed = member;
  s.lookup[0].value = 1;
  s.lookup[0].combination = 1;
  std::vector<double> row(6);
  fill_design_row(&s.c, nullptr, nullptr, row.data());
  EXPECT_EQ(row, (std::vector<double>{0, 2, 0, 0, 10, 0}));
}

}  // namespace
