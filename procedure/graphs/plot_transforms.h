// The y transforms of the survival plot kinds. Each maps a survival
// probability to the plotted value; an undefined result is the ordinary
// missing value, never a NaN or an infinity.
#pragma once

// Plot kinds, in the order the graphs are written.
enum SurvivalPlotKind : int {
  PLOT_KIND_SURVIVAL = 0,     // S(t)
  PLOT_KIND_FAILURE = 1,      // 1 - S(t)
  PLOT_KIND_NEG_LOG = 2,      // -log S(t)
  PLOT_KIND_LOG_NEG_LOG = 3,  // log(-log S(t)) against log(t)
};

// x itself.
double plot_y_identity(double x);
// 1 - x.
double plot_y_complement(double x);
// -log x; missing when x <= 0 or |x| < 1e-5.
double plot_y_neg_log(double x);
// log(-log x); missing when x <= 0 or |x - 1| < 2^-53 (x = 1 gives log 0).
double plot_y_log_neg_log(double x);

typedef double (*PlotTransform)(double x);
// The transform of a kind (0 to 3); identity for any other value.
PlotTransform plot_transform(int kind);
