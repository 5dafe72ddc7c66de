// DataInfo and CensoredSummary of a BY group, and the value cells of a
// character level longer than its cell.
#include <cmath>

#include "tests/procedure/driver_fixture.h"
#include "procedure/tables/value_columns.h"

namespace driver_test {
namespace {

TEST(Summaries, CensoredSummaryCountsTheCosmesisGroups) {
  Step step;
  step.load(cosmesis());
  ASSERT_EQ(write_censored_summary(&step.s), 0);
  auto t = step.tables("CensoredSummary");
  ASSERT_EQ(t.size(), 1u);
  // Two groups and the total row (hand count of cosmesis.csv: Rad 46, RadChem 48).
  const auto* total = t[0].column("Total");
  ASSERT_EQ(total->numbers, (std::vector<double>{46, 48, 94}));
  EXPECT_EQ(t[0].column("Group")->numbers[0], 1);
  EXPECT_EQ(t[0].column("Group")->numbers[1], 2);
  EXPECT_TRUE(std::isnan(t[0].column("Group")->numbers[2]));  // 'T' without STRATA variables
  const auto* right = t[0].column("RightCensored");
  const auto* text = t[0].column("RightCensoredChar");
  for (size_t r = 0; r < 3; ++r) {
    char expect[64];
    std::snprintf(expect, sizeof expect, "%d (%.1f%%)", int(right->numbers[r]),
                  100 * right->numbers[r] / total->numbers[r]);
    EXPECT_EQ(text->texts[r], expect);
  }
  EXPECT_EQ(t[0].column("Stratum"), nullptr);
}

TEST(Summaries, CensoredTextsFitTheirCells) {
  Step step(0);
  step.load({});
  step.cells.assign(1, CensorCell{});
  step.cells[0] = {3, 7, 4, 0, 0};  // 3 exact, 4 left of 7
  step.s.censor_cells = step.cells.data();
  ASSERT_EQ(write_censored_summary(&step.s), 0);
  auto t = step.tables("CensoredSummary");
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].rows, 1u);  // one cell: no total row
  EXPECT_EQ(t[0].column("ExactTimeChar")->texts[0], "3 (42.9%)");
  // Ten million and more: the count stays whole within 16 bytes.
  step.cells[0] = {12345678, 12345678, 0, 0, 0};
  ASSERT_EQ(write_censored_summary(&step.s), 0);
  t = step.tables("CensoredSummary");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].column("ExactTimeChar")->texts[0], "12345678 (100%)");
  EXPECT_EQ(t[1].column("LeftCensoredChar")->texts[0], "0 (0.0%)");
}

TEST(Summaries, DataInfoLines) {
  Step step;
  std::memcpy(step.s.input_name.text, "WORK.COSMESIS", 13);
  step.s.input_name.length = 13;
  step.load(cosmesis());
  write_data_info_table(&step.s);
  auto f = halvex::output_inspect_factoids();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].first, "DataInfo");
  std::vector<std::string> labels;
  for (auto& it : f[0].second) labels.push_back(it.first);
  // No label, no FREQ, BOOT off, no TEST statement.
  EXPECT_EQ(labels, (std::vector<std::string>{"Data Set", "Left Boundary", "Right Boundary", "Estimation Method",
                                              "Number of Observations Read", "Number of Observations Used",
                                              "Number of Imputations for Standard Errors", "Imputation Seed"}));
  EXPECT_EQ(f[0].second[0].second, "WORK.COSMESIS");
  EXPECT_EQ(f[0].second[4].second, "94");
}

TEST(ValueCells, LongCharacterLevelIsCutAtTheCell) {
  std::string text(300, 'x');
  LevelValue v{};
  v.text = text.c_str();
  v.length = 300;
  int32_t type = HOST_VAR_CHARACTER;
  LevelRecord r{};
  r.level_values = &v;
  r.var_types = &type;
  std::vector<char> cell(VALUE_CELL_BYTES + 8, '#');
  copy_level_value(&r, 0, cell.data(), VALUE_CELL_BYTES);
  EXPECT_EQ(std::string(cell.data(), VALUE_CELL_BYTES), std::string(VALUE_CELL_BYTES, 'x'));
  EXPECT_EQ(std::string(cell.data() + VALUE_CELL_BYTES, 8), std::string(8, '#'));
}

}  // namespace
}  // namespace driver_test
