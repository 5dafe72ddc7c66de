// Normal, chi-square and range distributions of the adjustment methods.
#include "adj_distributions.h"

#include <cmath>
#include <limits>

namespace adjsim {

namespace {
constexpr double kSqrt1_2 = 0.707106781186547524401;
constexpr double kInvSqrt2Pi = 0.398942280401432677940;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double norm_density(double x) { return kInvSqrt2Pi * std::exp(-0.5 * x * x); }

// Wichura (1988), AS 241 PPND16: rational approximations in three regions.
double ppnd16(double p) {
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q *
           (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) * r +
                45921.953931549871457) *
                   r +
               13731.693765509461125) *
                  r +
              1971.5909503065514427) *
                 r +
             133.14166789178437745) *
                r +
            3.387132872796366608) /
           (((((((5226.495278852854561 * r + 28729.085735721942674) * r + 39307.89580009271061) * r +
                21213.794301586595867) *
                   r +
               5394.1960214247511077) *
                  r +
              687.1870074920579083) *
                 r +
             42.313330701600911252) *
                r +
            1.0);
  }
  double r = q < 0 ? p : 1.0 - p;
  r = std::sqrt(-std::log(r));
  double x;
  if (r <= 5.0) {
    r -= 1.6;
    x = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
             1.27045825245236838258) *
                r +
            3.64784832476320460504) *
               r +
           5.7694972214606914055) *
              r +
          4.6303378461565452959) *
             r +
         1.42343711074968357734) /
        (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
             0.14810397642748007459) *
                r +
            0.68976733498510000455) *
               r +
           1.6763848301838038494) *
              r +
          2.05319162663775882187) *
             r +
         1.0);
  } else {
    r -= 5.0;
    x = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r +
             0.026532189526576123093) *
                r +
            0.29656057182850489123) *
               r +
           1.7848265399172913358) *
              r +
          5.4637849111641143699) *
             r +
         6.6579046435011037772) /
        (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r +
             7.868691311456132591e-4) *
                r +
            0.0148753612908506148525) *
               r +
           0.13692988092273580531) *
              r +
          0.59983220655588793769) *
             r +
         1.0);
  }
  return q < 0 ? -x : x;
}
}  // namespace

double norm_cdf(double x) { return 0.5 * std::erfc(-x * kSqrt1_2); }
double norm_upper(double x) { return 0.5 * std::erfc(x * kSqrt1_2); }

double norm_quantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  double x = ppnd16(p);
  // Newton steps on the tail that holds p, so that tiny tails keep their accuracy.
  for (int i = 0; i < 2; ++i) {
    const double d = norm_density(x);
    if (d <= 0.0) break;
    const double f = p < 0.5 ? norm_cdf(x) - p : (1.0 - p) - norm_upper(x);
    x -= f / d;
  }
  return x;
}

double chisq_upper(double x, int df) {
  if (df < 1 || std::isnan(x)) return kNaN;
  if (x <= 0.0) return 1.0;
  if (df % 2 == 0) {
    // Poisson sum: P(χ²_df > x) = P(Poisson(x/2) < df/2).
    const double h = 0.5 * x;
    double term = std::exp(-h), sum = term;
    for (int k = 1; k < df / 2; ++k) {
      term *= h / k;
      sum += term;
    }
    return sum > 1.0 ? 1.0 : sum;
  }
  const double s = std::sqrt(x);
  double sum = 0.0, term = s;
  for (int k = 1; k <= (df - 1) / 2; ++k) {
    sum += term;
    term *= x / (2 * k + 1);
  }
  const double q = 2.0 * norm_upper(s) + 2.0 * norm_density(s) * sum;
  return q > 1.0 ? 1.0 : q;
}

namespace {
// Bisection for a decreasing upper tail g on [0, hi], hi grown until g(hi) < p.
template <class G>
double decreasing_root(G g, double p, double hi) {
  double lo = 0.0;
  while (g(hi) > p && hi < 1e6) hi *= 2.0;
  for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (g(mid) > p) lo = mid;
    else hi = mid;
  }
  return 0.5 * (lo + hi);
}
}  // namespace

double chisq_upper_quantile(double p, int df) {
  if (!(p > 0.0 && p < 1.0) || df < 1) return kNaN;
  return decreasing_root([df](double x) { return chisq_upper(x, df); }, p, 2.0 * df + 10.0);
}

double range_upper(double w, int k) {
  if (k < 2) return 0.0;
  if (!(w > 0.0)) return 1.0;
  const double below = k * normal_weighted_integral([w, k](double x) {
                         const double band = norm_cdf(x) - norm_cdf(x - w);
                         return band > 0.0 ? std::pow(band, k - 1) : 0.0;
                       });
  const double p = 1.0 - below;
  return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
}

double range_upper_quantile(double p, int k) {
  if (!(p > 0.0 && p < 1.0) || k < 2) return kNaN;
  return decreasing_root([k](double w) { return range_upper(w, k); }, p, 8.0);
}

}  // namespace adjsim
