/* Breast cosmesis data (Finkelstein and Wolfe, 1985): months to the first
   appearance of breast retraction after radiotherapy alone (Rad) or with
   chemotherapy (RadChem). Every observation is censored: an interval
   (lower, upper], left-censored (lower = 0) or right-censored (no upper). */
options threads cpucount=4;

proc censurv data=cosmesis method=emicm outsurv=cosmesis_surv plots=survival;
   time (lower, upper);
   strata treatment;
run;
