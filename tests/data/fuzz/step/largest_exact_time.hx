/* An exact time at the largest finite number next to a right-censored and
   an interval-censored row. Every row keeps its Turnbull interval: the
   right-censored row covers both, so each interval gets half the mass.
   The exact time is written with both its ends, as any exact time is.
   status: 0
   listing: Number of Observations Used                3
   o.csv: 100.00000000002221,199.99999999995558,0.5,0.5,
   o.csv: 1.7976931348623157e+308,1.7976931348623157e+308,0,1,
*/
proc censurv data=d outsurv=o; time (lower, upper); run;
