// The two reference-BLAS level-1 routines the kernels call (Fortran names
// and calling convention: every argument by address).
#pragma once

extern "C" {
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
}
