#!/usr/bin/env python3
"""Largest difference between our survival estimates and the peer's.

Usage: peer_compare.py OUTSURV.csv CURVE.csv. OUTSURV.csv is the OUTSURV=
data set of a one-curve step (LeftBoundary, RightBoundary, SurvProb); CURVE.csv
the curve peer_icnp.R wrote (strata, time, surv). At the right end of
every bounded Turnbull interval our S (the survival after that interval) is
compared with the peer's right-continuous step function there: the peer's
steps for an interval lie inside it, and its next step beyond the end.
Prints the largest absolute difference, where it is, and how many ends.
"""
import bisect
import csv
import sys


def main():
    with open(sys.argv[2], newline="") as f:
        curve = [(float(r["time"]), float(r["surv"])) for r in csv.DictReader(f)]
    times = [t for t, _ in curve]
    worst, where, count = 0.0, None, 0
    with open(sys.argv[1], newline="") as f:
        for row in csv.DictReader(f):
            if row["RightBoundary"] in ("", "."):
                continue
            end, ours = float(row["RightBoundary"]), float(row["SurvProb"])
            k = bisect.bisect_right(times, end)
            peer = curve[k - 1][1] if k else 1.0
            count += 1
            if abs(ours - peer) > worst:
                worst, where = abs(ours - peer), (end, ours, peer)
    if where is None:
        print(f"max |S_ours - S_peer| = 0 over {count} interval ends")
    else:
        print(f"max |S_ours - S_peer| = {worst:.3g} over {count} interval ends "
              f"(at {where[0]:.6g}: ours {where[1]:.6f}, peer {where[2]:.6f})")


if __name__ == "__main__":
    main()
