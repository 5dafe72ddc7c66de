// Output data sets: columns from descriptors, variable information and BY
// copies; rows read back exactly; nothing appears before a commit and
// nothing at all when the step fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/core/temp_files.h"
#include "host/data/csv_reader.h"
#include "host/data/data_services.h"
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

class OutputFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = censurv_test::fresh_test_folder("censurv_out");
    halvex::data_set_work_dir(dir_.string());
    std::ofstream(dir_ / "in.csv") << "grp,t\nA,1\nA,2\nB,3\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  censurv_test::TestHost host_;
  fs::path dir_;
};

TEST_F(OutputFolder, RowsReadBackExactly) {
  std::string err;
  HostDataSet* in = halvex::data_set_open_input("in", &err);
  ASSERT_NE(in, nullptr) << err;
  ASSERT_EQ(halvex::data_set_set_by_names(in, {"grp"}, {false}, false, &err), 0);
  HostDataSet* out = halvex::data_set_declare_output("result", &err);
  ASSERT_NE(out, nullptr) << err;

  HostDataSetWriter* w = nullptr;
  ASSERT_EQ(host_writer_create(out, 4, 32, &w), 0);
  int by = 1;
  ASSERT_EQ(host_writer_copy_vars(w, in, &by, 1, 0), 0);
  double value = 0;
  char kind[8];
  char note[12];
  HostColumnDesc d;
  host_column_desc_init(&d);
  d.name = "Value";
  d.name_length = 5;
  d.label = "Survival Estimate ";
  d.label_length = 18;
  ASSERT_EQ(host_writer_add_column(w, &d, 0, &value, 8, 0, 0), 0);
  host_column_desc_init(&d);
  d.name = "Kind";
  d.name_length = 4;
  d.type = 2;
  d.length = 8;
  ASSERT_EQ(host_writer_add_column(w, &d, 0, kind, 8, 0, 0), 0);
  d.name = "kind";  // same name in another case
  EXPECT_NE(host_writer_add_column(w, &d, 0, note, 12, 0, 0), 0);
  d.name = "Note";
  d.length = 12;
  ASSERT_EQ(host_writer_add_column(w, &d, 0, note, 12, 0, 0), 0);
  ASSERT_EQ(host_writer_columns_end(w), 0);

  // Values that only a round-trip representation keeps; texts with CSV
  // metacharacters; special missing values.
  const double values[] = {0.1, 1.0 / 3.0, DBL_MAX, -DBL_MIN, 5e-324, 0.0};
  const uint64_t specials[] = {0xFFFFD10000000000ull, 0xFFFFB60000000000ull};
  const char* notes[] = {"a,b", "say \"hi\"", "  lead", "line\nbreak", "", "plain"};
  std::vector<uint64_t> written;
  std::vector<std::string> written_notes;
  host_ds_start_pass(in, HOST_PASS_BY_GROUPS);
  int row = 0;
  while (host_ds_next(in)) {
    ASSERT_EQ(host_t205_s19(out, 0), 0);
    for (int k = 0; k < 4; ++k, ++row) {
      if (row < 6) value = values[row];
      else std::memcpy(&value, &specials[row - 6], 8);
      std::memset(kind, ' ', 8);
      std::memcpy(kind, "LOGLOG", 6);
      std::memset(note, ' ', 12);
      std::memcpy(note, notes[row % 6], std::strlen(notes[row % 6]));
      ASSERT_EQ(host_write_row(w, 0), 0);
      written.push_back(bits_of(value));
      written_notes.push_back(notes[row % 6]);
    }
  }
  ASSERT_EQ(row, 8);
  EXPECT_FALSE(fs::exists(dir_ / "result.csv"));  // not before the commit
  ASSERT_EQ(halvex::data_set_close(out, true, &err), 0) << err;
  halvex::data_set_close(in, false, nullptr);
  ASSERT_TRUE(fs::exists(dir_ / "result.csv"));
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  // Another tool reads every numeric cell as a number: missing values are
  // empty cells, the special one (.I, row 8) kept in the sidecar.
  {
    std::ifstream csv(dir_ / "result.csv");
    std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    halvex::CsvTable t;
    int line = 0;
    ASSERT_TRUE(halvex::parse_csv(text, &t, &line, &err)) << err;
    // The shortest texts that read back to the same doubles (the known
    // shortest round-trip forms of these values).
    const char* shortest[] = {"0.1", "0.3333333333333333", "1.7976931348623157e+308", "-2.2250738585072014e-308",
                              "5e-324", "0"};
    ASSERT_GE(t.row_count(), 6u);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(t.cell(static_cast<size_t>(r), 1), shortest[r]);
    for (size_t r = 0; r < t.row_count(); ++r) {
      const std::string cell(t.cell(r, 1));
      if (cell.empty()) continue;
      char* end = nullptr;
      std::strtod(cell.c_str(), &end);
      EXPECT_EQ(*end, '\0') << cell;
    }
    std::ifstream side(dir_ / "result.meta.json");
    std::string meta((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
    EXPECT_NE(meta.find("\"special_missing\": {\"I\": [8]}"), std::string::npos) << meta;
  }

  HostDataSet* back = halvex::data_set_open_input("RESULT", &err);
  ASSERT_NE(back, nullptr) << err;
  int32_t nvars = 0;
  host_ds_query(back, HOST_DS_ITEM_VAR_COUNT, &nvars);
  ASSERT_EQ(nvars, 4);
  HostVarInfo* vi = nullptr;
  ASSERT_EQ(host_var_info(back, 2, &vi), 0);
  EXPECT_STREQ(vi->label, "Survival Estimate");
  host_ds_start_pass(back, HOST_PASS_REWIND);
  for (size_t r = 0; r < written.size(); ++r) {
    ASSERT_EQ(host_read_next_record(back, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
    char g[1];
    host_get_char_value(back, 1, 1, g);
    EXPECT_EQ(g[0], r < 4 ? 'A' : 'B') << r;  // the BY value of the row's group
    double v;
    ASSERT_EQ(host_get_num_value(back, 2, &v), 0);
    EXPECT_EQ(bits_of(v), written[r]) << r;
    char n[12];
    host_get_char_value(back, 4, 12, n);
    std::string s(n, 12);
    s.erase(s.find_last_not_of(' ') + 1);
    EXPECT_EQ(s, written_notes[r]) << r;
  }
  halvex::data_set_close(back, false, nullptr);
}

// A data set of one numeric column: a missing value must not become an
// empty line, which a reader skips as blank (the row would be lost).
TEST_F(OutputFolder, OneColumnKeepsItsMissingRows) {
  std::string err;
  HostDataSet* out = halvex::data_set_declare_output("one", &err);
  ASSERT_NE(out, nullptr) << err;
  HostDataSetWriter* w = nullptr;
  ASSERT_EQ(host_writer_create(out, 1, 32, &w), 0);
  double x = 0;
  HostColumnDesc d;
  host_column_desc_init(&d);
  d.name = "x";
  d.name_length = 1;
  ASSERT_EQ(host_writer_add_column(w, &d, 0, &x, 8, 0, 0), 0);
  ASSERT_EQ(host_writer_columns_end(w), 0);
  const uint64_t rows[] = {bits_of(1.0), 0xFFFFD10000000000ull, 0xFFFFB60000000000ull, bits_of(2.0)};
  for (uint64_t b : rows) {
    std::memcpy(&x, &b, 8);
    ASSERT_EQ(host_write_row(w, 0), 0);
  }
  ASSERT_EQ(halvex::data_set_close(out, true, &err), 0) << err;
  HostDataSet* back = halvex::data_set_open_input("one", &err);
  ASSERT_NE(back, nullptr) << err;
  host_ds_start_pass(back, HOST_PASS_REWIND);
  for (uint64_t b : rows) {
    ASSERT_EQ(host_read_next_record(back, HOST_READ_REQUEST_NEXT), HOST_READ_OK);
    double v;
    ASSERT_EQ(host_get_num_value(back, 1, &v), 0);
    EXPECT_EQ(bits_of(v), b);
  }
  EXPECT_EQ(host_read_next_record(back, HOST_READ_REQUEST_NEXT), HOST_READ_END);
  halvex::data_set_close(back, false, nullptr);
}

TEST_F(OutputFolder, NoFileWithoutCommit) {
  std::string err;
  HostDataSet* out = halvex::data_set_declare_output("gone", &err);
  ASSERT_NE(out, nullptr) << err;
  HostDataSetWriter* w = nullptr;
  ASSERT_EQ(host_writer_create(out, 1, 32, &w), 0);
  double x = 1;
  HostColumnDesc d;
  host_column_desc_init(&d);
  d.name = "x";
  d.name_length = 1;
  ASSERT_EQ(host_writer_add_column(w, &d, 0, &x, 8, 0, 0), 0);
  ASSERT_EQ(host_writer_columns_end(w), 0);
  ASSERT_EQ(host_write_row(w, 0), 0);
  ASSERT_EQ(halvex::data_set_close(out, false, &err), 0);
  EXPECT_FALSE(fs::exists(dir_ / "gone.csv"));
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("gone"), std::string::npos) << e.path();
}

// A run ended by a signal while an output data set is being written leaves
// no temporary file behind.
TEST_F(OutputFolder, ASignalRemovesTheTemporaryFile) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string err;
    HostDataSet* out = halvex::data_set_declare_output("killed", &err);
    HostDataSetWriter* w = nullptr;
    double x = 1;
    HostColumnDesc d;
    host_column_desc_init(&d);
    d.name = "x";
    d.name_length = 1;
    if (out == nullptr || host_writer_create(out, 1, 32, &w) != 0 ||
        host_writer_add_column(w, &d, 0, &x, 8, 0, 0) != 0 || host_writer_columns_end(w) != 0 ||
        host_write_row(w, 0) != 0)
      _exit(3);
    halvex::temp_files_install_signal_handlers();
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("killed"), std::string::npos) << e.path();
}

TEST_F(OutputFolder, BadOutputNamesAreRefused) {
  std::string err;
  EXPECT_EQ(halvex::data_set_declare_output("a/b", &err), nullptr);
  EXPECT_EQ(halvex::data_set_declare_output("nolib.x", &err), nullptr);
  EXPECT_NE(err.find("NOLIB"), std::string::npos);
}

}  // namespace
