// Reading observations in blocks (row_fetch_block of table 203): the same
// values a row reader gives one observation at a time, by position in the
// BY group, with the current observation and the next read where reading one
// at a time would leave them; out of memory, a read that failed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "host/data/data_services.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "tests/common/test_folder.h"
// The program's operator new is side_by_side_test.cpp's.
#define CENSURV_FAILING_ALLOCATIONS_ELSEWHERE
#include "tests/common/failing_allocations.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

namespace fs = std::filesystem;

namespace {

// A row of the layout below: x raw, x formatted (6 bytes), c raw (3 bytes).
constexpr int kStride = 24;

class RowBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = censurv_test::fresh_test_folder("censurv_row_blocks");
    halvex::data_set_work_dir(dir_.string());
    // Two BY groups (g = 1: lines 2-4 and 6; g = 2: lines 7-8), a blank line
    // inside, a missing value and a text longer than its column.
    std::ofstream(dir_ / "b.csv", std::ios::binary) << "g,x,c\n1,1.5,ab\n1,.,abcd\n1,3,\n\n1,4.25,z\n2,5,y\n2,6,x\n";
    std::string error;
    ds_ = halvex::data_set_open_input("b", &error);
    ASSERT_NE(ds_, nullptr) << error;
    ASSERT_EQ(halvex::data_set_set_by_names(ds_, {"g"}, {false}, false, nullptr), 0);
    ASSERT_EQ(host_row_reader_create(ds_, 3, &reader_, 0), 0);
    ASSERT_EQ(host_row_add_column(reader_, 2, 0, 0, 8, HOST_COLUMN_RAW, 0, 0), 0);
    ASSERT_EQ(host_row_add_column(reader_, 2, 8, 0, 6, HOST_COLUMN_FORMATTED, 0, 0), 0);
    ASSERT_EQ(host_row_add_column(reader_, 3, 14, 0, 3, HOST_COLUMN_RAW, 0, 0), 0);
    ASSERT_EQ(host_row_layout_end(reader_), 0);
  }
  void TearDown() override {
    host_row_reader_release(reader_);
    halvex::data_set_close(ds_, false, nullptr);
    fs::remove_all(dir_);
  }
  // The group's rows read one at a time, as the per-observation readers do.
  std::vector<std::string> one_at_a_time() {
    std::vector<std::string> rows;
    host_ds_start_pass(ds_, HOST_PASS_REWIND);
    while (host_read_next_record(ds_, HOST_READ_REQUEST_NEXT) == HOST_READ_OK) {
      char row[kStride] = {};
      EXPECT_EQ(host_row_fetch(reader_, row), 0);
      rows.emplace_back(row, 17);
    }
    return rows;
  }
  int64_t current_line() {
    int64_t line = -1;
    EXPECT_EQ(host_ds_query(ds_, HOST_DS_ITEM_CURRENT_LINE, &line), 0);
    return line;
  }

  censurv_test::TestHost host_;
  fs::path dir_;
  HostDataSet* ds_ = nullptr;
  HostRowReader* reader_ = nullptr;
};

TEST_F(RowBlocks, BlocksGiveTheRowsOfReadingOneAtATime) {
  ASSERT_TRUE(host_row_fetch_block_offered());
  host_ds_start_pass(ds_, HOST_PASS_BY_GROUPS);
  const std::vector<int64_t> group_sizes = {4, 2};
  for (int64_t size : group_sizes) {
    ASSERT_NE(host_ds_next(ds_), 0);
    const std::vector<std::string> want = one_at_a_time();
    ASSERT_EQ(static_cast<int64_t>(want.size()), size);
    // Blocks of 3 rows: a full block, then what is left of the group.
    char rows[3 * kStride];
    std::vector<std::string> got;
    host_ds_start_pass(ds_, HOST_PASS_REWIND);
    for (int64_t first = 0;; first += 3) {
      std::memset(rows, 0, sizeof rows);
      const int64_t n = host_row_fetch_block(reader_, first, 3, rows, kStride);
      ASSERT_EQ(n, std::min<int64_t>(3, std::max<int64_t>(size - first, 0)));
      if (n == 0) break;
      for (int64_t k = 0; k < n; ++k) got.emplace_back(rows + k * kStride, 17);
    }
    EXPECT_EQ(got, want);
    // Past the end nothing is current and reading one at a time is at the end.
    EXPECT_EQ(current_line(), 0);
    EXPECT_EQ(host_read_next_record(ds_, HOST_READ_REQUEST_NEXT), HOST_READ_END);
  }
  EXPECT_EQ(host_ds_next(ds_), 0);
}

TEST_F(RowBlocks, TheLastRowReadIsCurrentAndReadingGoesOnAfterIt) {
  host_ds_start_pass(ds_, HOST_PASS_BY_GROUPS);
  ASSERT_NE(host_ds_next(ds_), 0);
  char rows[2 * kStride] = {};
  // Observations 1 and 2 of the first group: lines 3 and 4 (the blank line
  // 5 is no observation, so observation 3 stands on line 6).
  ASSERT_EQ(host_row_fetch_block(reader_, 1, 2, rows, kStride), 2);
  double x;
  std::memcpy(&x, rows + kStride, 8);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(std::string(rows + 8, 6), "     .");
  EXPECT_EQ(std::string(rows + 14, 3), "abc");  // cut at the column's width
  EXPECT_EQ(std::string(rows + kStride + 14, 3), "   ");  // an empty text is blanks
  EXPECT_EQ(current_line(), 4);
  ASSERT_EQ(host_read_next_record(ds_, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
  EXPECT_EQ(current_line(), 6);
  // One row back: a block of one makes any observation of the group current.
  ASSERT_EQ(host_row_fetch_block(reader_, 0, 1, rows, kStride), 1);
  EXPECT_EQ(current_line(), 2);
  EXPECT_EQ(std::string(rows + 8, 6), "   1.5");
}

TEST_F(RowBlocks, BadRequestsReadNothing) {
  host_ds_start_pass(ds_, HOST_PASS_BY_GROUPS);
  ASSERT_NE(host_ds_next(ds_), 0);
  char rows[kStride] = {};
  EXPECT_EQ(host_row_fetch_block(nullptr, 0, 1, rows, kStride), -1);
  EXPECT_EQ(host_row_fetch_block(reader_, -1, 1, rows, kStride), -1);
  EXPECT_EQ(host_row_fetch_block(reader_, 0, -1, rows, kStride), -1);
  EXPECT_EQ(host_row_fetch_block(reader_, 0, 1, nullptr, kStride), -1);
  EXPECT_EQ(host_row_fetch_block(reader_, 0, 1, rows, 0), -1);
  EXPECT_EQ(host_row_fetch_block(reader_, 0, 0, rows, kStride), 0);
  EXPECT_EQ(std::string(rows, kStride), std::string(kStride, '\0'));
}

// No memory to read a block (here the side-by-side job's own list): the
// host says so in the log and answers as a read that failed, with no
// exception out of its table; the data set reads no more.
TEST_F(RowBlocks, NoMemoryIsAFailedReadWithAnError) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  host_ds_start_pass(ds_, HOST_PASS_BY_GROUPS);
  ASSERT_NE(host_ds_next(ds_), 0);
  host_.take_log();
  char rows[2 * kStride] = {};
  int64_t got = 0;
  bool thrown = false;
  censurv_test::allocations_first = 0;
  censurv_test::failing_allocations = 1;
  try {
    got = host_row_fetch_block(reader_, 0, 2, rows, kStride);
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  censurv_test::failing_allocations = 0;
  EXPECT_FALSE(thrown);
  EXPECT_EQ(got, -1);
  EXPECT_NE(host_.take_log().find("ERROR: Insufficient memory: the data set's observations could not be read."),
            std::string::npos);
  EXPECT_EQ(host_row_fetch_block(reader_, 0, 2, rows, kStride), -1);
}

// A host whose table was made before the slot: the wrapper says so and reads
// nothing, so that the module reads one observation at a time.
TEST_F(RowBlocks, AnOlderTableHasNoBlockReading) {
  glue_test::TableSwap<DataSetServices> older(HOST_TABLE_DATASET);
  older->size = offsetof(DataSetServices, row_fetch_block);
  EXPECT_FALSE(host_row_fetch_block_offered());
  char rows[kStride] = {};
  EXPECT_EQ(host_row_fetch_block(reader_, 0, 1, rows, kStride), -1);
}

}  // namespace
