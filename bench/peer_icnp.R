# icenReg's NPMLE (ic_np, EMICM) of a bench/make_data.py sample: the fastest
# open peer of the NPMLE-only step and of the bootstrap (see bench/README.md,
# Peer).
#
# Usage: Rscript peer_icnp.R DATA.csv [CURVE.csv [NBOOT [CORES]]]
#   CURVE  where to write the fitted curve (columns strata, time, surv: the
#          survival after each Turnbull interval, at its right end);
#   NBOOT  refit the NPMLE on NBOOT resamples of the rows (0, the default:
#          none), CORES at a time with parallel::mclapply (default: all).
# Prints "fit ELAPSED USER SYSTEM ITERATIONS": the seconds of ic_np() alone,
# with the data loaded; with NBOOT, also "boot ELAPSED USER SYSTEM" for the
# resamples (user and system time of the forked workers included).
#
# Our censored intervals are open, (L, R): ic_np(B = c(0, 0)) reads them so
# (it moves each censored end inward by 1e-10); exact rows (L = R) stay as
# they are; a missing upper end is right-censored (R = Inf). A censored
# lower end of 0 is not moved inward here (docs/USER-GUIDE.md, section 3.3):
# it is given as -1e-9, so that the peer's interval holds 0 as well.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: peer_icnp.R DATA.csv [CURVE.csv [NBOOT [CORES]]]")
nboot <- if (length(args) >= 3) as.integer(args[3]) else 0L
cores <- if (length(args) >= 4) as.integer(args[4]) else parallel::detectCores()
suppressPackageStartupMessages(library(icenReg))

d <- read.csv(args[1], colClasses = c("numeric", "numeric", "character"))
d$upper[is.na(d$upper)] <- Inf
d$lower[d$lower == 0 & d$upper > 0] <- -1e-9
y <- cbind(d$lower, d$upper)

t <- system.time(fit <- ic_np(y, B = c(0, 0)))
cat(sprintf("fit %.3f %.3f %.3f %d\n", t[["elapsed"]], t[["user.self"]], t[["sys.self"]],
            as.integer(fit$iterations)))

ends <- fit$T_bull_Intervals[2, ]
if (length(args) >= 2 && nchar(args[2]) > 0) {
  write.csv(data.frame(strata = "all", time = ends, surv = 1 - cumsum(fit$p_hat)),
            args[2], row.names = FALSE)
}

if (nboot > 0) {
  # Each resample's survival at the original fit's interval ends (a step
  # function of its own intervals), as a bootstrap of the curve needs.
  refit <- function(b) {
    set.seed(17 + b)
    r <- ic_np(y[sample.int(nrow(y), replace = TRUE), , drop = FALSE], B = c(0, 0))
    s <- c(1, 1 - cumsum(r$p_hat))
    s[findInterval(ends, r$T_bull_Intervals[2, ]) + 1]
  }
  t <- system.time(curves <- parallel::mclapply(seq_len(nboot), refit, mc.cores = cores))
  cat(sprintf("boot %.3f %.3f %.3f\n", t[["elapsed"]],
              t[["user.self"]] + t[["user.child"]], t[["sys.self"]] + t[["sys.child"]]))
  failed <- sum(vapply(curves, function(x) !is.numeric(x), logical(1)))
  if (failed > 0) stop(sprintf("%d of %d resamples failed", failed, nboot))
}
