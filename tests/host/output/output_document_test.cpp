// A small document written through the module's side of the output system
// (object_send and host strings): a table, a factoid, nested groups, a
// matrix and a graph; the listing and the HTML report are checked for what
// they must show and for their structure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/core/log.h"
#include "host/output/html_renderer.h"
#include "host/output/output_system.h"
#include "hostif/output_objects.h"
#include "output_test_host.h"
#include "support/host/host_access_output.h"

namespace {

// Both patterns are NaNs: the exponent bits are all set and the fraction is not zero. The third
// byte is the complement of the character shown in the listing: 0xFF - 0xB6 = 0x49, 'I', and 0xFF
// - 0xD1 = 0x2E, '.'.
constexpr uint64_t kMissingI = 0xFFFFB60000000000ull;  // special missing 'I'
constexpr uint64_t kMissingDot = 0xFFFFD10000000000ull;

// Copies the bit pattern unchanged. A cast from uint64_t would convert the integer's value to a
// large ordinary number and lose the NaN.
double bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so a
// caller that needs the report must check for that itself.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Tags of an HTML document must nest: every opened element is closed in
// order (void elements and SVG self-closed elements aside). Returns the
// first problem found, or empty.
std::string check_nesting(const std::string& html) {
  // Group 1 holds the slash of a closing tag, 2 the name, 3 the attributes and 4 the slash of a
  // self-closed element; group 3 is lazy so that this last slash lands in 4. A letter must follow
  // "<" or "</", which leaves out "<!DOCTYPE html>", and escaped text such as "&lt;b&gt;" holds no
  // "<" at all.
  static const std::regex tag(R"(<(/?)([a-zA-Z][a-zA-Z0-9]*)([^<>]*?)(/?)>)");
  static const std::vector<std::string> void_tags = {"meta", "br", "hr", "img", "input", "link"};
  std::vector<std::string> stack;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2];
    bool closing = (*it)[1] == "/", self = (*it)[4] == "/";
    if (self || std::find(void_tags.begin(), void_tags.end(), name) != void_tags.end()) continue;
    if (!closing) {
      stack.push_back(name);
    } else {
      // The empty test must come first because back() on an empty vector is undefined. For
      // "<b><i></b>" the stack is b, i when "</b>" arrives, so the result is "unexpected </b>".
      if (stack.empty() || stack.back() != name) return "unexpected </" + name + ">";
      stack.pop_back();
    }
  }
  return stack.empty() ? std::string() : "unclosed <" + stack.back() + ">";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The module's side of writing output, as the table writers do it.
struct Writer {
  // Set by create_manager(), which must therefore run before create_data(), bind(), emit() and
  // open_group(). column() does not use it, since columns are declared on the data object itself.
  void* manager = nullptr;

  // Returns void because the ASSERT macros leave the function with a plain return. A failure here
  // ends this method only, and the caller goes on with its next statement.
  void create_manager() {
    void* root = nullptr;
    ASSERT_EQ(host_output_root(&root, 0), 0);
    ObjectProperty p[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "manager", 7),
                          prop_out_object(), prop_int(PROP_MESSAGE_SET, 326)};
    ASSERT_EQ(object_send(root, nullptr, MSG_CREATE_OBJECT, 4, p), 0);
    // The new object comes back through the property array: the out-object entry is the third one,
    // so the index has to change if entries are added before it. create_data() and open_group()
    // read their results in the same way, from p[2] and p[4].
    manager = prop_get_pointer(p[2]);
    ASSERT_NE(manager, nullptr);
    ObjectProperty a[] = {prop_entry(0, 0), prop_flag(2558, 1), prop_int(148, -1),
                          prop_string(577, host_text("The CENSURV Procedure", -1))};
    ASSERT_EQ(object_send(manager, nullptr, MSG_SET_ATTRIBUTES, 4, a), 0);
  }
  // Uses EXPECT rather than ASSERT because the method returns a value, which a fatal assertion
  // does not allow.
  void* create_data(const char* name, const char* label) {
    ObjectProperty p[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
                          prop_text(PROP_CLASS_NAME, "data", 4),
                          prop_out_object(),
                          prop_int(148, -1),
                          prop_string(PROP_NAME, host_text(name, -1)),
                          prop_string(PROP_LABEL, host_text(label, -1))};
    EXPECT_EQ(object_send(manager, nullptr, MSG_CREATE_OBJECT, 6, p), 0);
    return prop_get_pointer(p[2]);
  }
  // Sends the label and the character length only when they are given, so a test can leave one out
  // and look at the refusal. The cell is passed by address and read at each MSG_ADD_ROW, so the
  // variable must stay alive and in place until the last row is added. The status is returned
  // unchecked because some callers expect a failure.
  int column(void* data, int type, const char* name, const char* label, const void* cell, int char_len = 0) {
    std::vector<ObjectProperty> p = {prop_int(PROP_DATA_TYPE, type), prop_string(PROP_NAME, host_text(name, -1))};
    if (label) p.push_back(prop_string(PROP_LABEL, host_text(label, -1)));
    if (char_len) p.push_back(prop_int(PROP_CHAR_LENGTH, char_len));
    p.push_back(prop_cell(cell));
    return object_send(data, nullptr, MSG_DECLARE_COLUMN, static_cast<int32_t>(p.size()), p.data());
  }
  // A null title sends no PROP_TITLE, and the title then comes from the template, as the listing
  // test checks for the estimates table. With graph_handle set, the handle is also written through
  // that pointer and equals the returned one. The result is read as p[0] after the call because
  // push_back may move the elements, so a pointer taken earlier could dangle.
  void* bind(void* data, const char* path, const char* title, void** graph_handle = nullptr) {
    std::vector<ObjectProperty> p = {prop_out_object(PROP_POSITIONAL), prop_in_object(data)};
    if (title) p.push_back(prop_string(PROP_TITLE, host_text(title, -1)));
    p.push_back(prop_string(PROP_TEMPLATE, host_text(path, -1)));
    if (graph_handle) {
      p.push_back(prop_flag(2640, 1));
      p.push_back(prop_pointer(784, OBJ_TYPE_HANDLE_OUT, graph_handle));
    }
    EXPECT_EQ(object_send(manager, nullptr, MSG_BIND_TEMPLATE, static_cast<int32_t>(p.size()), p.data()), 0);
    return prop_get_pointer(p[0]);
  }
  // Returns the status instead of checking it, since some tests emit a wrong or already emitted
  // handle on purpose.
  int emit(void* handle) {
    ObjectProperty p[] = {prop_in_object(handle)};
    return object_send(manager, nullptr, MSG_EMIT, 1, p);
  }
  // The group stays open until the returned handle gets MSG_RELEASE through slot b. Whatever is
  // sent in between belongs to it, so nested groups are released innermost first.
  void* open_group(const char* name, const char* label) {
    ObjectProperty p[] = {prop_string(PROP_NAME, host_text(name, -1)), prop_string(PROP_LABEL, host_text(label, -1)),
                          prop_double(437, 0), prop_flag(286, 0), prop_out_object()};
    EXPECT_EQ(object_send(manager, nullptr, MSG_OPEN_GROUP, 5, p), 0);
    return prop_get_pointer(p[4]);
  }
};

class OutputDocument : public ::testing::Test {
 protected:
  // Installs the host instance in the module globals on construction and removes it on
  // destruction. As a member it is in place before SetUp() runs and remains so until after
  // TearDown().
  OutputTestHost host;
  std::ostringstream listing;
  std::string html_path;
  void SetUp() override {
    halvex::log_set_stderr(false);
    // The process id and the test name together keep test processes that run side by side from
    // writing to the same file.
    html_path = (std::filesystem::temp_directory_path() /
                 ("output_doc_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".html"))
                    .string();
    // The output system writes to the listing stream until output_system_end(), so the stream is a
    // member that outlives the test body.
    halvex::output_system_begin(listing, html_path.c_str());
  }
  // Runs after a failed assertion as well, and removing a file that was never created is not an
  // error.
  void TearDown() override { std::filesystem::remove(html_path); }
};

// Writes the whole small document; returns nothing, checks along the way.
void write_document(Writer& w) {
  // The order of calls shapes the document. The factoid, the table and the matrix are sent while
  // the inner group is open; the graph follows the inner release and so lies in the outer group
  // alone. The manager is released last.
  w.create_manager();
  void* outer = w.open_group("NonparametricEstimation", "Nonparametric Estimation");
  void* inner = w.open_group("Stratum1", "Stratum 1 <x & y>");

  // Factoid with a markup label, an integer and a double item.
  ObjectProperty fc[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "factoid", 7),
                         prop_out_object(), prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.DataInfo", -1))};
  ASSERT_EQ(object_send(w.manager, nullptr, MSG_CREATE_OBJECT, 4, fc), 0);
  void* factoid = prop_get_pointer(fc[2]);
  ObjectProperty names[] = {prop_string(PROP_NAME, host_text("DataInfo", -1)),
                            prop_string(267, host_text("Model Information", -1)),
                            prop_string(PROP_LABEL, host_text("Model Information", -1))};
  ASSERT_EQ(object_call_slot_a(factoid, MSG_SLOT_A_NAME, 3, names), 0);
  // The markup is in the value here. The HTML test looks for its escaped form and for the absence
  // of any "<script".
  ObjectProperty item1[] = {prop_string(PROP_LABEL, host_text("Data Set", -1)),
                            prop_string(PROP_VALUE, host_text("WORK.<script>alert(1)</script>", -1))};
  ObjectProperty item2[] = {prop_string(PROP_LABEL, host_text("Number of Observations Read", -1)),
                            prop_int(PROP_VALUE, 1234, OBJ_TYPE_INT_ALT)};
  // This item has no PROP_LABEL, so the listing shows its text on a line of its own instead of a
  // label followed by a value.
  ObjectProperty item3[] = {prop_int(376, 2), prop_string(PROP_VALUE, host_text("Breast cosmesis data", -1))};
  ASSERT_EQ(object_send(factoid, nullptr, MSG_ADD_ITEM, 2, item1), 0);
  ASSERT_EQ(object_send(factoid, nullptr, MSG_ADD_ITEM, 2, item2), 0);
  ASSERT_EQ(object_send(factoid, nullptr, MSG_ADD_ITEM, 2, item3), 0);
  ASSERT_EQ(object_send(factoid, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  ASSERT_EQ(object_call_slot_b(factoid, MSG_RELEASE, 0, nullptr), 0);

  // Table: one cell per column, reused for every row.
  double left = 0, surv = 0;
  int32_t n = 0;
  // Holds exactly eight characters and no terminator: "interval" fills it completely. The length 8
  // given to column() below tells the reader where the text ends, so the two must agree, and
  // shorter kinds are padded with blanks.
  char text[8];
  void* data = w.create_data("ProbabilityEstimates", "Probability Estimates");
  ASSERT_EQ(w.column(data, COLUMN_DOUBLE, "LeftBoundary", "Lower Time", &left), 0);
  ASSERT_EQ(w.column(data, COLUMN_DOUBLE, "SurvProb", "Survival Probability", &surv), 0);
  ASSERT_EQ(w.column(data, COLUMN_INT, "Count", "Count", &n), 0);
  ASSERT_EQ(w.column(data, COLUMN_CHAR, "Kind", "Kind", text, 8), 0);
  // Ends the declarations: rows are refused before this message and further columns after it. The
  // sequence is columns, end of columns, bind, rows, close, emit.
  ASSERT_EQ(object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr), 0);
  void* handle = w.bind(data, "Anls.CENSURV.ProbabilityEstimates", nullptr);
  ASSERT_NE(handle, nullptr);
  const char* kinds[] = {"exact   ", "left    ", "interval"};
  // The same four variables are overwritten for each row, so the row must be taken over when
  // MSG_ADD_ROW is sent. The first row is 0, 1, 10, "exact" and the third is 8, 0.25, 30,
  // "interval"; the listing test looks for both.
  for (int r = 0; r < 3; ++r) {
    left = 4.0 * r;
    surv = std::pow(0.5, r);  // 1, 0.5, 0.25 shown as 1.0000, 0.5000, 0.2500 under 8.4
    n = 10 * (r + 1);
    std::memcpy(text, kinds[r], 8);
    ASSERT_EQ(object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), 0);
  }
  // A fourth row for the edge cases: two missing values, a negative count and an all-blank text.
  // The listing test expects the line to end right after -7, so the blanks must not be printed.
  left = bits(kMissingI);
  surv = bits(kMissingDot);
  n = -7;
  std::memset(text, ' ', 8);
  ASSERT_EQ(object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), 0);
  ASSERT_EQ(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  ASSERT_EQ(w.emit(handle), 0);

  // Matrix: packed lower triangle of [[2, -1], [-1, 3]].
  double packed[] = {2.0, -1.0, 3.0};
  const char* l1 = "Group A";
  const char* l2 = "Group <B>";
  // Two label records of 16 bytes each, with the length at offset 2 and the text pointer at offset
  // 8. The second record starts at 16, which gives 16 + 2 = 18 and 16 + 8 = 24. The lengths 7 and
  // 9 are those of "Group A" and "Group <B>".
  unsigned char labels[32] = {};
  uint16_t len1 = 7, len2 = 9;
  std::memcpy(labels + 2, &len1, 2);
  std::memcpy(labels + 8, &l1, 8);
  std::memcpy(labels + 18, &len2, 2);
  std::memcpy(labels + 24, &l2, 8);
  ObjectProperty mx[] = {prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.HomCov", -1)),
                         prop_string(PROP_NAME, host_text("HomCov", -1)),
                         prop_string(PROP_LABEL, host_text("Covariance Matrix", -1)),
                         prop_pointer(389, OBJ_TYPE_PACKED, packed),
                         prop_int(278, 8),
                         prop_string(394, host_text("Treatment", -1)),
                         prop_int(390, 2),
                         prop_int(391, 2),
                         prop_text(105, "sf", 2),
                         prop_pointer(408, OBJ_TYPE_DATA_PTR, labels),
                         prop_pointer(398, OBJ_TYPE_DATA_PTR, labels),
                         prop_int(371, 2),
                         prop_string(267, host_text("Covariance", -1)),
                         prop_int(280, 1),
                         prop_int(366, 1),
                         prop_byte(397, 0),
                         prop_string(PROP_DYN_NAME, host_text("Stratum", -1)),
                         prop_string(PROP_VALUE, host_text("Treatment", -1))};
  // The count must equal the number of entries in mx. The packed values run row by row, with
  // element (i, j) at i * (i + 1) / 2 + j: (1, 0) is at 1 and holds -1, (1, 1) is at 2 and holds
  // 3. The full rows are therefore 2, -1 and -1, 3.
  ASSERT_EQ(object_send(w.manager, nullptr, MSG_MATRIX, 18, mx), 0);
  ASSERT_EQ(object_call_slot_b(inner, MSG_RELEASE, 0, nullptr), 0);

  // Graph: y = x^2 on 0..4 through a graph-data binding.
  double x = 0, y = 0;
  void* gdata = w.create_data("Phantom", "");
  ASSERT_EQ(w.column(gdata, COLUMN_DOUBLE, "Time", "Time", &x), 0);
  ASSERT_EQ(w.column(gdata, COLUMN_DOUBLE, "Survival", "Squares", &y), 0);
  ASSERT_EQ(object_send(gdata, nullptr, MSG_END_COLUMNS, 0, nullptr), 0);
  // Receives the graph data's handle. The graph message later passes the address of this variable
  // as an array of one handle, so it must still hold the value then.
  void* word = nullptr;
  void* gh = w.bind(gdata, "Anls.CENSURV.Phantom", nullptr, &word);
  ASSERT_EQ(word, gh);
  // Five rows, from (0, 0) to (4, 16), which the listing reports as "5 points".
  for (int i = 0; i <= 4; ++i) {
    x = i;
    y = i * i;
    ASSERT_EQ(object_send(gdata, nullptr, MSG_ADD_ROW, 0, nullptr), 0);
  }
  ObjectProperty close1[] = {prop_int(PROP_CLOSE_OPTION, 1)};
  ASSERT_EQ(object_send(gdata, nullptr, MSG_CLOSE_DATA, 1, close1), 0);
  ASSERT_EQ(w.emit(gh), 0);
  // Names and values alternate, each name followed by its value. The count passed with this array
  // is therefore 4 entries, not 2 pairs.
  ObjectProperty inset[] = {
      prop_string(PROP_DYN_NAME, host_text("_I1_HEADER", -1)), prop_string(PROP_VALUE, host_text("Bandwidth", -1)),
      prop_string(PROP_DYN_NAME, host_text("_VALUE1", -1)), prop_string(PROP_VALUE, host_text("0.5 & <more>", -1))};
  ObjectProperty gr[] = {prop_string(PROP_NAME, host_text("SquaresPlot", -1)),
                         prop_string(PROP_TITLE, host_text("Squares <of> Time", -1)),
                         prop_string(PROP_LABEL, host_text("Squares", -1)),
                         prop_string(PROP_TEMPLATE, host_text("Anls.Test.Graphics.Generic", -1)),
                         prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word),
                         prop_string(PROP_DYN_NAME, host_text("xName", -1)),
                         prop_string(PROP_VALUE, host_text("Time", -1)),
                         prop_counted(174, OBJ_TYPE_HANDLES_ALT, 4, inset)};
  ASSERT_EQ(object_send(w.manager, nullptr, MSG_RENDER_GRAPH, 8, gr), 0);
  ASSERT_EQ(object_call_slot_b(outer, MSG_RELEASE, 0, nullptr), 0);
  ASSERT_EQ(object_call_slot_b(w.manager, MSG_RELEASE, 0, nullptr), 0);
}

TEST_F(OutputDocument, ListingShowsEveryObject) {
  // Set before anything is written, so that the BY line comes ahead of the first group heading.
  halvex::output_set_by_line("Sex=F");
  Writer w;
  write_document(w);
  ASSERT_EQ(halvex::output_system_end(), 0);
  std::string out = listing.str();
  // Title once, BY line, nested group headings in order.
  EXPECT_EQ(count(out, "The CENSURV Procedure"), 1u);
  size_t by = out.find("Sex=F"), g1 = out.find("== Nonparametric Estimation =="),
         g2 = out.find("  == Stratum 1 <x & y> ==");
  // Each position is checked before the comparisons because npos is the largest size_t: a heading
  // that is not found would otherwise pass as coming after the others.
  ASSERT_NE(by, std::string::npos);
  ASSERT_NE(g1, std::string::npos);
  ASSERT_NE(g2, std::string::npos);
  EXPECT_LT(by, g1);
  EXPECT_LT(g1, g2);
  // Factoid lines: label then value; the unlabelled line stands alone.
  EXPECT_NE(out.find(" Number of Observations Read  1234"), std::string::npos);
  EXPECT_NE(out.find("\n Breast cosmesis data\n"), std::string::npos);
  // Table: template title and format 8.4 of SurvProb, each row as it was when added.
  EXPECT_NE(out.find("Nonparametric Survival Estimates"), std::string::npos);
  // The newline at both ends makes each pattern cover a whole line, while " +" leaves the column
  // widths open. The cells were overwritten between the rows, so a match on both shows that each
  // row kept its own values.
  std::regex row1(R"(\n +0 +1\.0000 +10 exact\n)"), row3(R"(\n +8 +0\.2500 +30 interval\n)");
  EXPECT_TRUE(std::regex_search(out, row1)) << out;
  EXPECT_TRUE(std::regex_search(out, row3)) << out;
  // Special missing values show by their letter.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n +I +\. +-7\n)"))) << out;
  // Matrix rows: label, then the symmetric values.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n Group A +2 +-1\n)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n Group <B> +-1 +3\n)"))) << out;
  EXPECT_NE(out.find("Graph SquaresPlot: 1 panel, 5 points"), std::string::npos);
}

TEST_F(OutputDocument, HtmlReportIsWellFormedAndEscaped) {
  Writer w;
  write_document(w);
  ASSERT_EQ(halvex::output_system_end(), 0);
  std::string html = read_file(html_path);
  ASSERT_FALSE(html.empty());
  // A finished report must leave no temporary file beside it.
  EXPECT_FALSE(std::filesystem::exists(html_path + ".tmp"));
  EXPECT_EQ(check_nesting(html), "");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  // Two nested groups, three tables (factoid, data, matrix), one inline SVG.
  EXPECT_EQ(count(html, "<section class=\"group\">"), 2u);
  EXPECT_LT(html.find("Stratum 1 &lt;x &amp; y&gt;"), html.find("</section>"));
  EXPECT_EQ(count(html, "<table"), 3u);
  EXPECT_EQ(count(html, "<svg"), 1u);
  // Counts the rows whose first cell is numeric. Only the data table has such rows: three from the
  // loop and the one with missing values.
  EXPECT_EQ(count(html, "<tr><td class=\"n\">"), 4u);  // four data rows
  // No user text reaches the document unescaped.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("WORK.&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Group &lt;B&gt;"), std::string::npos);
  EXPECT_NE(html.find("Squares &lt;of&gt; Time"), std::string::npos);
  EXPECT_NE(html.find("0.5 &amp; &lt;more&gt;"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">I</td>"), std::string::npos);
}

TEST_F(OutputDocument, BadMessagesAreRefusedWithoutHarm) {
  Writer w;
  w.create_manager();
  // One variable serves as cell, as false host string and as false handle. Its address is readable
  // but names neither a string nor an output object, so the refusal has to come from checking what
  // it points to.
  int32_t n = 0;
  void* data = w.create_data("T", "T");
  struct Case {
    const char* what;
    int status;
    // Whether the failure is one that does not end the step. All statuses collected here are
    // negative; this flag separates the second close from the others.
    bool tolerated;
  };
  // The messages are sent while the list is being built, so their order matters: the data object
  // moves from declaring columns, through the end of columns, to closed, and each case depends on
  // the state reached by then.
  std::vector<Case> cases;
  // A message that the manager does not take.
  cases.push_back({"row to manager", object_send(w.manager, nullptr, MSG_ADD_ROW, 0, nullptr), false});
  cases.push_back({"row before end", object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), false});
  cases.push_back({"char column without length", w.column(data, COLUMN_CHAR, "C", "C", &n), false});
  cases.push_back({"column without cell", w.column(data, COLUMN_DOUBLE, "D", "D", nullptr), false});
  cases.push_back({"unknown data type", w.column(data, 9, "E", "E", &n), false});
  ObjectProperty bad_text[] = {prop_int(PROP_DATA_TYPE, 5), prop_text(PROP_NAME, nullptr, 5), prop_cell(&n)};
  cases.push_back({"counted text without pointer", object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, bad_text), false});
  ObjectProperty bad_string[] = {prop_int(PROP_DATA_TYPE, 5), prop_pointer(PROP_NAME, OBJ_TYPE_STRING, &n),
                                 prop_cell(&n)};
  cases.push_back({"not a host string", object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, bad_string), false});
  cases.push_back({"emit of a bad handle", w.emit(&n), false});
  ObjectProperty nowhere[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "chart", 5),
                              prop_out_object()};
  cases.push_back({"unknown class", object_send(w.manager, nullptr, MSG_CREATE_OBJECT, 3, nowhere), false});
  ASSERT_EQ(object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr), 0);
  cases.push_back({"column after end", w.column(data, COLUMN_INT, "F", "F", &n), false});
  ASSERT_EQ(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  cases.push_back({"second close", object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), true});
  cases.push_back({"row after close", object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), false});
  for (const Case& c : cases) {
    EXPECT_LT(c.status, 0) << c.what;
    EXPECT_EQ(output_status_tolerated(c.status), c.tolerated) << c.what;
  }
  // Relies on the message to the manager being the first case pushed.
  EXPECT_EQ(cases[0].status, OBJECT_STATUS_NO_HANDLER);
  ASSERT_EQ(object_call_slot_b(w.manager, MSG_RELEASE, 0, nullptr), 0);
  // Messages to a released manager are refused, not followed.
  EXPECT_LT(w.emit(nullptr), 0);
  ASSERT_EQ(halvex::output_system_end(), 0);
  EXPECT_EQ(check_nesting(read_file(html_path)), "");
}

TEST_F(OutputDocument, EdgeCasesKeepTheReportIntact) {
  Writer w;
  w.create_manager();
  // A zero-row table with a very long, markup-laden label.
  std::string long_label = "Label <b>" + std::string(300, 'x') + " & more words to wrap";
  double v = 0;
  void* data = w.create_data("Empty", "Empty");
  ASSERT_EQ(w.column(data, COLUMN_DOUBLE, "V", long_label.c_str(), &v), 0);
  ASSERT_EQ(object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr), 0);
  // A template name the system does not know is accepted, and the title passed here is used.
  // Closing without a row in between makes this the "(no rows)" table.
  void* h = w.bind(data, "Anls.Unknown.Template", "Nothing here");
  ASSERT_EQ(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  ASSERT_EQ(w.emit(h), 0);
  // Re-binding after close starts a new set of rows.
  void* h2 = w.bind(data, "Anls.Unknown.Template", "Second binding");
  v = 42;
  ASSERT_EQ(object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), 0);
  ASSERT_EQ(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  ASSERT_EQ(w.emit(h2), 0);
  EXPECT_TRUE(output_status_tolerated(w.emit(h2)));  // emitted twice
  // A graph without data, and one naming no handles.
  void* none = nullptr;
  // One handle is announced, but it is null. The message still succeeds, and the report shows "No
  // data to draw" in place of a plot.
  ObjectProperty gr[] = {prop_string(PROP_NAME, host_text("Empty", -1)),
                         prop_counted(2829, OBJ_TYPE_HANDLES, 1, &none)};
  ASSERT_EQ(object_send(w.manager, nullptr, MSG_RENDER_GRAPH, 2, gr), 0);
  // A group left open is closed at the end.
  w.open_group("Open", "Left open");
  ASSERT_EQ(halvex::output_system_end(), 0);
  std::string out = listing.str();
  EXPECT_NE(out.find("(no rows)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n +42\n)")));
  // Long labels wrap: no listing line grows with the label.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
  std::string html = read_file(html_path);
  EXPECT_EQ(check_nesting(html), "");
  EXPECT_NE(html.find("No data to draw"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

// The links of the report's contents, in order: (href target, text).
std::vector<std::pair<std::string, std::string>> contents_links(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t begin = html.find("<nav class=\"toc\""), end = html.find("</nav>");
  // A page without a contents list gives an empty result, not an error.
  if (begin == std::string::npos || end == std::string::npos) return out;
  const std::string nav = html.substr(begin, end - begin);
  // The delimiter "re" is needed because the pattern itself contains )" and would end a plain raw
  // string there. The link text is returned as it stands in the page, with entities such as &lt;
  // left in place, so expected texts must be written escaped.
  static const std::regex link(R"re(<a href="#([^"]+)">([^<]*)</a>)re");
  for (auto it = std::sregex_iterator(nav.begin(), nav.end(), link); it != std::sregex_iterator(); ++it)
    out.emplace_back((*it)[1], (*it)[2]);
  return out;
}

TEST(HtmlContents, ListsStepsByGroupsGroupsAndObjectsAsLinks) {
  // Drives the renderer directly, without the output system or a host: each step is opened, filled
  // and closed, and finish() returns the page as a string.
  halvex::HtmlRenderer r;
  r.set_document_name("trial <2>.hx");
  halvex::TableView t;
  t.name = "ProbabilityEstimates";
  t.title = "Survival <Estimates>";
  t.headers = {"Time"};
  t.numeric = {true};
  // One column and one row: the headers, the numeric flags and each row of cells have the same
  // length, and the row count is set separately to match.
  t.cells = {{"1"}};
  t.rows = 1;
  halvex::GraphView g;
  g.name = "SurvivalPlot";
  g.title = "Survival Plot";
  g.svg = "<svg></svg>";
  r.step_open("Step 1: PROC CENSURV (p.hx, line 1)");
  r.table(t);
  r.group_open("Survival Plots", 1);
  r.graph(g);
  r.group_close(1);
  r.step_close({});
  r.step_open("Step 2: PROC CENSURV (p.hx, line 5)");
  // A BY line starts a level of its own in the contents. The tables after it belong to it until
  // the next BY line or the end of the step.
  r.by_line("arm=A");
  r.table(t);
  r.by_line("arm=B");
  r.table(t);
  r.step_close({"ERROR: something"});
  const std::string html = r.finish();
  EXPECT_EQ(check_nesting(html), "");
  // The page is named after the program, escaped.
  EXPECT_NE(html.find("<title>trial &lt;2&gt;.hx - Halvex output</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1 class=\"doc\">trial &lt;2&gt;.hx</h1>"), std::string::npos);
  // Every entry in document order, each link resolving to exactly one element.
  const auto links = contents_links(html);
  const std::vector<std::string> texts = {"Step 1: PROC CENSURV (p.hx, line 1)",
                                          "Survival &lt;Estimates&gt;",
                                          "Survival Plots",
                                          "Survival Plot",
                                          "Step 2: PROC CENSURV (p.hx, line 5)",
                                          "arm=A",
                                          "Survival &lt;Estimates&gt;",
                                          "arm=B",
                                          "Survival &lt;Estimates&gt;"};
  // Fatal because the loop below indexes texts by the position of the link.
  ASSERT_EQ(links.size(), texts.size()) << html.substr(0, 3000);
  size_t last = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i].second, texts[i]);
    const std::string id = " id=\"" + links[i].first + "\"";
    EXPECT_EQ(count(html, id), 1u) << id;
    const size_t at = html.find(id);
    EXPECT_GT(at, last) << "the contents follow the document's order";
    last = at;
  }
  // Nesting: the graph under its group under step 1; the tables of step 2
  // under their BY lines.
  auto depth_of = [&](size_t i) {
    // The depth is the number of lists still open at the link: every "<ul>" before it less every
    // "</ul>" before it. An entry of the outermost list has depth 1.
    const size_t at = html.find("<a href=\"#" + links[i].first + "\"");
    return count(html.substr(0, at), "<ul>") - count(html.substr(0, at), "</ul>");
  };
  // Step 1 is at 1, its table and its group at 2, and the graph inside the group at 3. Step 2 is
  // at 1 again, its two BY lines at 2 and the table under each at 3.
  const size_t expected_depth[] = {1, 2, 2, 3, 1, 2, 3, 2, 3};
  for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(depth_of(i), expected_depth[i]) << texts[i];
  // The renderer starts empty for the next run: no contents, plain title.
  r.step_open("Step 1");
  const std::string next = r.finish();
  EXPECT_NE(next.find("<title>Halvex output</title>"), std::string::npos);
  // The single entry is the step just opened; none of the nine from the first page may remain.
  EXPECT_EQ(contents_links(next).size(), 1u);
}

}  // namespace
