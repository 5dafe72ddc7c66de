// The plot rows of one estimated curve: what a "Phantom" data object holds
// for it. The nonparametric estimate of interval-censored data is flat
// between the Turnbull intervals and not determined inside them; the rows
// draw the flat pieces as lines (Time0, Survival0) -> (Time, Survival), the
// region inside an interval as a band [LB, UB] that holds from a row's Time
// to the next row's Time, and the pointwise confidence limits.
#pragma once
#include <cstdint>
#include <vector>

struct SampleEstimate;

// One row of the plot data; missing cells hold the ordinary missing value.
struct PhantomRow {
  double time;       // end time of the row's piece (log time on the log-log plot)
  double survival;   // transformed survival at `time`
  double lb;         // band edge at the survival after the interval
  double ub;         // band edge at the survival before the interval
  double time0;      // start time of the row's piece, or missing
  double survival0;  // transformed survival at `time0`, or missing (piece not drawn)
  double lcl;        // lower confidence limit (kinds 0 and 1), or missing
  double ucl;        // upper confidence limit, or missing
  double segment;    // band segment number (SegmentID)
};

struct CurveRowOptions {
  int kind;          // SurvivalPlotKind
  int32_t conftype;  // ConfType of the pointwise limits
  double z;          // normal quantile of 1 - ALPHA/2
};

// Appends the rows of `curve` (m > 0) to `out`. `segment` is the running
// band-segment counter of the call: read and advanced.
void survival_curve_rows(const SampleEstimate& curve, const CurveRowOptions& options, int32_t* segment,
                         std::vector<PhantomRow>* out);

// Pointwise limits of a survival value S with standard error se on the
// plot of `kind`: the CONFTYPE limits of S on a survival plot, one minus
// them (lower and upper exchanged) on a failure plot, so that both plots
// and the OUTSURV= limits agree; missing on the other kinds.
void survival_plot_limits(int kind, int32_t conftype, double se, double z, double S, double* lower, double* upper);
