// Typical mistakes in a program, run through `halvex`: each gets one ERROR
// that names the program file, line and column, says what was written and
// lists what may stand there; the step fails.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

const char* kData = "lower,upper,treatment\n0,5,a\n2,,b\n1,3,a\n4,8,b\n";

struct Mistake {
  const char* program;
  const char* place;    // "p.hx, line L, column C"
  const char* message;  // the first ERROR's text after the place
  bool alone = true;    // no further ERROR (a repair may meet a second, real one)
};

TEST(SyntaxMessages, TypicalMistakesAreNamedWithTheirPlace) {
  const Mistake cases[] = {
      {"proc censurv data=d methd=emicm;\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 21",
       "METHD is not an option of the PROC CENSURV statement (did you mean METHOD=?); expected one of: ALPHA=, "},
      {"proc censurv data=d method=emcim;\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 28",
       "EMCIM is not a value of METHOD= (did you mean EMICM?); expected one of: EM, EMICM, HYBRID, ICM or "
       "TURNBULL."},
      {"proc censurv data=d;\n time (lower, upper);\n strta treatment;\nrun;\n", "p.hx, line 3, column 2",
       "STRTA is not a statement of the CENSURV procedure (did you mean STRATA?); expected one of: BY, CLASS, "
       "FREQ, STRATA, TEST, "
       "TESTS, TIME, RUN or QUIT."},
      {"proc censurv data=d;\n time (lower, upper);\n test treatment / weight=fai;\nrun;\n", "p.hx, line 3, column 26",
       "FAI is not a value of WEIGHT= (did you mean FAY?); expected one of: FAY, FH, FINKELSTEIN, "},
      {"proc censurv data=d maxtime=-5;\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 29",
       "a negative number (-5) cannot stand after MAXTIME=."},
      {"proc censurv data=d imputation(nimse=ten);\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 38",
       "syntax error at \"ten\" after NIMSE=; expected an integer."},
      {"proc censurv data=d imputation(nimsee=10);\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 32",
       "NIMSEE is not an option of IMPUTATION(...) (did you mean NIMSE=?); expected one of: NIMSE=, NIMTEST=, "
       "SEED= or \")\"."},
      {"proc censurv data=d frobnicate;\n time (lower, upper);\nrun;\n", "p.hx, line 1, column 21",
       "FROBNICATE is not an option of the PROC CENSURV statement; expected one of: "},
      {"proc censurv data=d\n time (lower, upper);\nrun;\n", "p.hx, line 2, column 2",
       "the statement is not ended by a semicolon (before \"TIME\")."},
      {"proc censurv data=d;\n time lower upper;\nrun;\n", "p.hx, line 2, column 7",
       "syntax error at \"lower\" in the TIME statement; expected \"(\".", false},
      {"proc censurv data=d;\n time (lower, upper) / foo;\nrun;\n", "p.hx, line 2, column 22",
       "syntax error at \"/\" in the TIME statement; expected \";\"."},
  };
  for (const Mistake& c : cases) {
    SCOPED_TRACE(c.program);
    HalvexRun run(c.program, {{"d.csv", kData}});
    EXPECT_EQ(run.status, 2);
    const std::string want = std::string("ERROR: ") + c.place + ": " + c.message;
    EXPECT_EQ(run.log.find(want), run.log.find("ERROR")) << run.log;
    if (!c.alone) continue;
    // One mistake, one ERROR: the repair that lets the parse go on does not
    // report the same token again.
    size_t errors = 0;
    for (size_t at = run.log.find("ERROR"); at != std::string::npos; at = run.log.find("ERROR", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << run.log;
  }
}

}  // namespace
