// Data sets read from CSV files: names and libraries, types, missing values,
// the sidecar, BY groups and their order check, and the table-203/39 services
// through the module's wrappers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "host/data/data_services.h"
#include "host/data/missing_values.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "tests/common/test_host.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// A fresh folder for fixture files, removed afterwards.
class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = censurv_test::fresh_test_folder("censurv_data");
    halvex::data_set_work_dir(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  HostDataSet* open(const char* name) {
    std::string err;
    HostDataSet* ds = halvex::data_set_open_input(name, &err);
    EXPECT_NE(ds, nullptr) << err;
    return ds;
  }
  censurv_test::TestHost host_;
  fs::path dir_;
};

// Reads the observations of the current group: the value of variable `n`
// formatted, one per observation.
std::vector<std::string> group_values(HostDataSet* ds, int n) {
  std::vector<std::string> out;
  EXPECT_NE(host_ds_start_pass(ds, HOST_PASS_REWIND), 0);
  while (host_read_next_record(ds, HOST_READ_REQUEST_NEXT) == HOST_READ_OK) {
    char buf[16];
    EXPECT_EQ(host_get_formatted_value(ds, n, 16, buf), 0);
    std::string s(buf, 16);
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    out.push_back(s);
  }
  return out;
}

TEST_F(DataFolder, CosmesisTypesMissingValuesAndGroups) {
  // Independent counts from the file's lines: rows per treatment.
  std::ifstream in(censurv_test::test_data("cosmesis.csv"));
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> per_treatment;
  int rows = 0, right_censored = 0;
  while (std::getline(in, line)) {
    ++rows;
    ++per_treatment[line.substr(line.rfind(',') + 1)];
    if (line.find(",,") != std::string::npos) ++right_censored;
  }
  std::string quoted = "'" + censurv_test::test_data("cosmesis.csv") + "'";
  HostDataSet* ds = open(quoted.c_str());
  ASSERT_NE(ds, nullptr);

  int64_t n = 0;
  ASSERT_EQ(host_ds_query(ds, HOST_DS_ITEM_OBS_COUNT, &n), 0);
  EXPECT_EQ(n, rows);
  int upper = 0, treatment = 0;
  ASSERT_EQ(host_find_variable(ds, "UPPER", 5, &upper, 0), 0);
  ASSERT_EQ(host_find_variable(ds, "treatment", 9, &treatment, 0), 0);
  HostVarInfo* vi = nullptr;
  ASSERT_EQ(host_var_info(ds, upper, &vi), 0);
  EXPECT_EQ(vi->type, HOST_VAR_NUMERIC);
  EXPECT_EQ(vi->length, 8);
  ASSERT_EQ(host_var_info(ds, treatment, &vi), 0);
  EXPECT_EQ(vi->type, HOST_VAR_CHARACTER);
  EXPECT_EQ(vi->length, 7);  // "RadChem"

  // BY treatment: two groups with the counts of the file.
  ASSERT_EQ(halvex::data_set_set_by(ds, {{treatment, false}}, false, nullptr), 0);
  host_ds_start_pass(ds, HOST_PASS_BY_GROUPS);
  std::vector<std::pair<std::string, int>> groups;
  int missing_upper = 0;
  while (host_ds_next(ds)) {
    auto v = group_values(ds, treatment);
    groups.push_back({v.empty() ? "" : v[0], static_cast<int>(v.size())});
    host_ds_start_pass(ds, HOST_PASS_REWIND);
    while (host_read_next_record(ds, HOST_READ_REQUEST_NEXT) == HOST_READ_OK) {
      double u;
      ASSERT_EQ(host_get_num_value(ds, upper, &u), 0);
      if (bits_of(u) == 0xFFFFD10000000000ull) ++missing_upper;
    }
  }
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::pair<std::string, int>{"Rad", per_treatment["Rad"]}));
  EXPECT_EQ(groups[1], (std::pair<std::string, int>{"RadChem", per_treatment["RadChem"]}));
  EXPECT_EQ(missing_upper, right_censored);
  halvex::data_set_close(ds, false, nullptr);
}

TEST_F(DataFolder, SpecialMissingValuesKeepTheirBitPatterns) {
  write("m.csv", "x,y\n1.5,a\n.,b\n.I,c\n._,d\n.a,e\n,f\n");
  HostDataSet* ds = open("m");
  ASSERT_NE(ds, nullptr);
  const uint64_t want[] = {bits_of(1.5), 0xFFFFD10000000000ull, 0xFFFFB60000000000ull, 0xFFFFA00000000000ull,
                           0xFFFFBE0000000000ull /* 'A' = 0x41 */, 0xFFFFD10000000000ull};
  host_ds_start_pass(ds, HOST_PASS_REWIND);
  for (uint64_t w : want) {
    ASSERT_EQ(host_read_next_record(ds, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
    double v;
    ASSERT_EQ(host_get_num_value(ds, 1, &v), 0);
    EXPECT_EQ(bits_of(v), w);
  }
  EXPECT_EQ(host_read_next_record(ds, HOST_READ_REQUEST_NEXT), HOST_READ_END);
  halvex::data_set_close(ds, false, nullptr);
}

// What R's write.csv and spreadsheets put in numeric columns: NA for a
// missing value, NaN for a result that is no number, Inf and -Inf for
// unbounded ends. In a character column the
// same texts stay texts.
TEST_F(DataFolder, NumbersAsRAndSpreadsheetsWriteThem) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* cell;
    uint64_t bits;
  };
  const Case cases[] = {
      {"NA", 0xFFFFD10000000000ull},     {"Inf", bits_of(inf)},
      {"-Inf", bits_of(-inf)},           {"+inf", bits_of(inf)},
      {"INF", bits_of(inf)},             {"-Infinity", bits_of(-inf)},
      {" NA ", 0xFFFFD10000000000ull},   {"2.5", bits_of(2.5)},
      {"NaN", 0xFFFFD10000000000ull},
      // Subnormal numbers are numbers like any other.
      {"1e-310", bits_of(1e-310)},       {"-4.9406564584124654e-324", bits_of(-4.9406564584124654e-324)},
      {"0e-999", bits_of(0.0)},
  };
  std::string csv = "x,t\n";
  for (const Case& c : cases) csv += std::string(c.cell) + ",NA\n";
  write("r.csv", csv);
  HostDataSet* ds = open("r");
  ASSERT_NE(ds, nullptr);
  HostVarInfo* vi = nullptr;
  ASSERT_EQ(host_var_info(ds, 1, &vi), 0);
  EXPECT_EQ(vi->type, HOST_VAR_NUMERIC);
  host_ds_start_pass(ds, HOST_PASS_REWIND);
  for (const Case& c : cases) {
    ASSERT_EQ(host_read_next_record(ds, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
    double v;
    ASSERT_EQ(host_get_num_value(ds, 1, &v), 0);
    EXPECT_EQ(bits_of(v), c.bits) << c.cell;
  }
  halvex::data_set_close(ds, false, nullptr);

  // Texts that are no numbers keep their column character: lower-case
  // "na", "nan", "N/A", and NA in a column declared character.
  for (const char* cell : {"na", "nan", "N/A", "Inf5", "--1"}) {
    write("t.csv", std::string("x\n1\n") + cell + "\n");
    HostDataSet* t = open("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(host_var_info(t, 1, &vi), 0);
    EXPECT_EQ(vi->type, HOST_VAR_CHARACTER) << cell;
    halvex::data_set_close(t, false, nullptr);
  }
}

// R's write.csv writes a missing text as NA without quotes and the text
// "NA" in quotes: the first is missing (blank), the second a value. A
// column of NA alone has no text in it and stays numeric.
TEST_F(DataFolder, TextsAsRWritesThem) {
  write("r.csv", "g,h\n\"a\",NA\nNA,NA\n\"NA\",NA\n\"\",NA\n NA ,NA\n");
  HostDataSet* ds = open("r");
  ASSERT_NE(ds, nullptr);
  HostVarInfo* vi = nullptr;
  ASSERT_EQ(host_var_info(ds, 1, &vi), 0);
  EXPECT_EQ(vi->type, HOST_VAR_CHARACTER);
  EXPECT_EQ(vi->length, 2);  // "NA"
  ASSERT_EQ(host_var_info(ds, 2, &vi), 0);
  EXPECT_EQ(vi->type, HOST_VAR_NUMERIC);
  const char* expected[] = {"a ", "  ", "NA", "  ", "  "};
  host_ds_start_pass(ds, HOST_PASS_REWIND);
  for (const char* e : expected) {
    ASSERT_EQ(host_read_next_record(ds, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
    char buf[2];
    ASSERT_EQ(host_get_char_value(ds, 1, 2, buf), 0);
    EXPECT_EQ(std::string(buf, 2), e);
  }
  halvex::data_set_close(ds, false, nullptr);
}

// A column of numbers that turns character because of one stray text says
// which line holds it; a column of texts says nothing.
TEST_F(DataFolder, StrayTextInANumericColumnIsNamed) {
  write("stray.csv", "id,lower,treatment\n1,0,Rad\n2,3 .5,Rad\n3,n/a,RadChem\n");
  host_.take_log();
  HostDataSet* ds = open("stray");
  ASSERT_NE(ds, nullptr);
  std::string log = host_.take_log();
  EXPECT_NE(log.find("NOTE"), std::string::npos) << log;
  EXPECT_NE(log.find("lower of"), std::string::npos) << log;
  EXPECT_NE(log.find("stray.csv"), std::string::npos) << log;
  EXPECT_NE(log.find("line 3 holds \"3 .5\""), std::string::npos) << log;
  EXPECT_EQ(log.find("treatment"), std::string::npos) << log;
  halvex::data_set_close(ds, false, nullptr);

  // The first cell is the text and the numbers follow: still named.
  write("first.csv", "lower\nabc\n1\n2\n");
  ds = open("first");
  ASSERT_NE(ds, nullptr);
  log = host_.take_log();
  EXPECT_NE(log.find("line 2 holds \"abc\""), std::string::npos) << log;
  halvex::data_set_close(ds, false, nullptr);
}

TEST_F(DataFolder, SidecarGivesLabelsFormatsAndLengths) {
  write("s.csv", "p,code,name\n0.125,1,ab\n0.5,2,c\n");
  write("s.meta.json",
        "{\"label\": \"Small\", \"columns\": {\"p\": {\"label\": \"Share\", \"format\": \"PERCENT8.1\"},"
        " \"code\": {\"type\": \"char\", \"length\": 3}, \"NAME\": {\"length\": 10, \"format\": \"$1.\"}}}");
  HostDataSet* ds = open("s");
  ASSERT_NE(ds, nullptr);
  HostVarInfo* p = nullptr;
  HostVarInfo* code = nullptr;
  HostVarInfo* name = nullptr;
  ASSERT_EQ(host_var_info(ds, 1, &p), 0);
  ASSERT_EQ(host_var_info(ds, 2, &code), 0);
  ASSERT_EQ(host_var_info(ds, 3, &name), 0);
  EXPECT_STREQ(p->label, "Share");
  EXPECT_STREQ(p->format_name, "PERCENT");
  EXPECT_EQ(p->format_width, 8);
  EXPECT_EQ(p->format_decimals, 1);
  EXPECT_EQ(p->display_width, 8);
  EXPECT_EQ(code->type, HOST_VAR_CHARACTER);  // digits, but declared character
  EXPECT_EQ(code->length, 3);
  EXPECT_EQ(name->length, 10);
  EXPECT_EQ(name->display_width, 1);
  HostDataSetInfo info{};
  ASSERT_EQ(host_ds_query(ds, HOST_DS_ITEM_INFO, &info), 0);
  EXPECT_EQ(std::string(info.label.text, info.label.length), "Small");
  EXPECT_EQ(std::string(info.name.text, info.name.length), "WORK.S");

  // A row reader with raw and formatted columns.
  HostRowReader* r = nullptr;
  ASSERT_EQ(host_row_reader_create(ds, 4, &r, 0), 0);
  ASSERT_EQ(host_row_add_column(r, 1, 0, 0, 8, HOST_COLUMN_RAW, 0, 0), 0);
  ASSERT_EQ(host_row_add_column(r, 1, 8, 0, 8, HOST_COLUMN_FORMATTED, 0, 0), 0);
  ASSERT_EQ(host_row_add_column(r, 2, 16, 0, 3, HOST_COLUMN_RAW, 0, 0), 0);
  ASSERT_EQ(host_row_add_column(r, 3, 19, 0, 4, HOST_COLUMN_FORMATTED, 0, 0), 0);
  ASSERT_EQ(host_row_layout_end(r), 0);
  char row[23];
  EXPECT_NE(host_row_fetch(r, row), 0);  // no current observation yet
  host_ds_start_pass(ds, HOST_PASS_REWIND);
  ASSERT_EQ(host_read_next_record(ds, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
  ASSERT_EQ(host_row_fetch(r, row), 0);
  double raw;
  std::memcpy(&raw, row, 8);
  EXPECT_EQ(raw, 0.125);
  EXPECT_EQ(std::string(row + 8, 8), "   12.5%");
  EXPECT_EQ(std::string(row + 16, 3), "1  ");
  EXPECT_EQ(std::string(row + 19, 4), "a   ");  // $1. shows one character
  host_row_reader_release(r);
  halvex::data_set_close(ds, false, nullptr);
}

TEST_F(DataFolder, UnsortedByGroupsYieldNoGroupAndNameTheLine) {
  write("u.csv", "g,x\n1,1\n2,2\n1,3\n");
  HostDataSet* ds = open("u");
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(halvex::data_set_set_by_names(ds, {"g"}, {false}, false, nullptr), 0);
  host_.take_log();
  EXPECT_EQ(host_ds_start_pass(ds, HOST_PASS_BY_GROUPS), 0);
  EXPECT_EQ(host_ds_next(ds), 0);
  std::string log = host_.take_log();
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("u.csv, line 4"), std::string::npos) << log;
  EXPECT_TRUE(halvex::data_set_failed(ds));
  halvex::data_set_close(ds, false, nullptr);
}

struct ByCase {
  const char* name;
  bool descending;
  bool notsorted;
  std::vector<int> sizes;  // expected group sizes, or empty for an order error
};

TEST_F(DataFolder, ByOrderRules) {
  // g: 3 3 1 1 1 3. Descending: 3,1 then 3 again is out of order. NOTSORTED: runs.
  write("b.csv", "g\n3\n3\n1\n1\n1\n3\n");
  write("c.csv", "g\n.\n.A\n1\n2\n2\n");  // missing values sort first: . < .A < numbers
  // No observations: one empty group, as without BY, so that the step meets
  // the data set and says that it is empty; it has no BY values to show.
  write("e.csv", "g\n");
  const ByCase cases[] = {
      {"e", false, false, {0}},
      {"e", true, true, {0}},
      {"b", false, false, {}},
      {"b", true, false, {}},
      {"b", false, true, {2, 3, 1}},
      {"c", false, false, {1, 1, 1, 2}},
      {"c", true, false, {}},
  };
  for (const ByCase& c : cases) {
    HostDataSet* ds = open(c.name);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(halvex::data_set_set_by(ds, {{1, c.descending}}, c.notsorted, nullptr), 0);
    host_ds_start_pass(ds, HOST_PASS_BY_GROUPS);
    std::vector<int> sizes;
    while (host_ds_next(ds)) {
      sizes.push_back(static_cast<int>(group_values(ds, 1).size()));
      if (sizes.back() == 0) {
        EXPECT_EQ(halvex::data_set_by_line(ds), "");
      }
    }
    EXPECT_EQ(sizes, c.sizes) << c.name << " descending=" << c.descending << " notsorted=" << c.notsorted;
    halvex::data_set_close(ds, false, nullptr);
  }
  host_.take_log();
}

TEST_F(DataFolder, BadInputGivesOneLineNamingFileAndLine) {
  write("ragged.csv", "a,b\n1,2\n3\n");
  write("quote.csv", "a\n\"open\n");
  write("num.csv", "a\n1e999\n");
  // Not 0 and below the smallest double: out of range as 1e999 is, never 0.
  write("tiny.csv", "a\n1\n-1e-400\n");
  write("dup.csv", "a,A\n1,2\n");
  write("rownames.csv", "\"\",\"lower\",\"upper\"\n\"1\",0,5\n");
  write("side.csv", "a\n1\n");
  write("side.meta.json", "{\"columns\": {\"a\": {\"lenght\": 3}}}");
  // Sidecars that keep special missing values for cells the file does not
  // leave empty, or for observations it does not have: not this file's.
  for (const char* n : {"sm1", "sm2", "sm3", "sm4"}) write(std::string(n) + ".csv", "a,b\n1,x\n,y\n");
  write("sm1.meta.json", "{\"columns\": {\"a\": {\"special_missing\": {\"I\": [1]}}}}");
  write("sm2.meta.json", "{\"columns\": {\"a\": {\"special_missing\": {\"I\": [3]}}}}");
  write("sm3.meta.json", "{\"columns\": {\"b\": {\"special_missing\": {\"I\": [2]}}}}");
  write("sm4.meta.json", "{\"columns\": {\"a\": {\"special_missing\": {\"II\": [2]}}}}");
  struct Bad {
    const char* name;
    const char* piece;
  } cases[] = {
      {"ragged", "ragged.csv, line 3"},
      {"quote", "quote.csv, line 2"},
      {"num", "num.csv, line 2"},
      {"tiny", "tiny.csv, line 3: the number \"-1e-400\" is out of range"},
      {"dup", "dup.csv, line 1"},
      {"rownames", "rownames.csv, line 1: the first column has no name (as R's write.csv writes row names"},
      {"side", "side.meta.json, line 1: unknown key \"lenght\""},
      {"sm1", "sm1.csv, line 2 holds \"1\" in a where the missing value .I was written"},
      {"sm2", "sm2.meta.json: observation 3 of a is not in the data"},
      {"sm3", "sm3.meta.json: the character column b cannot hold"},
      {"sm4", "\"II\" is not the character of a special missing value"},
      {"absent", "does not exist"},
      {"../etc", "not a valid"},
      {"a b", "not a valid data-set name"},
      {"nolib.x", "library NOLIB is not assigned"},
  };
  for (const Bad& b : cases) {
    std::string err;
    EXPECT_EQ(halvex::data_set_open_input(b.name, &err), nullptr) << b.name;
    EXPECT_NE(err.find(b.piece), std::string::npos) << b.name << ": " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << b.name;
  }
}

TEST_F(DataFolder, LibnameNamesAFolder) {
  fs::create_directories(dir_ / "lib");
  std::ofstream(dir_ / "lib" / "t.csv") << "v\n4\n";
  std::string err;
  EXPECT_NE(halvex::data_set_libname("mylib", (dir_ / "nowhere").string(), &err), 0);
  ASSERT_EQ(halvex::data_set_libname("mylib", (dir_ / "lib").string(), &err), 0) << err;
  HostDataSet* ds = open("MyLib.T");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(halvex::data_set_display_name(ds), "MYLIB.T");
  halvex::data_set_close(ds, false, nullptr);
}

TEST_F(DataFolder, UtilityFilesHoldFixedRecords) {
  HostUtilityFile* f = nullptr;
  ASSERT_EQ(host_ufile_open(&f, 0), 0);
  for (double v : {3.0, 1.0, 2.0}) ASSERT_EQ(host_ufile_write(f, &v, 8), 0);
  ASSERT_EQ(host_ufile_reset(f, 0), 0);
  double got[3];
  for (double& g : got) ASSERT_EQ(host_ufile_read(f, &g, 8), 0);
  EXPECT_EQ(got[0], 3.0);
  EXPECT_EQ(got[2], 2.0);
  double extra;
  EXPECT_EQ(host_ufile_read(f, &extra, 8), -1);
  ASSERT_EQ(host_ufile_seek(f, 8), 0);
  ASSERT_EQ(host_ufile_read(f, &extra, 8), 0);
  EXPECT_EQ(extra, 1.0);
  EXPECT_NE(host_ufile_seek(f, 64), 0);
  EXPECT_EQ(host_ufile_close(f, 1), 0);
}

}  // namespace
