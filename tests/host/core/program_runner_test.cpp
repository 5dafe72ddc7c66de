// The program runner: statement splitting, host statements, steps and the
// exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/core/program.h"
#include "host/core/program_log.h"
#include "host/core/session.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::TestHost;

struct SplitCase {
  const char* program;
  std::vector<std::string> statements;  // trimmed texts
  std::vector<int> lines;
  const char* error;  // substring of the error, or null
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\n");
  size_t b = s.find_last_not_of(" \t\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST(SplitStatements, CasesFromTheLanguageRules) {
  const SplitCase cases[] = {
      {"a; b;", {"a", "b"}, {1, 1}, nullptr},
      {"a;\n\nb c;\n", {"a", "b c"}, {1, 3}, nullptr},
      {"x 'a;b';", {"x 'a;b'"}, {1}, nullptr},                     // ';' inside quotes
      {"x \"it's\";", {"x \"it's\""}, {1}, nullptr},               // other quote inside
      {"/* c; */ a;", {"a"}, {1}, nullptr},                        // block comment
      {"a;\n/* one\n two */\n  b;", {"a", "b"}, {1, 4}, nullptr},  // a statement starts at its word
      {"* comment statement;\na;", {"a"}, {2}, nullptr},           // comment statement
      {"a; b", {}, {}, "no ending semicolon"},
      {"a 'open;", {}, {}, "not closed"},
      {"a; /* open", {}, {}, "comment is not closed"},
      {"", {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<halvex::ProgramStatement> out;
    std::string error;
    bool ok = halvex::split_statements(c.program, &out, &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.program;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.program << " -> " << error;
      continue;
    }
    ASSERT_TRUE(ok) << c.program << ": " << error;
    ASSERT_EQ(out.size(), c.statements.size()) << c.program;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(trim(out[i].text), c.statements[i]) << c.program;
      EXPECT_EQ(out[i].line, c.lines[i]) << c.program;
    }
  }
}

// The step text the parser reads keeps every word at its program line and
// column, so that messages point at what the user wrote: indented
// statements, several on one line, comments inside and between them.
TEST(StepSource, WordsKeepTheirProgramLineAndColumn) {
  struct Case {
    const char* program;
    std::vector<std::string> words;  // each occurs once in the program
  };
  const Case cases[] = {
      {"proc censurv data=d;\n   time (lower, upper);\n  strta g;\nrun;\n", {"time", "strta", "run"}},
      {"proc censurv data=d; time (lo, up); test g / weight=fai; run;", {"time", "weight", "fai", "run"}},
      {"proc censurv /* a\n comment; */ data=d\n  method=emcim; /* x */ time\n(lo up);\nrun;",
       {"data", "method", "time", "lo", "run"}},
      {"\n\n    proc censurv\n\tdata=d;\n\n\n  time (a, b)\n  ;\n run;", {"proc", "data", "time", "run"}},
  };
  auto place = [](const std::string& text, size_t at, int first_line) {
    int line = first_line, column = 1;
    for (size_t k = 0; k < at; ++k) {
      if (text[k] == '\n') ++line, column = 1;
      else ++column;
    }
    return std::pair<int, int>{line, column};
  };
  for (const Case& c : cases) {
    std::vector<halvex::ProgramStatement> st;
    std::string error;
    ASSERT_TRUE(halvex::split_statements(c.program, &st, &error)) << error;
    const std::string step = halvex::step_source(st, 0, st.size());
    const std::string program = c.program;
    for (const std::string& w : c.words) {
      const size_t in_program = program.find(w);
      const size_t in_step = step.find(w);
      ASSERT_NE(in_step, std::string::npos) << w << " in " << step;
      EXPECT_EQ(place(step, in_step, st[0].line), place(program, in_program, 1)) << w << " in " << c.program;
    }
  }
}

// &name takes the %let value where the language puts it: outside single
// quotes, a '.' ends the name, && is one '&'; a name without a value stays.
TEST(MacroText, ValuesGoWhereTheLanguagePutsThem) {
  halvex::macros_clear();
  halvex::macro_set("m", "icm");
  halvex::macro_set("lib", "work");
  struct Case {
    const char* text;
    const char* out;
    std::vector<std::string> undefined;
  };
  const Case cases[] = {
      {"method=&m", "method=icm", {}},
      {"data=&lib..d", "data=work.d", {}},
      {"title \"&m run\"", "title \"icm run\"", {}},
      {"title '&m run'", "title '&m run'", {}},
      {"a&&m", "a&m", {}},
      {"x & y", "x & y", {}},
      {"&M&m", "icmicm", {}},
      {"data=&nope x=&m", "data=&nope x=icm", {"nope"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> undefined;
    EXPECT_EQ(halvex::substitute_macros(c.text, &undefined), c.out) << c.text;
    EXPECT_EQ(undefined, c.undefined) << c.text;
  }
  halvex::macros_clear();
}

TEST(RunProgram, HostStatementsTakeEffect) {
  TestHost host;
  int rc = halvex::run_program("%let mark = hello world ;\noptions cpucount=3 nothreads debug='SYN';\n", {});
  EXPECT_EQ(rc, 0) << host.take_log();
  ASSERT_NE(halvex::macro_get("MARK"), nullptr);
  EXPECT_STREQ(halvex::macro_get("mark"), "hello world");
  EXPECT_STREQ(halvex::option_text("CPUCOUNT"), "3");
  EXPECT_STREQ(halvex::option_text("THREADS"), "0");
  EXPECT_STREQ(halvex::option_text("debug"), "SYN");
}

// CPUCOUNT must be a number of CPUs from 1: other values are refused, and
// one above the host's largest is lowered, each with a warning naming the
// line, and the program's status is at least 1.
TEST(RunProgram, CpucountOutsideItsRangeIsRefusedOrLowered) {
  const struct {
    const char* value;
    const char* now;      // CPUCOUNT afterwards (it was 3)
    const char* warning;  // in the warning line
  } cases[] = {
      {"abc", "3", "CPUCOUNT=abc is not a number of CPUs; CPUCOUNT stays 3."},
      {"4x", "3", "CPUCOUNT=4x is not a number of CPUs"},
      {"nan", "3", "CPUCOUNT=nan is not a number of CPUs"},
      {"-1", "3", "CPUCOUNT=-1 is below 1; CPUCOUNT stays 3."},
      {"0", "3", "CPUCOUNT=0 is below 1"},
      {"0.5", "3", "CPUCOUNT=0.5 is below 1"},
      {"1e6", "1024", "CPUCOUNT=1e6 is above 1024; CPUCOUNT 1024 is used."},
      {"1e400", "1024", "CPUCOUNT=1e400 is above 1024"},
      {"inf", "1024", "CPUCOUNT=inf is above 1024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TestHost host;
    halvex::option_set("CPUCOUNT", "3");
    halvex::RunOptions o;
    o.program_path = "test.hx";
    EXPECT_EQ(halvex::run_program("\noptions cpucount=" + std::string(c.value) + ";", o), 1);
    const std::string log = host.take_log();
    EXPECT_NE(log.find("WARNING: test.hx, line 2: " + std::string(c.warning)), std::string::npos) << log;
    EXPECT_STREQ(halvex::option_text("CPUCOUNT"), c.now);
  }
  TestHost host;
  EXPECT_EQ(halvex::run_program("options cpucount=1024;", {}), 0) << host.take_log();
  EXPECT_STREQ(halvex::option_text("CPUCOUNT"), "1024");
  halvex::options_reset_defaults();
}

struct BadProgram {
  std::string program;
  const char* log_text;  // expected in the error line
};

TEST(RunProgram, BadProgramsGiveOneErrorAndStatusTwo) {
  const BadProgram cases[] = {
      {"", "the program is empty"},
      {"/* only a comment */", "the program is empty"},
      {"libname mylib '/no/such/folder/anywhere';", "does not exist"},
      {"libname mylib nofolder;", "quoted folder"},
      {"proc nosuchproc; run;", "Procedure NOSUCHPROC not found"},
      {"frobnicate;", "test.hx, line 1: FROBNICATE is not a statement of the program; expected one of: OPTIONS, %LET"},
      {"  \n (x);", "test.hx, line 2: \"(x)\" is not a statement"},
      {"%let = 3;", "no macro-variable name"},
      {"a 'open;", "not closed"},
      // A NUL byte is named with its line, not read as a blank.
      {std::string("options cpucount=2;\n%let a=1\0;\n", 31),
       "test.hx, line 2: the line holds a NUL byte (a binary file?); the program is not run."},
  };
  for (const auto& c : cases) {
    TestHost host;
    halvex::RunOptions o;
    o.program_path = "test.hx";
    EXPECT_EQ(halvex::run_program(c.program, o), 2) << c.program;
    std::string log = host.take_log();
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << c.program << "\n" << log;
    EXPECT_NE(log.find(c.log_text), std::string::npos) << c.program << "\n" << log;
  }
}

// Editors that save UTF-8 with a byte-order mark: the mark is no part of
// the first statement.
TEST(RunProgram, AByteOrderMarkIsSkipped) {
  TestHost host;
  halvex::macros_clear();
  EXPECT_EQ(halvex::run_program("\xEF\xBB\xBF%let mark = bom;\n", {}), 0) << host.take_log();
  EXPECT_STREQ(halvex::macro_get("mark"), "bom");
  halvex::macros_clear();
}

// A macro value that doubles from %let to %let stops at the longest value
// with an ERROR naming the %let and its line, and keeps its last value; a
// statement that many values would make huge is not run. Never the end of
// the memory.
TEST(RunProgram, MacroValuesThatGrowStopWithAnError) {
  TestHost host;
  halvex::macros_clear();
  halvex::RunOptions o;
  o.program_path = "test.hx";
  std::string program = "%let a=x;\n";
  for (int k = 0; k < 40; ++k) program += "%let a=&a&a;\n";
  EXPECT_EQ(halvex::run_program(program, o), 2);
  std::string log = host.take_log();
  // Line n makes 2^(n-1) bytes: 65536, one doubling too many, on line 17.
  EXPECT_EQ(log.find("line 16: %LET A"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("ERROR: test.hx, line 17: %LET A: the value is 65536 bytes long; a macro value may hold at most "
                     "65534, and A keeps its value."),
            std::string::npos)
      << log.substr(0, 2000);
  ASSERT_NE(halvex::macro_get("a"), nullptr);
  EXPECT_EQ(std::strlen(halvex::macro_get("a")), 32768u);

  // 600 values of 32768 bytes: beyond what one statement may grow by.
  std::string many = "%let b=";
  for (int k = 0; k < 600; ++k) many += "&a";
  EXPECT_EQ(halvex::run_program("\n" + many + ";\n", o), 2);
  log = host.take_log();
  EXPECT_NE(log.find("ERROR: test.hx, line 2: the macro values put into this %LET statement would make it longer than"),
            std::string::npos)
      << log.substr(0, 2000);
  EXPECT_EQ(halvex::macro_get("b"), nullptr);
  halvex::macros_clear();
}

TEST(RunProgram, ProcedureStepLoadsTheModuleAndEndsWithItsCode) {
  TestHost host;
  // Without a TIME statement no BY group is read; the step still runs through
  // the module's records and ends with the step's code.
  int code = halvex::run_procedure_step("censurv", "proc censurv; run;", 1);
  EXPECT_LT(code, STEP_RC_INVALID) << host.take_log();
  // A second step reuses the loaded module (pmx_main runs once).
  EXPECT_LT(halvex::run_procedure_step("CENSURV", "proc censurv; run;", 1), STEP_RC_INVALID);
}

TEST(ExitStatus, FollowsTheWorstStepCode) {
  const struct {
    int code;
    int status;
  } cases[] = {{0, 0}, {4, 1}, {108, 1}, {112, 2}, {1008, 2}, {3000, 2}, {9999, 2}, {-1, 2}};
  for (const auto& c : cases) EXPECT_EQ(halvex::exit_status_for_code(c.code), c.status) << c.code;
}

}  // namespace
