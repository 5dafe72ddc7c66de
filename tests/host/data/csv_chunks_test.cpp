// The CSV reader cut into chunks parsed side by side: the same header, rows
// and row lines as the serial reading, and the very same fault (line and
// message) on a faulty text. Tiny chunks make the shared path run on short
// texts, so record boundaries fall inside quotes, blank runs and CRLFs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/data/csv_reader.h"
#include "host/data/data_set.h"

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
std::vector<std::string> cells_of(const CsvTable& t) { return {t.cells.begin(), t.cells.end()}; }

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

}  // namespace
