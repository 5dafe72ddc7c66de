/* Breast cosmesis data (Finkelstein and Wolfe, 1985): months to the first
   appearance of breast retraction after radiotherapy alone (Rad) or with
   chemotherapy (RadChem). Every observation is censored: retraction first
   seen between two visits, the open interval (lower, upper); before the
   first visit (lower = 0, left-censored); or not seen by the last visit
   (upper empty, right-censored). docs/USER-GUIDE.md, section 3, says how
   rows are read and how the open intervals compare with R's (L, R].

   The NPMLE of each treatment with its quartiles, Finkelstein's test of
   equal survival, and the estimates written to cosmesis_surv.csv. The fixed
   imputation seed makes the standard errors and the test's covariance
   (from 1000 imputations each) the same on every run: README.md shows this
   step and its test table as printed. */
options threads cpucount=4;

proc censurv data=cosmesis outsurv=cosmesis_surv impute(seed=1985);
   time (lower, upper);
   test treatment / weight=finkelstein;
run;
