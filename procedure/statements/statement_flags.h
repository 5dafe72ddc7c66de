// Flag and entry numbers of the statement nodes, as the CENSURV grammar
// fills them (procedure/grammar/censurv.grammar).
#pragma once
#include <cstdint>

#include "hostif/statement.h"
#include "procedure/grammar/grammar_descriptor.h"

// ---- procedure statement: flags ----
inline constexpr int PROC_FLAG_NOPRINT = 1;
inline constexpr int PROC_FLAG_NOTABLE = 4;
inline constexpr int PROC_FLAG_MISSING = 5;
inline constexpr int PROC_FLAG_ITHISTORY = 6;
inline constexpr int PROC_FLAG_BOOT = 12;
inline constexpr int PROC_FLAG_NOSUMMARY = 13;
inline constexpr int PROC_FLAG_IMPUTATION = 14;
inline constexpr int PROC_FLAG_SHOWTI = 15;
inline constexpr int PROC_FLAG_SURVIVAL = 21;
inline constexpr int PROC_FLAG_LOGSURV = 22;
inline constexpr int PROC_FLAG_LOGLOGS = 23;
inline constexpr int PROC_FLAG_HAZARD = 24;
inline constexpr int PROC_FLAG_CL = 26;
inline constexpr int PROC_FLAG_ONLY = 30;
inline constexpr int PROC_FLAG_ALL = 32;
inline constexpr int PROC_FLAG_NONE = 33;
inline constexpr int PROC_FLAG_PVALUE = 34;
inline constexpr int PROC_FLAG_PLOTS = 35;
inline constexpr int PROC_FLAG_FAILURE = 36;
inline constexpr int PROC_FLAG_NODASH = 38;

// ---- procedure statement: entries ----
inline constexpr int PROC_ENTRY_BY = 0;
inline constexpr int PROC_ENTRY_CLASS = 2;
inline constexpr int PROC_ENTRY_DATA = 4;
inline constexpr int PROC_ENTRY_OUTSURV = 5;
inline constexpr int PROC_ENTRY_MAXTIME = 6;
inline constexpr int PROC_ENTRY_ALPHA = 7;
inline constexpr int PROC_ENTRY_SINGULAR = 9;
inline constexpr int PROC_ENTRY_METHOD = 10;
inline constexpr int PROC_ENTRY_FREQ = 12;
inline constexpr int PROC_ENTRY_STRATA = 14;
inline constexpr int PROC_ENTRY_CONFTYPE = 15;
inline constexpr int PROC_ENTRY_BOOT_SEED = 17;
inline constexpr int PROC_ENTRY_NBOOT = 18;
inline constexpr int PROC_ENTRY_TOLLIKE = 19;
inline constexpr int PROC_ENTRY_MAXITER = 20;
inline constexpr int PROC_ENTRY_ALPHAQT = 21;
inline constexpr int PROC_ENTRY_IMPUTE_SEED = 23;
inline constexpr int PROC_ENTRY_NIMSE = 24;
inline constexpr int PROC_ENTRY_NIMTEST = 25;
inline constexpr int PROC_ENTRY_HGRID = 33;
inline constexpr int PROC_ENTRY_GRIDL = 34;
inline constexpr int PROC_ENTRY_GRIDU = 35;
inline constexpr int PROC_ENTRY_BANDWIDTHS = 36;
inline constexpr int PROC_ENTRY_RANGE_LOWER = 37;
inline constexpr int PROC_ENTRY_RANGE_UPPER = 38;
inline constexpr int PROC_ENTRY_KERNEL = 40;
inline constexpr int PROC_ENTRY_CVGRID = 41;
inline constexpr int PROC_ENTRY_LAYOUT = 42;
inline constexpr int PROC_ENTRY_SAMPLING = 43;
inline constexpr int PROC_ENTRY_SURVIVAL_NAME = 44;
inline constexpr int PROC_ENTRY_LOGSURV_NAME = 45;
// LOGLOGS NAME=, CVFOLD= and the hazard NAME= have entries of their own:
// PROC_ENTRY_LOGLOGS_NAME, PROC_ENTRY_CVFOLD, PROC_ENTRY_HAZARD_NAME.

// ---- TIME statement ----
inline constexpr int TIME_ENTRY_LEFT = 1;
inline constexpr int TIME_ENTRY_RIGHT = 2;

// ---- TEST statement: flags ----
inline constexpr int TEST_FLAG_TREND = 1;
inline constexpr int TEST_FLAG_NOTEST = 2;
inline constexpr int TEST_FLAG_NODETAIL = 3;
inline constexpr int TEST_FLAG_DIFF = 13;
inline constexpr int TEST_FLAG_SIM_REPORT = 14;
inline constexpr int TEST_FLAG_STEPDOWN = 17;
inline constexpr int TEST_FLAG_LOGICAL = 18;
inline constexpr int TEST_FLAG_STEPDOWN_REPORT = 19;

// ---- TEST statement: entries ----
inline constexpr int TEST_ENTRY_OUTSCORE = 4;
inline constexpr int TEST_ENTRY_DIFF = 8;
inline constexpr int TEST_ENTRY_CONTROL = 9;
inline constexpr int TEST_ENTRY_CONTROL_LEVELS = 10;
inline constexpr int TEST_ENTRY_FH_P = 11;
inline constexpr int TEST_ENTRY_FH_Q = 12;
inline constexpr int TEST_ENTRY_VARIABLES = 13;
inline constexpr int TEST_ENTRY_ADJUST = 14;
inline constexpr int TEST_ENTRY_WEIGHT = 16;
inline constexpr int TEST_ENTRY_ACC = 17;
inline constexpr int TEST_ENTRY_EPS = 18;
inline constexpr int TEST_ENTRY_TIMEINC = 19;
inline constexpr int TEST_ENTRY_SIM_SEED = 20;
inline constexpr int TEST_ENTRY_NSAMP = 21;
inline constexpr int TEST_ENTRY_SIM_ALPHA = 22;
inline constexpr int TEST_ENTRY_LOGICAL = 23;
inline constexpr int TEST_ENTRY_STEPDOWN_MAXTIME = 24;
inline constexpr int TEST_ENTRY_ORDER = 25;

// The first code of a code-list entry, or 0 when the entry holds none.
inline int first_code(const OptionEntry* e) {
  if (!e || !e->given || e->count < 1 || !e->items) return 0;
  return static_cast<const int32_t*>(e->items)[0];
}
// Item count of a list entry (variables, codes, numbers): 0 when absent.
inline int entry_count(const OptionEntry* e) { return (e && e->given && e->items) ? e->count : 0; }
