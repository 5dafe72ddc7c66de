// Coding matrices of the orthogonal parameterizations of a CLASS variable.
#pragma once
#include <vector>

#include "design/records/model_design.h"

struct HostPool;

// Builds v->coding_matrix (n rows by n-1 columns, row-major) for the codes
// 1, 3, 5, 6, 8 and 10 when the variable has at least 2 levels: rows by the
// code, columns centred, orthonormalised and scaled so that every non-zero
// column has mean 0 and sum of squares n. Other codes leave it null. A
// matrix whose byte size does not fit 31 bits is refused (MSGSET_SHARED 405,
// step return code 1012).
void build_coding_matrix(HostPool* pool, ModelDesign* design, DesignVariable* v);

// Orthonormalises the `cols` columns of the row-major rows x cols matrix in
// place by modified Gram-Schmidt (Golub and Van Loan, alg. 5.2.5); rows with
// `skip_row[i]` set take no part. A column that is (numerically) dependent on
// the earlier ones becomes 0.
void orthonormalise_columns(int rows, int cols, double* a, const std::vector<bool>* skip_row);
