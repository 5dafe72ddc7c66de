// The registry of templates: table titles, number formats, hidden columns.
#include "host/output/template_registry.h"

namespace halvex {
namespace {

// Column templates that any table may name.
constexpr ColumnStyle kColumnTemplates[] = {
    {"StrNumVar", nullptr, false, "{StrVarLab}"},
    {"StrChrVar", nullptr, false, "{StrVarLab}"},
    {"StrNumVar1", nullptr, false, "{StrVarLab}"},
    {"StrChrVar1", nullptr, false, "{StrVarLab}"},
    {"StrNumVar2", nullptr, false, "{StrVarLab}"},
    {"StrChrVar2", nullptr, false, "{StrVarLab}"},
    {"value", "8.4", false, nullptr},
    {"Adjusted", "PVALUE6.4", false, nullptr},
    {"GenericTime", nullptr, false, nullptr},
    {"Generic1", nullptr, false, nullptr},
    {"Cmp", nullptr, false, "{idx}"},
    {nullptr, nullptr, false, nullptr},
};

// Shared by the probability estimates and the Turnbull intervals, so an edit here changes both
// tables. The null entry at the end is what stops the search in find_column_style(); each list
// needs one.
constexpr ColumnStyle kEstimates[] = {
    {"FailProb", "8.4", false, nullptr},        {"SurvProb", "8.4", false, nullptr},
    {"IMStderr", "8.4", false, nullptr},        {"BTStderr", "8.4", false, nullptr},
    {"LagrangeMult", "BEST8.", false, nullptr}, {nullptr, nullptr, false, nullptr},
};
// Only columns that differ from the defaults are listed. Any other column falls through to its
// column template, or to no style at all.
constexpr ColumnStyle kIterHistory[] = {
    {"Loglike", "12.4", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
// Status stays in the data object but does not show; Reason shows under a fixed header.
constexpr ColumnStyle kConvergence[] = {
    {"Status", nullptr, true, nullptr},
    {"Reason", nullptr, false, "Reason"},
    {nullptr, nullptr, false, nullptr},
};
constexpr ColumnStyle kQuartiles[] = {
    {"Percent", "BEST4.", false, nullptr},
    {"Estimate", "BEST9.", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
constexpr ColumnStyle kHomStats[] = {
    {"Anls", "10.4", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
// Used by three templates: the tests over group, over strata and the stratified one. A format
// changed here changes in all of them.
constexpr ColumnStyle kHomTests[] = {
    {"ChiSq", "8.4", false, nullptr},
    {"DF", "BEST4.", false, nullptr},
    {"ProbChiSq", "PVALUE6.4", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
constexpr ColumnStyle kTrendScores[] = {
    {"Score", "BEST9.", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
// The three probability columns share one p-value format, so they read alike beside each other.
constexpr ColumnStyle kTrendTests[] = {
    {"TestStatistic", "10.4", false, nullptr},   {"StdErr", "10.4", false, nullptr},
    {"zScore", "8.4", false, nullptr},           {"Probz", "PVALUE6.4", false, nullptr},
    {"LowerProbz", "PVALUE6.4", false, nullptr}, {"UpperProbz", "PVALUE6.4", false, nullptr},
    {nullptr, nullptr, false, nullptr},
};
// Raw gets its header here. A column that names the "Adjusted" column template gets its p-value
// format from the general list instead, as this list has no entry for it.
constexpr ColumnStyle kSurvivalDiff[] = {
    {"ChiSq", "8.4", false, nullptr},
    {"Raw", "PVALUE6.4", false, "Raw Pr > ChiSq"},
    {nullptr, nullptr, false, nullptr},
};
// These entries exist only to hide their columns: a column without an entry gets no style, and so
// nothing that would hide it.
constexpr ColumnStyle kCensored[] = {
    {"ExactTime", nullptr, true, nullptr},    {"RightCensored", nullptr, true, nullptr},
    {"LeftCensored", nullptr, true, nullptr}, {"IntervalCensored", nullptr, true, nullptr},
    {nullptr, nullptr, false, nullptr},
};
constexpr ColumnStyle kSimResults[] = {
    {"Quantile", "8.4", false, nullptr}, {"Alpha", "8.4", false, nullptr},   {"LowerCL", "8.4", false, nullptr},
    {"UpperCL", "8.4", false, nullptr},  {nullptr, nullptr, false, nullptr},
};
constexpr ColumnStyle kSubsetSim[] = {
    {"tObs", "8.4", false, nullptr},   {"Simple", "8.4", false, nullptr},  {"AvgCV", "8.4", false, nullptr},
    {"AvgCV2", "8.4", false, nullptr}, {"pBon", "8.4", false, nullptr},    {"AdjP", "8.4", false, nullptr},
    {"SEAdjP", "8.4", false, nullptr}, {nullptr, nullptr, false, nullptr},
};
// A list with just the end marker. Templates without column settings point here rather than to
// null, because find_column_style() reads the list without checking the pointer.
constexpr ColumnStyle kNone[] = {{nullptr, nullptr, false, nullptr}};

// Each path appears once, so the order does not matter to the lookup. Titles in braces are filled
// from a dynamic variable, and a null title means the template supplies none. Several entries may
// share a column list, but the list pointer must not be null. This table needs no end marker,
// since the loop over it knows its size.
constexpr TemplateDef kTemplates[] = {
    {"Anls.CENSURV.IterHistory", TemplateKind::Table, "{Title}", kIterHistory},
    {"Anls.CENSURV.ProbabilityEstimates", TemplateKind::Table, "Nonparametric Survival Estimates", kEstimates},
    {"Anls.CENSURV.TurnbullIntervals", TemplateKind::Table, "Turnbull Intervals", kEstimates},
    {"Anls.CENSURV.ConvergenceStatus", TemplateKind::Table, "Convergence Status", kConvergence},
    {"Anls.CENSURV.Quartiles", TemplateKind::Table, "Quartile Estimates", kQuartiles},
    {"Anls.CENSURV.HomStats", TemplateKind::Table, "Generalized Log-Rank Statistics", kHomStats},
    {"Anls.CENSURV.HomCov", TemplateKind::Matrix, "Covariance Matrix for the Generalized Log-Rank Statistics", kNone},
    {"Anls.CENSURV.HomTests", TemplateKind::Table, "Test of Equality over Group", kHomTests},
    {"Anls.CENSURV.HomTests2", TemplateKind::Table, "Test of Equality over Strata", kHomTests},
    {"Anls.CENSURV.StratifiedTests", TemplateKind::Table, "Stratified Test of Equality over Group", kHomTests},
    {"Anls.CENSURV.TrendScores", TemplateKind::Table, "Scores for Trend Test", kTrendScores},
    {"Anls.CENSURV.TrendTests", TemplateKind::Table, "Trend Tests", kTrendTests},
    {"Anls.CENSURV.SurvivalDiff", TemplateKind::Table, "Differences in Survival Functions", kSurvivalDiff},
    {"Anls.CENSURV.DataInfo", TemplateKind::Factoid, "Model Information", kNone},
    {"Anls.CENSURV.CensoredSummary", TemplateKind::Table, "Censoring Summary", kCensored},
    {"Anls.CENSURV.Phantom", TemplateKind::Data, nullptr, kNone},
    {"Anls.CENSURV.Bandwidth", TemplateKind::Data, nullptr, kNone},
    {"Anls.CENSURV.KernelSmoothedHazard", TemplateKind::Data, nullptr, kNone},
    {"Anls.CENSURV.Graphics.Survival", TemplateKind::Graph, "Survival Function", kNone},
    {"Anls.CENSURV.Graphics.SurvivalPanel", TemplateKind::Graph, "Survival Function", kNone},
    {"Anls.CENSURV.Graphics.BandwidthGrid", TemplateKind::Graph, "Bandwidth Selection", kNone},
    {"Anls.CENSURV.Graphics.SmoothedHazard", TemplateKind::Graph, "Smoothed Hazard Curves", kNone},
    {"Anls.Fitmod.Subsets", TemplateKind::Table, "Step-Down Subsets", kNone},
    {"Anls.Fitmod.SubsetSim", TemplateKind::Table, "Step-Down Subset Simulation", kSubsetSim},
    {"Anls.Fitmod.Factoid", TemplateKind::Factoid, nullptr, kNone},
    {"Anls.Fitmod.SimResults", TemplateKind::Table, "Simulation Results", kSimResults},
};

}  // namespace

// Compares the full path exactly, including case; a partial path such as "HomTests" finds nothing.
// The pointer refers to the constant table, so it stays valid and the caller must not free it.
const TemplateDef* find_template(std::string_view path) {
  for (const TemplateDef& t : kTemplates)
    if (path == t.path) return &t;
  return nullptr;
}

// The template's own entry wins over the column template, and the first match is returned whole:
// the two are never merged. A column listed with a null format therefore keeps the null even if
// its column template has a format. For example, "ChiSq" in the SurvivalDiff template gives 8.4 at
// once, while an unlisted column that names "value" gets 8.4 from the general list. A null
// template is accepted, so the result of find_template() can be passed straight in, and column
// templates still apply.
const ColumnStyle* find_column_style(const TemplateDef* t, std::string_view column, std::string_view column_template) {
  if (t != nullptr && !column.empty())
    for (const ColumnStyle* c = t->columns; c->column != nullptr; ++c)
      if (column == c->column) return c;
  if (!column_template.empty())
    for (const ColumnStyle* c = kColumnTemplates; c->column != nullptr; ++c)
      if (column_template == c->column) return c;
  // Null means neither list knows the column, so callers must check before reading the style.
  return nullptr;
}

}  // namespace halvex
