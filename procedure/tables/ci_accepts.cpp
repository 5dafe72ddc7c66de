// Confidence-interval membership under the CONFTYPE transforms.
#include "procedure/tables/ci_accepts.h"

#include <cmath>

#include "procedure/proc_state.h"
#include "support/math/pow_with_status.h"

int ci_accepts_linear(double S, double S0, double se, double z) { return std::fabs(S - S0) <= se * z; }

int ci_accepts_asinsqrt(double S, double S0, double se, double z) {
  double d = 2 * (checked_arcsine(std::sqrt(S)) - checked_arcsine(std::sqrt(S0))) * std::sqrt(S * (1 - S));
  return std::fabs(d) <= se * z;
}

int ci_accepts_loglog(double S, double S0, double se, double z) {
  if (S == 0 || S == 1) return 0;
  double d = (std::log(-std::log(S)) - std::log(-std::log(S0))) * S * std::log(S);
  return std::fabs(d) <= se * z;
}

int ci_accepts_log(double S, double S0, double se, double z) {
  if (S == 0) return 0;
  return std::fabs((std::log(S) - std::log(S0)) * S) <= se * z;
}

int ci_accepts_logit(double S, double S0, double se, double z) {
  if (S == 0 || S == 1) return 0;
  double d = (std::log(S / (1 - S)) - std::log(S0 / (1 - S0))) * S * (1 - S);
  return std::fabs(d) <= se * z;
}

CiAcceptsFn ci_accepts_for(int conftype) {
  switch (conftype) {
    case CONFTYPE_LINEAR:
      return ci_accepts_linear;
    case CONFTYPE_ASINSQRT:
      return ci_accepts_asinsqrt;
    case CONFTYPE_LOG:
      return ci_accepts_log;
    case CONFTYPE_LOGIT:
      return ci_accepts_logit;
    default:
      return ci_accepts_loglog;
  }
}
