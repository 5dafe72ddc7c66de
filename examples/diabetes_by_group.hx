/* Diabetic nephropathy (Borch-Johnsen et al., 1985): years from the onset of
   diabetes to nephropathy, 731 patients. diabetes_counts.csv holds each
   distinct (group, lower, upper) once with its number of patients in
   `count`, sorted by group. One analysis per sex (BY), each patient
   counted through FREQ. */
proc censurv data=diabetes_counts method=emicm plots=survival(cl failure);
   by group;
   freq count;
   time (lower, upper);
run;
