// The OUTSURV= and OUTSCORE= declarations (columns, labels, the NOTEST and
// FLEMING cases), and that a step whose statements were refused runs no
// analysis: its OUTSURV= data set gets no rows.
#include <fstream>

#include "tests/procedure/statements/options_world.h"

using namespace options_test;

namespace {

std::string header(const std::filesystem::path& file) {
  std::ifstream f(file);
  std::string line;
  std::getline(f, line);
  return line;
}
std::string text_of(const std::filesystem::path& file) {
  std::ifstream f(file);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(OutputDataSets, OutsurvColumnsAndLabels) {
  OptionsWorld w;
  // The rows are not sorted by k: NOTSORTED reads each run of equal k as a group.
  StepResult r = w.run("outsurv=o noprint", "time (l r); strata s; test g; by k notsorted;");
  ASSERT_NE(r.state, nullptr) << r.log;
  EXPECT_TRUE(r.state->outsurv_writer);
  EXPECT_EQ(header(w.dir() / "o.csv"),
            "k,s,g,LeftBoundary,RightBoundary,SurvProb,FailProb,IMStderr,LagrangeMult,SurvProb_LCL,SurvProb_UCL,"
            "ConfType");
  std::string meta = text_of(w.dir() / "o.meta.json");
  EXPECT_TRUE(has(meta, "Lower 95.00% Confidence Limit")) << meta;
  EXPECT_TRUE(has(meta, "Upper 95.00% Confidence Limit")) << meta;
  EXPECT_TRUE(has(meta, "Confidence Limits Transformation Type")) << meta;

  r = w.run("outsurv=o2 noprint boot alpha=0.1", "time (l r);");
  ASSERT_NE(r.state, nullptr) << r.log;
  EXPECT_EQ(header(w.dir() / "o2.csv"),
            "LeftBoundary,RightBoundary,SurvProb,FailProb,IMStderr,BTStderr,LagrangeMult,SurvProb_LCL,SurvProb_UCL,"
            "SurvProb_LCL_BT,SurvProb_UCL_BT,ConfType");
  meta = text_of(w.dir() / "o2.meta.json");
  EXPECT_TRUE(has(meta, "Bootstrap Lower 90.00% Confidence Limit")) << meta;
}

TEST(OutputDataSets, Outscore) {
  run_cases({
      {"noprint",
       "time (l r); test g / outscore=sc;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_TRUE(s.outscore_writer); }},
      {"noprint",
       "time (l r); test g / notest outscore=sc;",
       0,
       {"The OUTSCORE= data set is not created because NOTEST is given."},
       [](const InterpretedState& s) { EXPECT_FALSE(s.outscore_writer); }},
      {"noprint",
       "time (l r); test g / weight=fleming(1,1) outscore=sc;",
       2000,
       {"The OUTSCORE= data set is not available with WEIGHT=FLEMING."},
       [](const InterpretedState& s) { EXPECT_FALSE(s.outscore_writer); }},
  });
}

// Every value refused with 2000 (or a warned value with 108 that is dropped)
// keeps the step from succeeding; for 2000 no BY group is read.
TEST(StepCodes, RefusedValuesRunNoAnalysis) {
  const struct {
    const char* options;
    const char* statements;
    int code;
  } cases[] = {
      {"maxiter=4294967797", "time (l r);", 2000},
      {"boot(nboot=2147483648)", "time (l r);", 2000},
      {"imputation(seed=2147483399)", "time (l r);", 2000},
      {"plots=hazard(cvfold=1)", "time (l r);", 2000},
      {"plots=hazard(hgrid=1)", "time (l r);", 2000},
      {"plots=hazard(bandwidth=range(0.5, 0.2))", "time (l r);", 2000},
      {"plots=hazard(gridl=5 gridu=5)", "time (l r);", 2000},
      {"", "time (l r); class g;", 2000},
      {"", "time (l r); strata g; test g;", 2000},
      {"", "time (l r); test g / diff=all adjust=dunnett;", 2000},
      {"", "time (l r); test g / diff=control('A' 'B');", 2000},
      {"", "time (l r); test g / weight=fleming(1) outscore=sc;", 2000},
      {"", "test g;", 2000},
  };
  OptionsWorld w;
  int n = 0;
  for (const auto& c : cases) {
    std::string out = "r" + std::to_string(++n);
    StepResult r = w.run(std::string("outsurv=") + out + " " + c.options, c.statements);
    EXPECT_EQ(r.code, c.code) << c.options << " " << c.statements << "\n" << r.log;
    EXPECT_EQ(csv_rows(w.dir() / (out + ".csv")), 0) << c.options << " " << c.statements;
  }
  // The same step without the refused value writes its rows.
  StepResult ok = w.run("outsurv=good noprint", "time (l r);");
  EXPECT_LT(ok.code, 108) << ok.log;
  EXPECT_GT(csv_rows(w.dir() / "good.csv"), 0) << ok.log;
  // A warned value that is dropped still counts in the step's result.
  StepResult warned = w.run("noprint plots=hazard(bandwidth=range(0, 0.4))", "time (l r);");
  EXPECT_EQ(warned.code, 108) << warned.log;
}

}  // namespace
