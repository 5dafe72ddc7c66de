/* A BY group whose strata and TEST groups leave cells empty, then a second
   BY group: the tables the first one left unused are freed when the
   estimation is reset for the second (found by the step fuzz target as a
   leak). The test asked for cannot be made in the first group: a warning.
   status: 1
   log: has no observations in stratum
   log: WARNING: No test of equality of survival was made:
   log: The CENSURV procedure step ended with return code 4.
*/
proc censurv data=d outsurv=o method=icm plots=none bootstrap(nboot=5 seed=7);
  time (l r);
  strata s;
  test g / weight=fay;
  by b;
run;
