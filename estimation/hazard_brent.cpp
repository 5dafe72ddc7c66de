// brent_minimise: Brent's method for a minimum in one dimension (Brent
// 1973, "Algorithms for Minimization without Derivatives", ch. 5; the
// bracket-free form of Numerical Recipes' `brent`).
#include <cmath>

#include "estimation/hazard_selection.h"

namespace {

constexpr double kGolden = 0.381966;    // (3 - sqrt(5)) / 2
constexpr double kRelativeTol = 0.01;   // tolerance relative to |x|
constexpr double kAbsoluteTol = 1e-10;  // tolerance near x = 0
constexpr int kMaxIterations = 50;

double with_sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

int brent_minimise(int (*f)(double, double*, void*), void* ctx, double lo, double hi, double start, double* x_out,
                   double* f_out) {
  double a = lo < hi ? lo : hi, b = lo < hi ? hi : lo;
  double x = start, w = start, v = start;
  double fx = 0;
  int rc = f(x, &fx, ctx);
  if (rc != 0) return rc;
  double fw = fx, fv = fx;
  double d = 0.0, e = 0.0;  // last step and the step before it
  for (int iter = 0; iter < kMaxIterations; ++iter) {
    const double xm = 0.5 * (a + b);
    const double tol1 = kRelativeTol * std::fabs(x) + kAbsoluteTol;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
    bool golden = true;
    if (std::fabs(e) > tol1) {
      // Parabolic interpolation through x, w and v.
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
        golden = false;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = with_sign(tol1, xm - x);
      }
    }
    if (golden) {
      // Golden-section step into the larger part of the bracket.
      e = x >= xm ? a - x : b - x;
      d = kGolden * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + with_sign(tol1, d);
    double fu = 0;
    rc = f(u, &fu, ctx);
    if (rc != 0) return rc;
    if (fu <= fx) {
      if (u >= x) a = x;
      else b = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      if (u < x) a = u;
      else b = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  *x_out = x;
  *f_out = fx;
  return 0;
}
