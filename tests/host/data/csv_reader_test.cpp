// The CSV splitter: what it accepts, and the line it names for each fault.
#include <gtest/gtest.h>

#include "host/data/csv_reader.h"

namespace {

using halvex::CsvTable;
using halvex::parse_csv;

// The cells of row r as texts.
std::vector<std::string> row_of(const CsvTable& t, size_t r) {
  std::vector<std::string> out;
  for (size_t k = 0; k < t.header.size(); ++k) out.emplace_back(t.cell(r, k));
  return out;
}

TEST(CsvReader, QuotedFieldsLineEndsAndLineNumbers) {
  // Row 2 holds a quoted comma, a doubled quote and a line break inside
  // quotes; the row after it therefore starts on physical line 5.
  const char* text = "a,b\r\n1,\"x, \"\"y\"\"\"\r\n\r\n2,\"two\nlines\"\n3,plain\n";
  CsvTable t;
  int line = 0;
  std::string err;
  ASSERT_TRUE(parse_csv(text, &t, &line, &err)) << err;
  ASSERT_EQ(t.header, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(t.row_count(), 3u);
  EXPECT_EQ(t.cell(0, 1), "x, \"y\"");
  EXPECT_EQ(t.cell(1, 1), "two\nlines");
  EXPECT_EQ(t.cell(2, 1), "plain");
  EXPECT_EQ(t.row_lines, (std::vector<int>{2, 4, 6}));
}

// Every line-end convention ends a record: LF, CRLF, and the CR alone of
// old spreadsheet exports; a line end inside quotes stays in the value.
TEST(CsvReader, LineEndConventions) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> last_row;
    std::vector<int> row_lines;
  };
  const Case cases[] = {
      {"LF", "a,b\n1,2\n3,4\n", {"3", "4"}, {2, 3}},
      {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", {"3", "4"}, {2, 3}},
      {"CR alone", "a,b\r1,2\r3,4\r", {"3", "4"}, {2, 3}},
      {"CR alone, no final end", "a,b\r1,2\r3,4", {"3", "4"}, {2, 3}},
      {"CR blank lines", "a,b\r\r1,2\r\r3,4", {"3", "4"}, {3, 5}},
      {"CR after a quote", "a,b\r\"1\",2\r3,\"4\"\r", {"3", "4"}, {2, 3}},
      {"CR inside quotes", "a,b\r\"x\ry\",2\r3,4\r", {"3", "4"}, {2, 4}},
  };
  for (const Case& c : cases) {
    CsvTable t;
    int line = 0;
    std::string err;
    ASSERT_TRUE(parse_csv(c.text, &t, &line, &err)) << c.name << ": " << err;
    EXPECT_EQ(t.header, (std::vector<std::string>{"a", "b"})) << c.name;
    ASSERT_FALSE(t.row_count() == 0) << c.name;
    EXPECT_EQ(row_of(t, t.row_count() - 1), c.last_row) << c.name;
    EXPECT_EQ(t.row_lines, c.row_lines) << c.name;
  }
}

TEST(CsvReader, ByteOrderMarkAndMissingFinalNewline) {
  CsvTable t;
  int line = 0;
  std::string err;
  ASSERT_TRUE(parse_csv("\xEF\xBB\xBFid\n7", &t, &line, &err)) << err;
  EXPECT_EQ(t.header[0], "id");
  ASSERT_EQ(t.row_count(), 1u);
  EXPECT_EQ(t.cell(0, 0), "7");
}

struct BadCase {
  const char* name;
  std::string text;
  int line;             // the line the error must name
  const char* message;  // a piece of the message
};

TEST(CsvReader, FaultsNameTheirLine) {
  const BadCase cases[] = {
      {"empty file", "", 1, "no header"},
      {"unclosed quote", "a,b\n1,2\n3,\"open\n4,5\n", 3, "not closed"},
      {"too few fields", "a,b\n1,2\n3\n", 3, "1 fields where the header has 2"},
      {"too many fields", "a,b\n1,2,3\n", 2, "3 fields"},
      {"quote inside field", "a\nab\"c\n", 2, "quote inside"},
      {"text after quote", "a,b\n\"x\"y,1\n", 2, "after a closing quote"},
      {"invalid UTF-8", "a\nok\n\xC3\x28\n", 3, "UTF-8"},
      {"overlong UTF-8", "a\n\xC0\xAF\n", 2, "UTF-8"},
      {"NUL byte", std::string("a\nx\0y\n", 6), 2, "NUL byte"},
      {"NUL byte after CR lines", std::string("a\rx\r\0\r", 7), 3, "NUL byte"},
      {"invalid UTF-8 after CR lines", "a\rx\r\xC3\x28\r", 3, "UTF-8"},
  };
  for (const BadCase& c : cases) {
    CsvTable t;
    int line = 0;
    std::string err;
    EXPECT_FALSE(parse_csv(c.text, &t, &line, &err)) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
  }
}

// R writes a missing text as NA and the text "NA" in quotes; the table says
// which cells were quoted, whether read at once or in chunks side by side.
TEST(CsvReader, QuotedCellsAreKnownAsSuch) {
  std::string text = "g,h\n";
  for (int r = 0; r < 2000; ++r) text += "NA,\"NA\"\n\"\",\"a\"\"b\"\nx,\n";
  for (const int threads : {1, 4}) {
    halvex::CsvSplit split;
    split.threads = threads;
    split.min_chunk_bytes = 1024;
    CsvTable t;
    int line = 0;
    std::string err;
    ASSERT_TRUE(parse_csv(text, &t, &line, &err, split)) << err;
    ASSERT_EQ(t.row_count(), 6000u);
    for (size_t r = 0; r < t.row_count(); r += 3) {
      EXPECT_FALSE(halvex::cell_was_quoted(text, t.cell(r, 0))) << r;     // NA
      EXPECT_TRUE(halvex::cell_was_quoted(text, t.cell(r, 1))) << r;      // "NA"
      EXPECT_TRUE(halvex::cell_was_quoted(text, t.cell(r + 1, 0))) << r;  // ""
      EXPECT_TRUE(halvex::cell_was_quoted(text, t.cell(r + 1, 1))) << r;  // "a""b", kept by the table
      EXPECT_FALSE(halvex::cell_was_quoted(text, t.cell(r + 2, 0))) << r;
      EXPECT_FALSE(halvex::cell_was_quoted(text, t.cell(r + 2, 1))) << r;  // empty after a comma
    }
  }
}

// A header of ';' and no comma is a file separated by semicolons (R's
// write.csv2); any other header is not.
TEST(CsvReader, SemicolonSeparatedHeaderIsFound) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"\"lower\";\"upper\";\"grp\"\n0;3;\"a\"\n2,5;NA;NA\n", 1},  // write.csv2
      {"lower;upper\n0;3\n", 1},                                   // write.csv2, quote = FALSE
      {"\xEF\xBB\xBF\n\r\nlower;upper\n0;3\n", 3},                 // after a byte-order mark and blank lines
      {"lower,upper\n0;3\n", 0},
      {"\"a;b\",c\n1,2\n", 0},  // a comma: a comma-separated file with a bad name
      {"lower\n1\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(halvex::semicolon_header_line(c.text), c.line) << c.text;
}

}  // namespace
