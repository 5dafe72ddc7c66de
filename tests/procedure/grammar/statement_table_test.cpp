// Every option of the CENSURV statements read into the statement nodes,
// entry by entry. The expected entry and flag numbers, codes and values are
// those of the statement language's option tables (procedure statement,
// TIME, TEST, STRATA, FREQ, BY, CLASS and the hazard options); the variable
// numbers are the positions in the test data set (parser_harness.h).
#include <gtest/gtest.h>

#include "host/parser/parser_services.h"
#include "tests/procedure/grammar/parser_harness.h"

using namespace parser_test;

namespace {

// What to check: a flag, an entry's number, its i32 list (codes or
// variables), its number list, its name text (second given flag), its text
// list, or the data set named in it.
enum Check { FLAG, VALUE, INTS, NUMS, NAME, TEXTS, DATASET, NOT_GIVEN };

// One row of the table: a text to parse, the place to look at afterwards and what must be there.
// The check decides how number is read and which of values and text is used. For example,
// method=em with node 0, VALUE, 10 and {1} says that entry 10 of the procedure statement must be
// given and hold 1.
struct Case {
  // A plain pointer is enough because the rows use string literals, which outlive every copy
  // googletest makes of a row.
  const char* step;  // the step's text
  // Only the TIME and TEST rows use node 1. STRATA, FREQ, BY and CLASS fill entries of the
  // procedure statement, so their rows look at node 0 although the option is written in a later
  // statement.
  int node;          // statement node (0: the procedure statement)
  Check check;
  // Flags and entries are numbered apart: on the procedure statement flag 4 is set by NOTABLE
  // while entry 4 holds the DATA= data set. A wrong check with the right number therefore looks at
  // something else.
  int number;                  // flag or entry number
  // Integer lists are kept as doubles too and converted back when compared, which is exact for the
  // small numbers used here. A VALUE row needs at least one element, since its branch reads
  // values[0] without looking at the size.
  std::vector<double> values;  // expected numbers (INTS, NUMS, VALUE)
  // Must not be null in a NAME or TEXTS row, where it is compared with a std::string; the rows of
  // the other checks that take no text leave it null.
  const char* text;            // expected text (NAME, TEXTS, DATASET)
};

// Called while the table is built, before any test runs, so the expected numbers come from the
// initial variable list. The resolver looks at the list again during each parse; a test that
// replaces the list has to put the same names back in the same order, or rows that run later
// compare against old numbers.
int var(const char* n) { return find_var(n); }

std::vector<Case> cases() {
  // Held as double because a braced std::vector<double> does not accept a non-constant int: that
  // would be a narrowing conversion. The values here are l 1, r 2, g 3, s1 4 and s2 5; the rows
  // for time and s convert in place for the same reason.
  const double l = var("l"), r = var("r"), g = var("g"), s1 = var("s1"), s2 = var("s2");
  const double f = var("f"), a = var("a"), b = var("b");
  // Each row is parsed on its own, so a step that sets several things is repeated once for each of
  // them. Positive numbers in INTS rows are variables or places in a list, while coded choices are
  // zero or negative. In "class a b(param=ref)" entry 46 expects 2, the place of b in the CLASS
  // list and not its variable number 8, and entry 47 expects the code -2. A number list is
  // expanded: "1 2 to 4 by 1, 10" must give 1, 2, 3, 4, 10, and "3 to 5" without BY steps by 1.
  return {
      // ---- procedure statement -------------------------------------------------
      {"proc censurv data=d;", 0, DATASET, 4, {}, "d"},
      {"proc censurv data=work.d;", 0, DATASET, 4, {}, "work.d"},
      {"proc censurv outsurv=o;", 0, DATASET, 5, {}, "o"},
      {"proc censurv outs=o2;", 0, DATASET, 5, {}, "o2"},
      {"proc censurv noprint;", 0, FLAG, 1, {}, nullptr},
      {"proc censurv notable;", 0, FLAG, 4, {}, nullptr},
      {"proc censurv notables;", 0, FLAG, 4, {}, nullptr},  // hidden NOTABLES$
      {"proc censurv missing;", 0, FLAG, 5, {}, nullptr},
      {"proc censurv ithistory;", 0, FLAG, 6, {}, nullptr},
      {"proc censurv it;", 0, FLAG, 6, {}, nullptr},
      {"proc censurv boot;", 0, FLAG, 12, {}, nullptr},
      {"proc censurv bootstrap(seed=7 nboot=50);", 0, VALUE, 17, {7}, nullptr},
      {"proc censurv boot(seed=7 nboot=50);", 0, VALUE, 18, {50}, nullptr},
      {"proc censurv nosummary;", 0, FLAG, 13, {}, nullptr},
      {"proc censurv nosum;", 0, FLAG, 13, {}, nullptr},  // hidden NOSUM$
      {"proc censurv imputation;", 0, FLAG, 14, {}, nullptr},
      {"proc censurv impute(seed=3 nimse=20 nimtest=30);", 0, VALUE, 23, {3}, nullptr},
      {"proc censurv im(seed=3 nimse=20 nimtest=30);", 0, VALUE, 24, {20}, nullptr},
      {"proc censurv im(nimtest=30);", 0, VALUE, 25, {30}, nullptr},
      {"proc censurv showti;", 0, FLAG, 15, {}, nullptr},
      {"proc censurv method=em;", 0, VALUE, 10, {1}, nullptr},
      {"proc censurv method=turnbull;", 0, VALUE, 10, {1}, nullptr},
      {"proc censurv method=icm;", 0, VALUE, 10, {2}, nullptr},
      {"proc censurv method=emicm;", 0, VALUE, 10, {3}, nullptr},
      {"proc censurv method=hybrid;", 0, VALUE, 10, {3}, nullptr},
      {"proc censurv conftype=linear;", 0, VALUE, 15, {1}, nullptr},
      {"proc censurv conftype=asinsqrt;", 0, VALUE, 15, {2}, nullptr},
      {"proc censurv conftype=loglog;", 0, VALUE, 15, {3}, nullptr},
      {"proc censurv conftype=cloglog;", 0, VALUE, 15, {3}, nullptr},  // hidden CLOGLOG$
      {"proc censurv conftype=log;", 0, VALUE, 15, {4}, nullptr},
      {"proc censurv citype=logit;", 0, VALUE, 15, {5}, nullptr},  // hidden CITYPE$
      {"proc censurv maxtime=10;", 0, VALUE, 6, {10}, nullptr},
      {"proc censurv mtime=5.5;", 0, VALUE, 6, {5.5}, nullptr},
      {"proc censurv mt=2;", 0, VALUE, 6, {2}, nullptr},
      {"proc censurv timemax=3;", 0, VALUE, 6, {3}, nullptr},
      {"proc censurv alpha=0.1;", 0, VALUE, 7, {0.1}, nullptr},
      {"proc censurv ci=0.2;", 0, VALUE, 7, {0.2}, nullptr},
      {"proc censurv singular=1e-8;", 0, VALUE, 9, {1e-8}, nullptr},
      {"proc censurv tollike=1e-6;", 0, VALUE, 19, {1e-6}, nullptr},
      {"proc censurv maxiter=100;", 0, VALUE, 20, {100}, nullptr},
      {"proc censurv maxit=7;", 0, VALUE, 20, {7}, nullptr},
      {"proc censurv alphaqt=0.2;", 0, VALUE, 21, {0.2}, nullptr},
      {"proc censurv qtci=0.3;", 0, VALUE, 21, {0.3}, nullptr},
      // ---- PLOTS= ---------------------------------------------------------------------
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, FLAG, 35, {}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, FLAG, 30, {}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, FLAG, 21, {}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, FLAG, 26, {}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, FLAG, 24, {}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, INTS, 42, {-2}, nullptr},
      {"proc censurv plots(only)=(survival(cl strata=panel) hazard(kernel=b));", 0, VALUE, 40, {2}, nullptr},
      {"proc censurv plot(on)=all;", 0, FLAG, 32, {}, nullptr},
      {"proc censurv plots=none;", 0, FLAG, 33, {}, nullptr},
      {"proc censurv plots=s(test);", 0, FLAG, 34, {}, nullptr},
      {"proc censurv plots=surv(pvalue nodash);", 0, FLAG, 38, {}, nullptr},
      {"proc censurv plots=sur(pci);", 0, FLAG, 26, {}, nullptr},
      {"proc censurv plots=s(cdf);", 0, FLAG, 36, {}, nullptr},
      {"proc censurv plots=s(f);", 0, FLAG, 36, {}, nullptr},
      {"proc censurv plots=s(failure strata=overlay);", 0, INTS, 42, {-1}, nullptr},
      {"proc censurv plots=s(stratum=o);", 0, INTS, 42, {-1}, nullptr},
      {"proc censurv plots=s(strata=individual);", 0, INTS, 42, {-3}, nullptr},
      {"proc censurv plots=s(strata=unpackedpanel);", 0, INTS, 42, {-3}, nullptr},
      {"proc censurv plots=s(name=myplot);", 0, NAME, 44, {}, "myplot"},
      {"proc censurv plots=(logsurv(name='a b') s);", 0, FLAG, 22, {}, nullptr},
      {"proc censurv plots=(logsurv(name='a b') s);", 0, NAME, 45, {}, "a b"},
      {"proc censurv plots=lls(name=ll);", 0, FLAG, 23, {}, nullptr},
      {"proc censurv plots=loglogs(name=ll);", 0, NAME, 70, {}, "ll"},
      {"proc censurv plots=lls;", 0, NOT_GIVEN, 46, {}, nullptr},
      // ---- hazard options ---------------------------------------------------------------
      {"proc censurv plots=h(hgrid=10);", 0, VALUE, 33, {10}, nullptr},
      {"proc censurv plots=haz(gridl=1 gridu=9);", 0, VALUE, 34, {1}, nullptr},
      {"proc censurv plots=haz(gridl=1 gridu=9);", 0, VALUE, 35, {9}, nullptr},
      {"proc censurv plots=hazard(mintime=2 maxtime=8);", 0, VALUE, 34, {2}, nullptr},
      {"proc censurv plots=hazard(mintime=2 maxtime=8);", 0, VALUE, 35, {8}, nullptr},
      {"proc censurv plots=h(bw=range(0.5, 2));", 0, VALUE, 37, {0.5}, nullptr},
      {"proc censurv plots=h(bandwidth=range(0.5 2));", 0, VALUE, 38, {2}, nullptr},
      {"proc censurv plots=h(bwgrid=1 2 to 4 by 1, 10);", 0, NUMS, 36, {1, 2, 3, 4, 10}, nullptr},
      {"proc censurv plots=h(bw=(0.5 1.5));", 0, NUMS, 36, {0.5, 1.5}, nullptr},
      {"proc censurv plots=h(bw=0 to 1 by 0.25);", 0, NUMS, 36, {0, 0.25, 0.5, 0.75, 1}, nullptr},
      {"proc censurv plots=h(bw=3 to 5);", 0, NUMS, 36, {3, 4, 5}, nullptr},
      {"proc censurv plots=h(cvgrid=5);", 0, VALUE, 41, {5}, nullptr},
      {"proc censurv plots=h(kernel=epanechnikov);", 0, VALUE, 40, {0}, nullptr},
      {"proc censurv plots=h(kernel=uni);", 0, VALUE, 40, {1}, nullptr},
      {"proc censurv plots=h(kernel=byweight);", 0, VALUE, 40, {2}, nullptr},
      {"proc censurv plots=h(cvfold=4);", 0, VALUE, 71, {4}, nullptr},
      {"proc censurv plots=h(name=hz);", 0, NAME, 72, {}, "hz"},
      {"proc censurv plots=h(sampling=leaveone);", 0, VALUE, 43, {1}, nullptr},
      {"proc censurv plots=h(sampling=random);", 0, VALUE, 43, {0}, nullptr},
      // ---- TIME ---------------------------------------------------------------------------
      {"proc censurv; time (l r);", 1, INTS, 1, {l}, nullptr},
      {"proc censurv; time (l r);", 1, INTS, 2, {r}, nullptr},
      {"proc censurv; time(l, r);", 1, INTS, 2, {r}, nullptr},
      // Keywords are not reserved: variables called TIME and S.
      {"proc censurv; time (time s);", 1, INTS, 1, {double(var("time"))}, nullptr},
      {"proc censurv; time (time s);", 1, INTS, 2, {double(var("s"))}, nullptr},
      // ---- TEST ---------------------------------------------------------------------------
      {"proc censurv; test g;", 1, INTS, 13, {g}, nullptr},
      {"proc censurv; tests g;", 1, INTS, 13, {g}, nullptr},
      {"proc censurv; test g / weight=sun;", 1, VALUE, 16, {0}, nullptr},
      {"proc censurv; test g / weight=finkelstein;", 1, VALUE, 16, {1}, nullptr},
      {"proc censurv; test g / weight=fay;", 1, VALUE, 16, {2}, nullptr},
      {"proc censurv; test g / weight=fleming(0.5, 1);", 1, VALUE, 16, {3}, nullptr},
      {"proc censurv; test g / weight=fleming(0.5, 1);", 1, VALUE, 11, {0.5}, nullptr},
      {"proc censurv; test g / weight=fh(0.5, 1);", 1, VALUE, 12, {1}, nullptr},
      {"proc censurv; test g / weight=fh(2);", 1, NOT_GIVEN, 12, {}, nullptr},
      {"proc censurv; test g / weight=none;", 1, FLAG, 2, {}, nullptr},
      {"proc censurv; test g / notest;", 1, FLAG, 2, {}, nullptr},
      {"proc censurv; test g / trend;", 1, FLAG, 1, {}, nullptr},
      {"proc censurv; test g / nodetail;", 1, FLAG, 3, {}, nullptr},
      {"proc censurv; test g / outscore=sc;", 1, DATASET, 4, {}, "sc"},
      {"proc censurv; test g / outs=sc2;", 1, DATASET, 4, {}, "sc2"},
      {"proc censurv; test g / adjust=tukey;", 1, INTS, 14, {-7}, nullptr},
      {"proc censurv; test g / adj=bon;", 1, INTS, 14, {-1}, nullptr},
      {"proc censurv; test g / adjustment=bonferroni;", 1, INTS, 14, {-1}, nullptr},
      {"proc censurv; test g / adjust=sidak;", 1, INTS, 14, {-2}, nullptr},
      {"proc censurv; test g / adjust=sid;", 1, INTS, 14, {-2}, nullptr},
      {"proc censurv; test g / adjust=smm;", 1, INTS, 14, {-3}, nullptr},
      {"proc censurv; test g / adjust=gt2;", 1, INTS, 14, {-3}, nullptr},
      {"proc censurv; test g / adjust=scheffe;", 1, INTS, 14, {-4}, nullptr},
      {"proc censurv; test g / adjust=dunnett;", 1, INTS, 14, {-8}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, INTS, 14, {-5}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, VALUE, 17, {0.001}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, FLAG, 14, {}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, FLAG, 13, {}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, INTS, 8, {-2}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, INTS, 9, {-3}, nullptr},
      {"proc censurv; test g / adjust=simulate(acc=0.001 report) diff=control('a');", 1, TEXTS, 10, {}, "a"},
      {"proc censurv; test g / adjust=sim(eps=0.01);", 1, VALUE, 18, {0.01}, nullptr},
      {"proc censurv; test g / adjust=sim(timeinc=60);", 1, VALUE, 19, {60}, nullptr},
      {"proc censurv; test g / adjust=sim(seed=5);", 1, VALUE, 20, {5}, nullptr},
      {"proc censurv; test g / adjust=sim(nsamp=1000);", 1, VALUE, 21, {1000}, nullptr},
      {"proc censurv; test g / adjust=sim(redrank);", 1, FLAG, 15, {}, nullptr},    // hidden REDRANK$
      {"proc censurv; test g / adjust=sim(noredrank);", 1, FLAG, 16, {}, nullptr},  // hidden NOREDRANK$
      {"proc censurv; test g / adjust=sim(alpha=0.05);", 1, VALUE, 22, {0.05}, nullptr},
      {"proc censurv; test g / diff;", 1, FLAG, 13, {}, nullptr},
      {"proc censurv; test g / pdiff=all;", 1, INTS, 8, {-1}, nullptr},
      {"proc censurv; test g / tdiff=control(first);", 1, INTS, 9, {-1}, nullptr},
      {"proc censurv; test g / diff=control(last);", 1, INTS, 9, {-2}, nullptr},
      {"proc censurv; test g / stepdown;", 1, FLAG, 17, {}, nullptr},
      {"proc censurv; test g / stepdown(type=logical(3));", 1, FLAG, 18, {}, nullptr},
      {"proc censurv; test g / stepdown(type=logical(3));", 1, VALUE, 23, {3}, nullptr},
      {"proc censurv; test g / stepdown(type=free report);", 1, FLAG, 19, {}, nullptr},
      {"proc censurv; test g / stepdown(maxtime=30);", 1, VALUE, 24, {30}, nullptr},
      {"proc censurv; test g / stepdown(order=rows);", 1, VALUE, 25, {1}, nullptr},
      {"proc censurv; test g / stepdown(order=pvalue);", 1, VALUE, 25, {0}, nullptr},
      // ---- STRATA, FREQ, BY (entries of the procedure statement) ---------------------------
      {"proc censurv; strata s1 s2;", 0, INTS, 14, {s1, s2}, nullptr},
      {"proc censurv; strat s1;", 0, INTS, 14, {s1}, nullptr},  // hidden STRAT$
      {"proc censurv; strata x1-x3;", 0, INTS, 14, {10, 11, 12}, nullptr},
      {"proc censurv; strata x1--x2;", 0, INTS, 14, {10, 11}, nullptr},
      {"proc censurv; strata x:;", 0, INTS, 14, {10, 11, 12}, nullptr},
      {"proc censurv; strata 'a'n;", 0, INTS, 14, {a}, nullptr},
      {"proc censurv; freq f;", 0, INTS, 12, {f}, nullptr},
      {"proc censurv; freq time;", 0, INTS, 12, {double(var("time"))}, nullptr},
      {"proc censurv; by descending a b notsorted;", 0, INTS, 0, {a, b}, nullptr},
      {"proc censurv; by notsorted a;", 0, INTS, 0, {a}, nullptr},
      // ---- CLASS ------------------------------------------------------------------------------
      {"proc censurv; class a b;", 0, INTS, 2, {a, b}, nullptr},
      {"proc censurv; class a b(param=ref);", 0, INTS, 46, {2}, nullptr},
      {"proc censurv; class a b(param=ref);", 0, INTS, 47, {-2}, nullptr},
      {"proc censurv; class a(coding=effect);", 0, INTS, 47, {0}, nullptr},
      {"proc censurv; class a(param=orthpoly);", 0, INTS, 47, {-5}, nullptr},
      {"proc censurv; class a(param=thermometer);", 0, INTS, 47, {-7}, nullptr},
      {"proc censurv; class a(param=orthotherm);", 0, INTS, 47, {-8}, nullptr},
      {"proc censurv; class a(param=bathtub);", 0, INTS, 47, {-9}, nullptr},    // hidden BATHTUB$
      {"proc censurv; class a(param=orthbath);", 0, INTS, 47, {-10}, nullptr},  // hidden ORTHBATH$
      {"proc censurv; class a b(order=data);", 0, INTS, 49, {2}, nullptr},
      {"proc censurv; class a b(order=data);", 0, INTS, 50, {-1}, nullptr},
      {"proc censurv; class a(ref=first);", 0, INTS, 53, {-1}, nullptr},
      {"proc censurv; class a(reference='x');", 0, INTS, 52, {1}, nullptr},
      {"proc censurv; class a(reference='x');", 0, INTS, 53, {-3}, nullptr},
      {"proc censurv; class a(reference='x');", 0, TEXTS, 54, {}, "x"},
      {"proc censurv; class a(desc);", 0, INTS, 57, {-1}, nullptr},
      {"proc censurv; class a(cprefix=2);", 0, NUMS, 60, {2}, nullptr},
      {"proc censurv; class a(lprefix=3);", 0, NUMS, 63, {3}, nullptr},
      {"proc censurv; class a b(missing);", 0, INTS, 65, {2}, nullptr},
      {"proc censurv; class a b(missing);", 0, INTS, 66, {-1}, nullptr},
      {"proc censurv; class / param=fitmod;", 0, INTS, 48, {-6}, nullptr},
      {"proc censurv; class / coding=polynomial;", 0, INTS, 48, {-4}, nullptr},
      {"proc censurv; class / order=data;", 0, INTS, 51, {-1}, nullptr},
      {"proc censurv; class / order=data;", 0, NOT_GIVEN, 2, {}, nullptr},
      {"proc censurv; class a / order=internal;", 0, INTS, 51, {-3}, nullptr},
      {"proc censurv; class a / order=formatted;", 0, INTS, 51, {0}, nullptr},
      {"proc censurv; class a / order=freq;", 0, INTS, 51, {-2}, nullptr},
      {"proc censurv; class a / ref=last;", 0, INTS, 55, {-2}, nullptr},
      {"proc censurv; class a / descending;", 0, INTS, 58, {-1}, nullptr},
      {"proc censurv; class a / cprefix=1;", 0, NUMS, 61, {1}, nullptr},
      {"proc censurv; class a / lprefix=4;", 0, NUMS, 64, {4}, nullptr},
      {"proc censurv; class a / missing;", 0, INTS, 67, {-1}, nullptr},
      {"proc censurv; class a / truncate;", 0, FLAG, 69, {}, nullptr},
      {"proc censurv; class a / truncate=5;", 0, VALUE, 68, {5}, nullptr},
  };
}

// Googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Case. It makes a failed row readable, as in "proc censurv method=em; [10]". The kind of check is
// not printed: the simulate step has a flag 14 row and an entry 14 row that print alike.
void PrintTo(const Case& c, std::ostream* os) { *os << c.step << " [" << c.number << "]"; }

// Holds no state of its own; the test body builds a new ParsedStep for each row, so that a row
// does not depend on the parse of another.
class StatementTable : public ::testing::TestWithParam<Case> {};

TEST_P(StatementTable, FillsTheEntry) {
  const Case& c = GetParam();
  // Stays alive for the whole body, because the node, the entry and the parser services below are
  // used while its test host exists.
  ParsedStep step(c.step);
  // A rejected text ends the row here with the host's log in the message, before a half-filled
  // list is looked at.
  ASSERT_EQ(step.pc()->status, 0) << step.log();
  const StatementNode* n = step.node(c.node);
  ASSERT_NE(n, nullptr);
  // Looked up for every kind of check, also for FLAG, where the number is not an entry number and
  // the result is not used. That is why the null test sits in the branches that read the entry and
  // not here.
  const OptionEntry* e = statement_entry(n, c.number);
  switch (c.check) {
    case FLAG:
      EXPECT_TRUE(statement_flag(n, c.number));
      break;
    case VALUE:
      ASSERT_NE(e, nullptr);
      // Several rows expect 0, such as weight=sun or kernel=epanechnikov. The number alone could
      // not tell a zero that was set from an entry the parser never touched, so the given mark is
      // checked as well.
      EXPECT_TRUE(e->given);
      EXPECT_DOUBLE_EQ(e->number, c.values[0]);
      break;
    case INTS: {
      ASSERT_NE(e, nullptr);
      // The whole vector is compared, so order and length count: "by descending a b" must give 7,
      // 8 and not 8, 7. A list of doubles or a missing list comes back from ints() as empty and
      // fails, as no INTS row expects an empty list.
      std::vector<int32_t> want(c.values.begin(), c.values.end());
      EXPECT_EQ(ints(e), want);
      break;
    }
    case NUMS: {
      ASSERT_NE(e, nullptr);
      std::vector<double> got = doubles(e);
      // Has to be an ASSERT: the loop below indexes both vectors with the size of got.
      ASSERT_EQ(got.size(), c.values.size());
      // An absolute tolerance, since the members of a range such as "0 to 1 by 0.25" are computed
      // and may be off by rounding; it also works for an expected 0.
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.values[i], 1e-12);
      break;
    }
    case NAME:
      ASSERT_NE(e, nullptr);
      // A name sets the second given mark, not the one that VALUE and DATASET rows check.
      EXPECT_TRUE(e->given2);
      // The entry's count is the length in characters here, so no terminator is needed. For
      // name='a b' the expected text is the three characters a, blank, b: the quotes are not part
      // of it.
      EXPECT_EQ(std::string(static_cast<const char*>(e->items), size_t(e->count)), c.text);
      break;
    case TEXTS: {
      ASSERT_NE(e, nullptr);
      const ParserServices* ps = halvex::parser_services();
      // The list is opaque to the test and is read through the parser services. Exactly one text
      // is required before item 0 is asked for, so an extra or a missing text fails here.
      ASSERT_EQ(ps->list_count(e->items), 1);
      const char* t = nullptr;
      int32_t len = 0;
      ASSERT_EQ(ps->list_item_text(e->items, 0, &t, &len), 0);
      // The text comes back as a pointer and a length, and the string is built from both so that
      // it does not rely on a terminator.
      EXPECT_EQ(std::string(t, size_t(len)), c.text);
      break;
    }
    case DATASET:
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(e->given);
      // The items pointer is the data set itself here. Its name must come back as it was typed:
      // "work.d" keeps its first part, and a plain "d" gets none added.
      EXPECT_STREQ(halvex::parser_default_dataset_name(static_cast<HostDataSet*>(e->items)), c.text);
      break;
    case NOT_GIVEN:
      ASSERT_NE(e, nullptr);
      // Both marks must be clear, as a value sets one and a name the other. For weight=fh(2) this
      // shows that the second parameter, entry 12, stays unset when it is left out; the entry
      // itself still has to exist.
      EXPECT_FALSE(e->given);
      EXPECT_FALSE(e->given2);
      break;
  }
}

// The rows are named by their index, so a row put in the middle renumbers the tests after it,
// which matters for anyone who filters by test name.
INSTANTIATE_TEST_SUITE_P(Censurv, StatementTable, ::testing::ValuesIn(cases()));

// The statements that make up one whole step, read into their nodes.
TEST(StatementList, StepBuildsProcedureTimeAndTestNodes) {
  // Six statements leave only three nodes: STRATA and FREQ write into the procedure statement and
  // RUN adds none.
  ParsedStep step("proc censurv data=d; time (l r); test g; strata s1 s2; freq f; run;");
  ASSERT_EQ(step.pc()->status, 0) << step.log();
  // Stops the test on a short list, because node() then returns null and name_of() would
  // dereference it.
  ASSERT_EQ(step.count(), 3);
  // The node carries the upper-case keyword although the step is typed in lower case, and the
  // first node is named after the procedure, without PROC.
  EXPECT_EQ(name_of(step.node(0)), "CENSURV");
  EXPECT_EQ(name_of(step.node(1)), "TIME");
  EXPECT_EQ(name_of(step.node(2)), "TEST");
  // Node sizes: entries 0..72, 0..20 and 0..25.
  EXPECT_EQ(step.node(0)->entry_count, 73);
  EXPECT_EQ(step.node(1)->entry_count, 21);
  EXPECT_EQ(step.node(2)->entry_count, 26);
  // Expected are 4 and 5 for the strata, 6 for the frequency and 3 for the test variable. The
  // parentheses around the vector are needed, since the macro would otherwise split its argument
  // at the comma inside the braces.
  EXPECT_EQ(ints(statement_entry(step.node(0), 14)), (std::vector<int32_t>{var("s1"), var("s2")}));
  EXPECT_EQ(ints(statement_entry(step.node(0), 12)), (std::vector<int32_t>{var("f")}));
  EXPECT_EQ(ints(statement_entry(step.node(2), 13)), (std::vector<int32_t>{var("g")}));
  // DATA= is the step's data context.
  EXPECT_EQ(step.pc()->data_context, statement_entry(step.node(0), 4)->items);
}

TEST(StatementList, ByRecordsDescendingAndNotsorted) {
  // DESCENDING belongs only to the variable right after it, so a is descending and b is not, while
  // NOTSORTED covers the whole statement. The entry in the node has just the variable numbers,
  // which is why these details are read from the parser's own BY list.
  ParsedStep step("proc censurv; by descending a b notsorted;");
  ASSERT_EQ(step.pc()->status, 0) << step.log();
  const auto& by = halvex::parser_by_variables();
  // Checked first because by[0] and by[1] are read without a bounds check.
  ASSERT_EQ(by.size(), 2u);
  EXPECT_EQ(by[0].variable, var("a"));
  EXPECT_TRUE(by[0].descending);
  EXPECT_EQ(by[1].variable, var("b"));
  EXPECT_FALSE(by[1].descending);
  EXPECT_TRUE(halvex::parser_by_notsorted());
}

TEST(StatementList, ClassWithoutVariablesIsValid) {
  // The option after the slash is for the statement as a whole, so it needs no variable in front.
  // Only acceptance is tested here; the table rows for the same text check that entry 51 gets -1
  // and that entry 2 stays unset.
  ParsedStep step("proc censurv; class / order=data;");
  EXPECT_EQ(step.pc()->status, 0) << step.log();
}

// A hidden alias is typed without its "$"; with the "$" it is no keyword.
TEST(StatementList, HiddenAliasIsTypedWithoutDollar) {
  // Each step is checked right after it is built, before the next one sets a new text and a new
  // parse context.
  ParsedStep plain("proc censurv nosum;");
  EXPECT_EQ(plain.pc()->status, 0);
  ParsedStep dollar("proc censurv nosum$;");
  // Any nonzero status will do, as the point is that the text is refused and not which code it
  // gets. ParsedStep leaves that status in place for the check.
  EXPECT_NE(dollar.pc()->status, 0);
}

}  // namespace
