// Where a step's data come from, as a user names them: quoted paths next to
// the program or in a folder below it, a data set that does not exist, and a
// step with no data set at all. What the log says comes first and names the
// path the user wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/halvex_run.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

using censurv_test::halvex_binary;
using censurv_test::HalvexRun;

// Six rows, five usable: two exact, one left-, two interval-censored.
const char* kRows = "lower,upper\n1,1\n0,3\n2,5\n4,4\n3,7\n.,.\n";

// A program run from the folder above its own, so that "relative to the
// program's folder" and "relative to where halvex was started" differ.
struct Outcome {
  int status = -1;
  std::string log;
};
Outcome run_from_above(const fs::path& top, const std::string& program, const std::string& args = "") {
  std::ofstream(top / "prog" / "p.hx") << program;
  const std::string cmd =
      "cd '" + top.string() + "' && '" + halvex_binary() + "' " + args + " prog/p.hx >/dev/null 2>.log";
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, censurv_test::read_file((top / ".log").string())};
}

TEST(QuotedDataPaths, AreFilesRelativeToTheProgramsFolder) {
  const fs::path top = censurv_test::fresh_test_folder("censurv_paths");
  fs::create_directories(top / "prog" / "sub");
  std::ofstream(top / "prog" / "cos.csv") << kRows;
  std::ofstream(top / "prog" / "sub" / "cos.csv") << kRows;
  // Same names where halvex is started: must not be the ones read.
  std::ofstream(top / "cos.csv") << "lower,upper\n1,2\n";
  const struct { const char* data; } cases[] = {{"'cos.csv'"}, {"\"cos.csv\""}, {"'sub/cos.csv'"}, {"\"sub/cos.csv\""}};
  for (const auto& c : cases) {
    const Outcome o = run_from_above(
        top, std::string("proc censurv data=") + c.data + " outsurv='sub/est.csv';\n time (lower, upper);\nrun;\n");
    EXPECT_EQ(o.status, 0) << c.data << "\n" << o.log;
    EXPECT_EQ(o.log.find("ERROR"), std::string::npos) << c.data << "\n" << o.log;
    // The output went into the program's sub folder, not the starting one.
    EXPECT_TRUE(fs::exists(top / "prog" / "sub" / "est.csv")) << c.data;
    fs::remove(top / "prog" / "sub" / "est.csv");
  }
  EXPECT_FALSE(fs::exists(top / "sub"));
  // A library's relative folder is the program's too, also when --work
  // puts WORK elsewhere.
  fs::create_directories(top / "w");
  const Outcome o = run_from_above(
      top, "libname here 'sub';\nproc censurv data=here.cos outsurv=est;\n time (lower, upper);\nrun;\n", "--work w");
  EXPECT_EQ(o.status, 0) << o.log;
  EXPECT_TRUE(fs::exists(top / "w" / "est.csv")) << o.log;
  fs::remove_all(top);
}

TEST(QuotedDataPaths, AMissingFileIsNamedAsWrittenAndWhereItWasLooked) {
  HalvexRun r("proc censurv data='sub/none.csv';\n time (lower, upper);\nrun;\n", {{"d.csv", kRows}});
  EXPECT_EQ(r.status, 2) << r.log;
  EXPECT_NE(r.log.find("ERROR: p.hx, line 1, column 19: data set 'sub/none.csv' cannot be used: The data set "
                       "sub/none.csv does not exist (no file sub/none.csv)."),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("library"), std::string::npos) << r.log;
}

// A path that names a folder, or a file that cannot be read, says what it
// is rather than that nothing is there.
TEST(QuotedDataPaths, AFolderOrAnUnreadableFileIsSaidToBeSo) {
  const fs::path top = censurv_test::fresh_test_folder("censurv_paths_kind");
  fs::create_directories(top / "prog" / "sub");
  const Outcome folder = run_from_above(top, "proc censurv data='sub';\n time (lower, upper);\nrun;\n");
  EXPECT_EQ(folder.status, 2) << folder.log;
  EXPECT_NE(folder.log.find("The data set sub is a folder (prog/sub), not a CSV file."), std::string::npos)
      << folder.log;
  EXPECT_EQ(folder.log.find("does not exist"), std::string::npos) << folder.log;
  if (geteuid() != 0) {  // root reads any file whatever its mode
    std::ofstream(top / "prog" / "locked.csv") << kRows;
    fs::permissions(top / "prog" / "locked.csv", fs::perms::none);
    const Outcome locked = run_from_above(top, "proc censurv data='locked.csv';\n time (lower, upper);\nrun;\n");
    EXPECT_EQ(locked.status, 2) << locked.log;
    EXPECT_NE(locked.log.find("cannot be read (prog/locked.csv: Permission denied)"), std::string::npos) << locked.log;
  }
  fs::remove_all(top);
}

TEST(NoInputDataSet, IsSaidFirstWithItsOwnCode) {
  // Without DATA= there is no data set to look the variables up in: the
  // step says so, not that the variables are missing.
  const char* programs[] = {
      "proc censurv;\n time (lower, upper);\nrun;\n",
      "proc censurv;\n time (lower, upper);\n test g;\n by h;\nrun;\n",
  };
  for (const char* p : programs) {
    HalvexRun r(p, {{"d.csv", kRows}});
    EXPECT_EQ(r.status, 2) << p << r.log;
    EXPECT_NE(r.log.find("ERROR: There is no input data set. Name one with the DATA= option."), std::string::npos)
        << p << r.log;
    EXPECT_EQ(r.log.find("not found"), std::string::npos) << p << r.log;
    EXPECT_NE(r.log.find("ended with return code 1008."), std::string::npos) << p << r.log;
  }
}

// A data set with a header and no rows is said to have no valid
// observations, with or without BY: an error and its code, never an empty
// result with status 0.
TEST(EmptyDataSet, IsAnErrorWithOrWithoutBy) {
  const char* statements[] = {"", " by g;\n", " by descending g notsorted;\n"};
  for (const char* by : statements) {
    HalvexRun r(std::string("proc censurv data=d plots=none;\n time (lower, upper);\n") + by + "run;\n",
                {{"d.csv", "g,lower,upper\n"}});
    EXPECT_EQ(r.status, 2) << by << r.log;
    EXPECT_NE(r.log.find("ERROR: There are no valid observations."), std::string::npos) << by << r.log;
    EXPECT_NE(r.log.find("ended with return code 112."), std::string::npos) << by << r.log;
    EXPECT_EQ(r.log.find("BY group"), std::string::npos) << by << r.log;
  }
}

}  // namespace
