// The CSV reader cut into chunks parsed side by side: the same header, rows
// and row lines as the serial reading, and the very same fault (line and
// message) on a faulty text. Tiny chunks make the shared path run on short
// texts, so record boundaries fall inside quotes, blank runs and CRLFs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/data/csv_reader.h"
#include "host/core/session.h"
#include "host/data/data_services.h"
#include "host/data/data_set.h"
#include "tests/common/test_folder.h"
#include "tests/common/test_host.h"

namespace {

using halvex::CsvSplit;
using halvex::CsvTable;
using halvex::parse_csv;
using halvex::parse_csv_in_chunks;

struct Reading {
  bool ok = false;
  CsvTable table;
  int line = 0;
  std::string error;
};

Reading read(const std::string& text, const CsvSplit& split) {
  Reading r;
  r.ok = parse_csv(text, &r.table, &r.line, &r.error, split);
  return r;
}

// Every cell of the table, row by row.
std::vector<std::string> cells_of(const CsvTable& t) {
  std::vector<std::string> out;
  for (std::string_view c : t.cells) out.emplace_back(c);
  return out;
}

void expect_same(const Reading& serial, const Reading& chunked, const std::string& what) {
  ASSERT_EQ(serial.ok, chunked.ok) << what;
  EXPECT_EQ(serial.table.header, chunked.table.header) << what;
  EXPECT_EQ(cells_of(serial.table), cells_of(chunked.table)) << what;
  EXPECT_EQ(serial.table.row_lines, chunked.table.row_lines) << what;
  EXPECT_EQ(serial.line, chunked.line) << what;
  EXPECT_EQ(serial.error, chunked.error) << what;
}

// Many records of every awkward kind, in the given line-end convention.
std::string mixed_rows(const std::string& eol, int rows) {
  std::string s = "id,text,x" + eol;
  for (int i = 0; i < rows; ++i) {
    const std::string id = std::to_string(i);
    switch (i % 6) {
      case 0: s += id + ",plain," + id + ".5" + eol; break;
      case 1: s += id + ",\"two" + eol + "lines, and a comma\",NA" + eol; break;
      case 2: s += id + ",\"say \"\"hi\"\"\",-Inf" + eol + eol; break;
      case 3: s += id + ",\"\",Inf" + eol; break;
      case 4: s += id + ",\"" + eol + eol + "\"\"" + eol + "\",1e-3" + eol; break;
      default: s += id + ",\"\"\"\"\"\",." + eol + eol + eol; break;
    }
  }
  return s;
}

TEST(CsvChunks, CleanTextsReadAsSerially) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", mixed_rows("\n", 60)},
      {"CRLF", mixed_rows("\r\n", 60)},
      {"CR alone", mixed_rows("\r", 60)},
      {"no final line end", "a,b\n1,\"x\ny\"\n2,3"},
      {"blank lines, LF only and no quote", "a,b\n\n1,2\n\n\n3,4\n5,6\n\n7,8\n\n\n\n9,10"},
      {"blank lines and a mark before the header", "\xEF\xBB\xBF\n\r\n\ra,b\n\n1,2\r\n\r\n3,4\r\r5,6\n"},
      {"one record of many lines", "a,b\n1,\"" + std::string(200, '\n') + "\"\n2,3\n4,\"\r\n\r\n\"\n"},
      {"quotes only", "a\n\"\"\"\"\n\"\"\n\"\"\"\"\"\"\n\"\"\n\"\"\"\"\n\"x\"\n"},
      {"multibyte text", "name,v\n\xC3\xA9t\xC3\xA9,1\n\"\xE2\x82\xAC\n\xF0\x9F\x98\x80\",2\n\xE2\x82\xAC,3\n"},
  };
  for (const Case& c : cases) {
    const Reading serial = read(c.text, CsvSplit{});
    ASSERT_TRUE(serial.ok) << c.name << ": " << serial.error;
    for (int threads : {2, 3, 8}) {
      for (size_t chunk : {1, 3, 7, 16, 64}) {
        const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads, chunks of " +
                                 std::to_string(chunk);
        const CsvSplit split{threads, chunk};
        if (c.text.size() > 2 * chunk + 16) {
          CsvTable t;
          EXPECT_TRUE(parse_csv_in_chunks(c.text, &t, split)) << what << ": the text was not shared";
        }
        expect_same(serial, read(c.text, split), what);
      }
    }
  }
}

// On a faulty text the first fault of the serial reading is the one named,
// even when a later chunk holds a fault too, or the fault throws the quote
// state of the boundary search off.
TEST(CsvChunks, FaultsNamedAsSerially) {
  const std::string good = mixed_rows("\n", 12);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"unclosed quote late", good + "1,\"open,2\n3,4,5\n"},
      {"field counts in several chunks", good + "1,2\n" + good.substr(10) + "1\n" + good.substr(10)},
      {"quote inside a field, then a count", good + "1,a\"b,2\n" + good + "7\n" + good},
      {"text after a closing quote", good + "1,\"a\"b,2\n" + good},
      {"a stray quote flips the search", "a,b,c\n1,x\"y,2\n" + good.substr(10) + "\"\n" + good.substr(10)},
      {"NUL after an earlier count fault", good + "1,2\n" + good + std::string("9,\0,9\n", 6) + good},
      {"bad UTF-8 in the header", "a\xC3,b,c\n" + good.substr(6)},
      {"bad UTF-8 cut by a line end", good + "1,\xE2\x82\n,3\n" + good.substr(10)},
      {"no header, long blank run", std::string(100, '\n')},
      {"stray quote in the last record", good + "1,2,3\"\n"},
  };
  for (const Case& c : cases) {
    const Reading serial = read(c.text, CsvSplit{});
    ASSERT_FALSE(serial.ok) << c.name;
    for (int threads : {2, 8}) {
      for (size_t chunk : {1, 5, 40}) {
        expect_same(serial, read(c.text, CsvSplit{threads, chunk}),
                    std::string(c.name) + ", " + std::to_string(threads) + " threads, chunks of " +
                        std::to_string(chunk));
      }
    }
  }
}

// A file above the sharing threshold builds the same data set with one
// thread or many: column types (a stray text makes a column character), the
// values, and the message for a fault near the end.
TEST(CsvChunks, LargeDataSetSameForEveryThreadCount) {
  const int rows = 150000;
  // Every thousandth row of the second half may have a fourth field, the
  // first at line 76001, each a fault.
  auto file = [&](bool faults) {
    std::string text = "id,t,note\n";
    for (int i = 0; i < rows; ++i) {
      text += std::to_string(i) + "," + (i % 97 == 0 ? "NA" : i % 89 == 0 ? "Inf" : std::to_string(i) + ".25") +
              "," + (i == rows - 3 ? "x" : std::to_string(i % 7)) +
              (faults && i > rows / 2 && i % 1000 == 999 ? ",\"a\nb\"" : "") + "\n";
    }
    return text;
  };
  const std::string clean = file(false), text = file(true);
  ASSERT_GT(clean.size(), size_t{2} << 20);
  CsvTable shared;
  ASSERT_TRUE(parse_csv_in_chunks(clean, &shared, CsvSplit{8}));
  struct Built {
    bool ok;
    std::string error;
    HostDataSet ds;
  };
  auto build = [](const std::string& csv, int threads, Built* b) {
    b->ok = halvex::data_set_from_text(&b->ds, "big.csv", csv, nullptr, "", &b->error, threads);
  };
  Built one, many;
  build(clean, 1, &one);
  build(clean, 8, &many);
  ASSERT_TRUE(one.ok) << one.error;
  ASSERT_TRUE(many.ok) << many.error;
  ASSERT_EQ(one.ds.rows, rows);
  ASSERT_EQ(many.ds.rows, rows);
  EXPECT_EQ(one.ds.row_lines, many.ds.row_lines);
  ASSERT_EQ(many.ds.columns.size(), 3u);
  EXPECT_EQ(many.ds.columns[1]->info.type, HOST_VAR_NUMERIC);
  EXPECT_EQ(many.ds.columns[2]->info.type, HOST_VAR_CHARACTER);
  EXPECT_EQ(many.ds.columns[2]->texts[rows - 3], "x");
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(one.ds.columns[k]->info.type, many.ds.columns[k]->info.type);
    EXPECT_EQ(one.ds.columns[k]->texts, many.ds.columns[k]->texts);
    ASSERT_EQ(one.ds.columns[k]->numbers.size(), many.ds.columns[k]->numbers.size());
    for (size_t r = 0; r < one.ds.columns[k]->numbers.size(); ++r)
      ASSERT_EQ(std::memcmp(&one.ds.columns[k]->numbers[r], &many.ds.columns[k]->numbers[r], sizeof(double)), 0)
          << "column " << k << ", row " << r;
  }
  Built bad_one, bad_many;
  build(text, 1, &bad_one);
  build(text, 8, &bad_many);
  EXPECT_FALSE(bad_one.ok);
  EXPECT_FALSE(bad_many.ok);
  EXPECT_EQ(bad_one.error, "big.csv, line 76001: the line has 4 fields where the header has 3.");
  EXPECT_EQ(bad_many.error, bad_one.error);
}

// The columns of a large file are typed in pieces of rows side by side: the
// type, the first fault and the note on a stray text are those of a reading
// row by row, wherever in the file the cells that decide them sit. Line L
// holds row L - 1 (one header line, no blank lines).
TEST(CsvChunks, ColumnTypingInPiecesAsRowByRow) {
  const int rows = 200000;
  // Column x: numbers, with `x_at` (a line, or 0) holding `x_text`; column
  // y: all "NA" but for `y_at` holding `y_text` and, with `y_late`, a number
  // in the last ten rows; column s: "ab", and "abc" on line 180000.
  struct Case {
    const char* name;
    int x_at;
    const char* x_text;
    int y_at;
    const char* y_text;
    bool y_late;
    const char* sidecar;  // or null
    const char* error;    // expected fault, or "" for none
    const char* note;     // a piece of the expected note, or ""
    int x_type, y_type;
  };
  const Case cases[] = {
      {"clean", 0, "", 0, "", false, nullptr, "", "", HOST_VAR_NUMERIC, HOST_VAR_NUMERIC},
      {"stray text late in x", 190001, "oops", 0, "", false, nullptr, "",
       "The variable x of t.csv is read as character: line 190001 holds \"oops\"", HOST_VAR_CHARACTER,
       HOST_VAR_NUMERIC},
      {"out of range late", 150002, "1e999", 0, "", false, nullptr, "t.csv, line 150002: the number \"1e999\" is out of range.",
       "", 0, 0},
      {"only missing values and a text: no note", 0, "", 120000, "abc", false, nullptr, "", "", HOST_VAR_NUMERIC,
       HOST_VAR_CHARACTER},
      {"a text, then the first number pieces after it", 0, "", 3, "abc", true, nullptr, "",
       "The variable y of t.csv is read as character: line 3 holds \"abc\"", HOST_VAR_NUMERIC, HOST_VAR_CHARACTER},
      {"a number, then a text pieces after it", 0, "", 195000, "abc", true, nullptr, "",
       "The variable y of t.csv is read as character: line 195000 holds \"abc\"", HOST_VAR_NUMERIC,
       HOST_VAR_CHARACTER},
      {"numeric column by the sidecar", 170000, "zz", 0, "", false, "{\"columns\": {\"x\": {\"type\": \"num\"}}}",
       "t.csv, line 170000: \"zz\" in the numeric column x is not a number.", "", 0, 0},
      {"too long for the sidecar's length", 0, "", 0, "", false, "{\"columns\": {\"s\": {\"length\": 2}}}",
       "t.csv, line 180000: the value of s is longer than its length 2.", "", 0, 0},
  };
  for (const Case& c : cases) {
    std::string text = "x,y,s\n";
    for (int i = 0; i < rows; ++i) {
      const int line = i + 2;
      text += line == c.x_at ? std::string(c.x_text) : std::to_string(i % 1000) + ".5";
      text += ",";
      text += line == c.y_at ? c.y_text : c.y_late && i >= rows - 10 ? "7" : "NA";
      text += line == 180000 ? ",abc\n" : ",ab\n";
    }
    std::string sidecar = c.sidecar ? c.sidecar : "";
    for (int threads : {1, 2, 8, 32}) {
      const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      HostDataSet ds;
      std::string error;
      halvex::log_set_capture(true);
      halvex::log_set_stderr(false);
      halvex::log_take_captured();
      const bool ok =
          halvex::data_set_from_text(&ds, "t.csv", text, c.sidecar ? &sidecar : nullptr, "t.meta.json", &error, threads);
      const std::string log = halvex::log_take_captured();
      halvex::log_set_capture(false);
      halvex::log_set_stderr(true);
      if (*c.error != '\0') {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(error, c.error) << what;
        continue;
      }
      ASSERT_TRUE(ok) << what << ": " << error;
      ASSERT_EQ(ds.rows, rows) << what;
      EXPECT_EQ(ds.columns[0]->info.type, c.x_type) << what;
      EXPECT_EQ(ds.columns[1]->info.type, c.y_type) << what;
      EXPECT_EQ(ds.columns[2]->info.type, HOST_VAR_CHARACTER) << what;
      EXPECT_EQ(ds.columns[2]->info.length, 3) << what;
      EXPECT_EQ(ds.columns[2]->texts[178998], "ab") << what;
      EXPECT_EQ(ds.columns[2]->texts[179998], "abc") << what;
      if (*c.note != '\0') EXPECT_NE(log.find(c.note), std::string::npos) << what << ": " << log;
      else EXPECT_EQ(log.find("read as character"), std::string::npos) << what << ": " << log;
      if (c.x_type == HOST_VAR_NUMERIC) {
        // Values by hand: row i holds (i mod 1000) + 0.5.
        EXPECT_EQ(ds.columns[0]->numbers[123456], 456.5) << what;
        EXPECT_EQ(ds.columns[0]->numbers[rows - 1], 999.5) << what;
      } else {
        EXPECT_EQ(ds.columns[0]->texts[189999], "oops") << what;
      }
    }
  }
}

}  // namespace

// A large file's character column, whose values are copied into one block
// by pieces of rows side by side: empty values, R's unquoted NA (a missing,
// empty text) and quoted "NA" (the text), trailing blanks removed and
// leading ones kept, values of every length in every piece, the same with
// one thread or many.
TEST(CsvChunks, CharacterValuesInOneBlockAsRowByRow) {
  const int rows = 120000;
  // Row i's value: what `value_of` writes in the file, and what the column holds.
  auto text_of = [](int i) -> std::string {
    switch (i % 6) {
      case 0: return "";
      case 1: return "NA";
      case 2: return "\"NA\"";
      case 3: return "  b ";
      default: return std::string(static_cast<size_t>(i % 11), 'a') + "z";
    }
  };
  auto value_of = [](int i) -> std::string {
    switch (i % 6) {
      case 0: case 1: return "";
      case 2: return "NA";
      case 3: return "  b";
      default: return std::string(static_cast<size_t>(i % 11), 'a') + "z";
    }
  };
  std::string csv = "n,c\n";
  for (int i = 0; i < rows; ++i) csv += std::to_string(i) + "," + text_of(i) + "\n";
  for (int threads : {1, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    HostDataSet ds;
    std::string error;
    ASSERT_TRUE(halvex::data_set_from_text(&ds, "c.csv", csv, nullptr, "", &error, threads)) << error;
    const halvex::Column& c = *ds.columns[1];
    ASSERT_EQ(c.info.type, HOST_VAR_CHARACTER);
    EXPECT_EQ(c.info.length, 11);  // ten a's and a z
    ASSERT_EQ(c.texts.size(), static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) ASSERT_EQ(c.texts[static_cast<size_t>(i)], value_of(i)) << "row " << i;
  }
}

// A file of several megabytes opened as a data set is read by pieces of the
// file side by side under CPUCOUNT: the data set holds every row of the
// file, in its order, with its line, as one thread reads it.
TEST(CsvChunks, LargeFileReadInPiecesAsByOneThread) {
  censurv_test::TestHost host;
  const std::filesystem::path dir = censurv_test::fresh_test_folder("censurv_csv_pieces");
  halvex::data_set_work_dir(dir.string());
  const int rows = 400000;  // about 5 MB: five pieces on eight threads
  {
    std::ofstream out(dir / "big.csv", std::ios::binary);
    out << "i,x\n";
    for (int i = 0; i < rows; ++i) out << i << "," << (i % 1000) * 0.5 << "\n" << (i % 50000 == 0 ? "\n" : "");
  }
  const char* now = halvex::option_text("CPUCOUNT");
  const std::string before = now != nullptr ? now : "1";
  for (const char* cpus : {"1", "8"}) {
    SCOPED_TRACE(std::string("CPUCOUNT ") + cpus);
    halvex::option_set("CPUCOUNT", cpus);
    std::string error;
    HostDataSet* ds = halvex::data_set_open_input("big", &error);
    ASSERT_NE(ds, nullptr) << error;
    ASSERT_EQ(ds->rows, rows);
    // Row i stands on line i + 2, one line further for every blank line before it.
    for (int i : {0, 1, 49999, 50000, 123457, 262143, 262144, rows - 1}) {
      EXPECT_EQ(ds->columns[0]->numbers[static_cast<size_t>(i)], i);
      EXPECT_EQ(ds->columns[1]->numbers[static_cast<size_t>(i)], (i % 1000) * 0.5);
      EXPECT_EQ(ds->row_lines[static_cast<size_t>(i)], i + 2 + (i + 49999) / 50000) << i;
    }
    halvex::data_set_close(ds, false, nullptr);
  }
  halvex::option_set("CPUCOUNT", before);
  std::filesystem::remove_all(dir);
}
