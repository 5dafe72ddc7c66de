# Turnbull NPMLE of a bench/make_data.py sample by R's survival package, the
# open peer of the NPMLE-only step (see bench/README.md, Peer).
#
# Usage: Rscript peer_turnbull.R DATA.csv GRID [CURVE.csv [MODEL]]
#   GRID   the sample's grid (0.01 fine, 0.1 coarse);
#   CURVE  where to write the fitted curve (columns strata, time, surv);
#   MODEL  1 (one curve, the default) or g (a curve per group).
# Prints "fit ELAPSED USER SYSTEM": the seconds of survfit() alone.
#
# Our censored intervals are open, (L, R); survfit()'s interval2 intervals
# are (L, R]. On a grid every end is a grid point, so moving a finite
# censored upper end down by half a grid step, (L, R - grid/2], covers the
# same grid points as (L, R): the same Turnbull intervals and the same
# likelihood. Exact rows (L = R), right-censored rows (no upper end) and a
# lower end of 0 stay as they are.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: peer_turnbull.R DATA.csv GRID [CURVE.csv [MODEL]]")
grid <- as.numeric(args[2])
model <- if (length(args) >= 4) args[4] else "1"
suppressPackageStartupMessages(library(survival))

d <- read.csv(args[1], colClasses = c("numeric", "numeric", "character"))
censored <- !is.na(d$upper) & d$upper > d$lower
d$upper[censored] <- d$upper[censored] - grid / 2
y <- Surv(d$lower, d$upper, type = "interval2")

t <- system.time(fit <- if (model == "g") survfit(y ~ g, data = d) else survfit(y ~ 1))
cat(sprintf("fit %.3f %.3f %.3f\n", t[["elapsed"]], t[["user.self"]], t[["sys.self"]]))

if (length(args) >= 3) {
  strata <- if (is.null(fit$strata)) rep("all", length(fit$time)) else
    rep(sub("^g=", "", names(fit$strata)), fit$strata)
  write.csv(data.frame(strata = strata, time = fit$time, surv = fit$surv),
            args[3], row.names = FALSE)
}
