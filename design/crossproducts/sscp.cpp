// The crossproduct service: accumulation of the SSCP over the usable
// observations, derived blocks kept in a per-interface cache, the Cholesky
// root and the solve for linear functions of the parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/crossproducts/crossproducts.h"
#include "design/rows/design_rows.h"
#include "hostif/message_ids.h"
#include "support/host/host_access.h"
#include "support/kernels/dense_kernels.h"

namespace {

// Accumulates the weighted crossproducts of design columns and responses in one pass over the
// observations and derives the other results from them: the swept matrix, Cholesky root, response
// blocks and solves for linear functions. sscp_cache_get is the central entry: it looks a mode up
// in a linked list on the interface block, and otherwise makes the result and appends it, with
// derived modes calling it again for their input. Matrices are packed lower triangles with the p
// design positions first and the q responses after them. Accumulation also sets the order p that
// the derived blocks use for their layout.
constexpr double kPivotScale = 1.110223024625157e-09;
constexpr double kLargestPacked = 2104533974.06;

// The list owns value: SSCP_FREE returns both the entry and its value to the input pool. The mode
// can be rewritten in place when a matrix changes its meaning.
struct CacheEntry {
  int32_t mode;
  void* value;
  CacheEntry* next;
};

// The cache list hangs from the interface block's first word.
CacheEntry* cache_head(LevelContext* c) {
  return reinterpret_cast<CacheEntry*>(static_cast<intptr_t>(c->interface_block.leading));
}
void set_cache_head(LevelContext* c, CacheEntry* e) {
  c->interface_block.leading = static_cast<int64_t>(reinterpret_cast<intptr_t>(e));
}
HostPool* input_pool(LevelContext* c) { return c->input->pool; }

// The memory comes zeroed, and accumulation relies on that because it only adds to the cells.
double* doubles(LevelContext* c, size_t n) {
  return design_host::alloc_zero<double>(input_pool(c), std::max<size_t>(n, 1));
}
// Order 5 needs 15 cells. The 64-bit argument keeps n * (n + 1) from overflowing an int.
size_t packed_size(int64_t n) { return static_cast<size_t>(n * (n + 1) / 2); }

bool size_guard(int64_t n) {
  // The left side is the byte size of the packed doubles, worked out in floating point so that it
  // cannot overflow. Order 22937 still passes and 22938 is refused.
  if (4.0 * static_cast<double>(n) * static_cast<double>(n + 1) > kLargestPacked) {
    host_message(MSGSET_SHARED, MSG_MATRIX_TOO_LARGE);
    host_step_exit(STEP_RC_INTERNAL, 0);
    return false;
  }
  return true;
}

CacheEntry* find(LevelContext* c, int mode) {
  for (CacheEntry* e = cache_head(c); e != nullptr; e = e->next)
    if (e->mode == mode) return e;
  return nullptr;
}
// Does not look for an existing entry of the same mode. Since find returns the first match,
// callers search before they append.
CacheEntry* append(LevelContext* c, int mode, void* value) {
  auto* e = design_host::alloc_zero<CacheEntry>(input_pool(c), 1);
  e->mode = mode;
  e->value = value;
  CacheEntry* tail = cache_head(c);
  if (tail == nullptr) {
    set_cache_head(c, e);
    return e;
  }
  while (tail->next != nullptr) tail = tail->next;
  tail->next = e;
  return e;
}

// With a column map the order is the highest target position plus one, and negative targets are
// dropped columns: the map 0, -1, 1 gives 2. Without a map each design column counts.
int design_order(LevelContext* c) {
  const DesignInterfaceBlock& b = c->interface_block;
  if (b.column_map == nullptr) return c->design->total_columns;
  int p = 0;
  for (int j = 0; j < c->design->total_columns; ++j) p = std::max(p, b.column_map[j] + 1);
  return p;
}

typedef int (*UsableFn)(LevelContext*, double*);

// Sparse update: one non-zero column per effect (full rank, no constructed effects).
int add_sparse_row(LevelContext* c, double* S, double w, int p) {
  const ModelDesign* d = c->design;
  const DesignInterfaceBlock& b = c->interface_block;
  const int q = b.response_count;
  std::vector<int> pos;
  std::vector<double> val;
  for (int e = 0; e < d->effect_count; ++e) {
    const int32_t comb = d->effect_lookup ? d->effect_lookup[e].combination : 0;
    // A negative combination means that the effect has no column for this observation.
    if (comb < 0) continue;
    const int col = d->effects[e].first_column + comb;
    const int at = b.column_map ? b.column_map[col] : col;
    if (at < 0) continue;
    pos.push_back(at);
    val.push_back(d->effect_lookup ? d->effect_lookup[e].value : 1.0);
  }
  // Touches only the cells of the columns present: three effects update 6 cells, however many
  // columns the design has.
  for (size_t i = 0; i < pos.size(); ++i)
    for (size_t j = 0; j <= i; ++j) S[packed_index(pos[i], pos[j])] += w * val[i] * val[j];
  // Response k has row p + k, so its products with the design columns and with responses 0 to k
  // all land in the lower triangle.
  for (int k = 0; k < q; ++k) {
    const double y = b.responses[k];
    for (size_t i = 0; i < pos.size(); ++i) S[packed_index(p + k, pos[i])] += w * y * val[i];
    for (int j = 0; j <= k; ++j) S[packed_index(p + k, p + j)] += w * y * b.responses[j];
  }
  return 1;
}

// Makes the swept matrix and its sweep record together, once, and appends both itself. Later
// requests return the stored matrix.
double* sweep_copy(LevelContext* c) {
  CacheEntry* hit = find(c, SSCP_SWEPT);
  if (hit != nullptr) return static_cast<double*>(hit->value);
  DesignInterfaceBlock& b = c->interface_block;
  double* raw = static_cast<double*>(sscp_cache_get(c, SSCP_RAW, 0, nullptr));
  if (raw == nullptr) return nullptr;
  const int p = b.order, n = p + b.response_count;
  double* S = raw;
  // Option bit 1 saves the memory of a second matrix by giving up the raw one; without it the raw
  // sums stay available.
  if (b.options & 1) {
    find(c, SSCP_RAW)->mode = SSCP_SWEPT;  // swept in place: a later raw request accumulates anew
  } else {
    S = doubles(c, packed_size(n));
    std::memcpy(S, raw, sizeof(double) * packed_size(n));
    append(c, SSCP_SWEPT, S);
  }
  auto* r = design_host::alloc_zero<SscpSweepRecord>(input_pool(c), 1);
  r->design = c->design;
  r->order = n;
  r->links = doubles(c, static_cast<size_t>(n) * n);
  r->swept = design_host::alloc_zero<int32_t>(input_pool(c), static_cast<size_t>(std::max(p, 1)));
  r->tolerance = 1e-08;
  append(c, SSCP_SWEEP_RECORD, r);
  std::vector<char> flags(static_cast<size_t>(n), '0');
  std::vector<double> work(static_cast<size_t>(n));
  std::vector<double> diagonal(static_cast<size_t>(p));
  // The diagonal is saved first because each sweep changes the later pivots, while the tolerance
  // is meant to be relative to their size before sweeping.
  for (int i = 0; i < p; ++i) diagonal[static_cast<size_t>(i)] = S[packed_index(i, i)];
  // Only the design pivots are swept. The response rows are carried along, so their design part
  // ends up holding the solution coefficients and their own block what the design leaves
  // unexplained.
  for (int i = 0; i < p; ++i) {
    // A diagonal of 50 gives a tolerance of about 5.6e-8; one of 1000000 would give 0.0011 and is
    // held at 0.0001.
    double tol = std::min(diagonal[static_cast<size_t>(i)] * kPivotScale, 0.0001);
    // The floor is applied after the cap, so it can raise the tolerance above 0.0001.
    if (b.options & 2) tol = std::max(tol, b.tolerance_floor);
    if (sweep_pivot(S, i, n, flags.data(), work.data(), tol, r)) r->swept[i] = 1;
  }
  return S;
}

}  // namespace

double* sscp_accumulate_callback(LevelContext* c) {
  ModelDesign* d = c->design;
  DesignInterfaceBlock& b = c->interface_block;
  const int p = design_order(c), q = b.response_count, n = p + q;
  b.order = p;
  if (!size_guard(n)) return nullptr;
  double* S = doubles(c, packed_size(n));
  // Reduced-rank designs and constructed effects get a full row per observation. The others have
  // at most one non-zero column per effect and take the sparse update.
  const bool dense = (d->flags & DESIGN_REDUCED_RANK) || d->constructed_count > 0;
  std::vector<double> row(dense ? static_cast<size_t>(d->total_columns + q) : 0);
  std::vector<double> mapped(dense && b.column_map ? static_cast<size_t>(n) : 0);
  c->rows_accumulated = 0;
  double w = 1;
  // Each call runs a new pass over the data, which is why the result is cached.
  reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
  auto usable_weight = reinterpret_cast<UsableFn>(b.usable_weight);
  auto usable_extra = reinterpret_cast<UsableFn>(b.usable_extra_values);
  while (reinterpret_cast<ContextEntryFn>(c->next_obs_entry)(c)) {
    // An observation whose weight is unusable (missing or not positive) is
    // left out; a usable weight not above the minimum counts as 0.
    if (usable_weight != nullptr) {
      if (usable_weight(c, &w) == 0) continue;
      if (!(w > b.minimum_weight)) w = 0;
    }
    // An observation counts only when its response values could be filled into b.responses;
    // without that routine the sums stay zero.
    if (usable_extra == nullptr || usable_extra(c, b.responses) == 0) continue;
    double weight = c->weight_vars != nullptr ? w : 1.0;
    // Frequencies count each observation as often as they say.
    if (c->freq_var != nullptr || d->freq_var != nullptr) {
      double f = 0;
      lookup_observation_levels(c, nullptr, nullptr, &f);
      // Frequencies are cut to whole numbers: 2.7 counts as 2, while 0.4 or missing gives the
      // observation a weight of 0.
      weight *= (std::isnan(f) || f < 1) ? 0.0 : std::trunc(f);
    }
    if (dense) {
      fill_design_row(c, nullptr, nullptr, row.data());
      for (int k = 0; k < q; ++k) row[static_cast<size_t>(d->total_columns + k)] = b.responses[k];
      const double* x = row.data();
      if (b.column_map != nullptr) {
        // Cleared for each observation so that positions no column maps to stay zero. The map 0,
        // -1, 1 turns the row 1, 5, 2 into 1, 2, with the responses placed after position p.
        std::fill(mapped.begin(), mapped.end(), 0.0);
        for (int j = 0; j < d->total_columns; ++j)
          if (b.column_map[j] >= 0) mapped[static_cast<size_t>(b.column_map[j])] = row[static_cast<size_t>(j)];
        for (int k = 0; k < q; ++k) mapped[static_cast<size_t>(p + k)] = b.responses[k];
        x = mapped.data();
      }
      c->rows_accumulated += packed_rank1_update(x, n, weight, S);
    } else {
      c->rows_accumulated += add_sparse_row(c, S, weight, p);
    }
  }
  // Sums of a pass that the host stopped by refusing a row layout are not the data's.
  if (obs_read_status(c) != 0) {
    // The partial sums are given back here because they never reach the cache, which records a
    // null result instead.
    host_pool_free(input_pool(c), S);
    return nullptr;
  }
  return S;
}

// Factors the whole matrix, design columns and responses together, on a copy, so the cached raw
// sums remain usable.
double* sscp_cholesky_callback(LevelContext* c) {
  const double* raw = static_cast<double*>(sscp_cache_get(c, SSCP_RAW, 0, nullptr));
  if (raw == nullptr) return nullptr;
  const int n = c->interface_block.order + c->interface_block.response_count;
  if (!size_guard(n)) return nullptr;
  double* L = doubles(c, packed_size(n));
  std::memcpy(L, raw, sizeof(double) * packed_size(n));
  // Rows are added in order, each building on the rows before it. The tolerance comes from the raw
  // diagonal because L is overwritten as the loop goes on.
  for (int i = 0; i < n; ++i) cholesky_append_row(i, L, raw[packed_index(i, i)] * kPivotScale);
  return L;
}

double* sscp_cross_block_callback(LevelContext* c) {
  const double* S = static_cast<double*>(sscp_cache_get(c, SSCP_SWEPT, 0, nullptr));
  // Read after the request above, which may run the accumulation that sets the order.
  const int p = c->interface_block.order, q = c->interface_block.response_count;
  if (S == nullptr) return nullptr;
  // One row of p coefficients per response: with p = 5, those of response 2 start at element 10.
  double* out = doubles(c, static_cast<size_t>(q) * p);
  for (int k = 0; k < q; ++k)
    for (int j = 0; j < p; ++j) out[static_cast<int64_t>(k) * p + j] = S[packed_index(p + k, j)];
  return out;
}

namespace {
// Copies the q x q response corner. The callers fetch S in the argument, so the order is already
// set when the body reads it.
double* response_block(LevelContext* c, const double* S) {
  const int p = c->interface_block.order, q = c->interface_block.response_count;
  if (S == nullptr) return nullptr;
  double* out = doubles(c, packed_size(q));
  for (int i = 0; i < q; ++i)
    for (int j = 0; j <= i; ++j) out[packed_index(i, j)] = S[packed_index(p + i, p + j)];
  return out;
}
}  // namespace

// From the swept matrix, so this is the crossproduct of the responses left after fitting the
// design columns.
double* sscp_swept_response_callback(LevelContext* c) {
  return response_block(c, static_cast<double*>(sscp_cache_get(c, SSCP_SWEPT, 0, nullptr)));
}
double* sscp_raw_response_callback(LevelContext* c) {
  return response_block(c, static_cast<double*>(sscp_cache_get(c, SSCP_RAW, 0, nullptr)));
}

// Estimates m linear functions, for one response or, when response is negative, for each of them.
// The letters choose the output: e estimates, d rank, s hypothesis matrix, v variance matrix. The
// result is not put in the cache list, so SSCP_FREE does not release it.
SscpSolveResult* sscp_solve_callback(LevelContext* c, const SscpLinearRequest* request, int response,
                                     const char* letters) {
  const DesignInterfaceBlock& b = c->interface_block;
  const int p = b.order, q = b.response_count, m = request->m;
  const double* S = static_cast<double*>(sscp_cache_get(c, SSCP_SWEPT, 0, nullptr));
  auto* r = design_host::alloc_zero<SscpSolveResult>(input_pool(c), 1);
  // With no matrix or no functions the caller still gets a record, with zero counts and null
  // pointers.
  if (S == nullptr || m <= 0) return r;
  const int responses = response < 0 ? q : 1;
  // G: the design block of the swept SSCP.
  std::vector<double> G(packed_size(p)), work(static_cast<size_t>(std::max(p, m)) + 1);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) G[packed_index(i, j)] = S[packed_index(i, j)];
  std::vector<double> A(packed_size(m));
  sym_packed_sandwich(G.data(), p, request->rows, m, A.data(), work.data(), 0);
  // The variance matrix has to be copied in this first loop, because the sweep below overwrites A
  // with its inverse.
  for (const char* l = letters; l && *l; ++l) {
    if (*l == 'e' || *l == 'v') r->count = responses * m;
    if (*l == 'v') {
      r->variance = doubles(c, packed_size(m));
      std::copy(A.begin(), A.end(), r->variance);
    }
  }
  std::vector<char> flags(static_cast<size_t>(m), '0');
  std::vector<double> diagonal(static_cast<size_t>(m));
  // As in sweep_copy, tolerances refer to the diagonal before sweeping.
  for (int i = 0; i < m; ++i) diagonal[static_cast<size_t>(i)] = A[packed_index(i, i)];
  for (int i = 0; i < m; ++i) {
    sweep_flagged_pivot(A.data(), i, m, flags.data(), work.data(),
                        std::min(diagonal[static_cast<size_t>(i)] * kPivotScale, 0.0001));
    // A function that depends on earlier ones is taken out by zeroing its row and column. If the
    // same function is given twice, the second pivot is singular and the rank is 1.
    if (flags[static_cast<size_t>(i)] != '1')
      for (int j = 0; j < m; ++j) A[packed_index(i, j)] = 0.0;
  }
  const double* cross = static_cast<double*>(sscp_cache_get(c, SSCP_CROSS, 0, nullptr));
  std::vector<double> estimates(static_cast<size_t>(responses) * m);
  for (int s = 0; s < responses; ++s) {
    const int k = response < 0 ? s : response;
    // Each estimate is the product of a row of coefficients with the solution of response k;
    // without a cross block the estimates stay zero.
    for (int j = 0; j < m && cross; ++j)
      estimates[static_cast<size_t>(s) * m + j] =
          dot_product(request->rows + static_cast<int64_t>(j) * p, cross + static_cast<int64_t>(k) * p, p);
  }
  for (const char* l = letters; l && *l; ++l) {
    if (*l == 'd') r->rank = static_cast<int32_t>(std::count(flags.begin(), flags.end(), '1'));
    if (*l == 's') {
      r->hypothesis = doubles(c, packed_size(responses));
      // Uses the swept A as the inverse: one function with estimate 3 and A = 2 gives 9 / 2 = 4.5.
      sym_packed_sandwich(A.data(), m, estimates.data(), responses, r->hypothesis, work.data(), 0);
    }
    if (*l == 'e') {
      r->count = m;
      r->estimates = doubles(c, estimates.size());
      std::copy(estimates.begin(), estimates.end(), r->estimates);
    }
  }
  return r;
}

// The meaning of index and value depends on the mode: index is the response for SSCP_CROSS and
// SSCP_SOLVE but the mode to store under for SSCP_STORE, and value is the request for a solve or
// the block to store.
void* sscp_cache_get(LevelContext* c, int mode, int index, void* value) {
  const DesignInterfaceBlock& b = c->interface_block;
  switch (mode) {
    case SSCP_FREE: {
      for (CacheEntry* e = cache_head(c); e != nullptr;) {
        // Saved before the entry is freed, because e->next cannot be read afterwards.
        CacheEntry* next = e->next;
        // The sweep record owns two arrays of its own, which must go before the record does. Its
        // design pointer is only borrowed.
        if (e->mode == SSCP_SWEEP_RECORD) {
          auto* r = static_cast<SscpSweepRecord*>(e->value);
          host_pool_free(input_pool(c), r->links);
          host_pool_free(input_pool(c), r->swept);
        }
        if (e->value != nullptr) host_pool_free(input_pool(c), e->value);
        host_pool_free(input_pool(c), e);
        e = next;
      }
      set_cache_head(c, nullptr);
      return nullptr;
    }
    case SSCP_SOLVE:
      return sscp_solve_callback(c, static_cast<const SscpLinearRequest*>(value), index, "edsv");
    case SSCP_STORE: {
      CacheEntry* e = find(c, index);
      if (e == nullptr) return append(c, index, value)->value;
      // The old value is freed unless the same pointer is stored again. The list takes over the
      // new one, which must therefore come from the input pool.
      if (e->value != value && e->value != nullptr) host_pool_free(input_pool(c), e->value);
      e->value = value;
      return value;
    }
    default:
      break;
  }
  if (CacheEntry* hit = find(c, mode)) {
    // The whole block is cached, but the caller gets a pointer to the row of one response, so it
    // must not free that pointer. A negative index counts as 0.
    if (mode == SSCP_CROSS)
      return static_cast<double*>(hit->value) + static_cast<int64_t>(std::max(index, 0)) * b.order;
    return hit->value;
  }
  void* made = nullptr;
  switch (mode) {
    case SSCP_RAW:
      made = sscp_accumulate_callback(c);
      break;
    case SSCP_SWEPT:
      // Returned directly because sweep_copy has already made the entry; appending again would
      // list the same matrix twice and free it twice.
      return sweep_copy(c);
    case SSCP_SWEEP_RECORD:
      // The record is a by-product of the sweep, so asking for it first runs the sweep if needed.
      sweep_copy(c);
      return find(c, SSCP_SWEEP_RECORD) ? find(c, SSCP_SWEEP_RECORD)->value : nullptr;
    case SSCP_CROSS: {
      made = sscp_cross_block_callback(c);
      append(c, mode, made);
      return made ? static_cast<double*>(made) + static_cast<int64_t>(std::max(index, 0)) * b.order : nullptr;
    }
    case SSCP_CHOLESKY:
      made = sscp_cholesky_callback(c);
      break;
    case SSCP_ROOT_INVERSE: {
      const double* L = static_cast<double*>(sscp_cache_get(c, SSCP_CHOLESKY, 0, nullptr));
      if (L == nullptr) return nullptr;
      const int n = b.order + b.response_count;
      auto* copy = doubles(c, packed_size(n));
      std::memcpy(copy, L, sizeof(double) * packed_size(n));
      std::vector<double> work(static_cast<size_t>(n));
      // Works on a copy to keep the cached root intact, and inverts over the design pivots only.
      sweep_packed(copy, b.order, work.data(), kPivotScale);
      made = copy;
      break;
    }
    case SSCP_SWEPT_RESPONSE:
      made = sscp_swept_response_callback(c);
      break;
    case SSCP_RAW_RESPONSE:
      made = sscp_raw_response_callback(c);
      break;
    case SSCP_RESPONSE_DIFFERENCE: {
      // The raw block is asked for first. With option bit 1 the sweep overwrites the raw matrix,
      // and the reverse order could need a second pass over the data.
      const double* raw = static_cast<double*>(sscp_cache_get(c, SSCP_RAW_RESPONSE, 0, nullptr));
      const double* swept = static_cast<double*>(sscp_cache_get(c, SSCP_SWEPT_RESPONSE, 0, nullptr));
      if (raw == nullptr || swept == nullptr) return nullptr;
      const size_t n = packed_size(b.response_count);
      double* diff = doubles(c, n);
      // What remains is the part of the response crossproducts that the design columns account
      // for.
      for (size_t i = 0; i < n; ++i) diff[i] = raw[i] - swept[i];
      made = diff;
      break;
    }
    default:
      return nullptr;
  }
  // A null result is recorded too, so a failed accumulation is not repeated until the cache is
  // freed or the entry is replaced.
  append(c, mode, made);
  return made;
}

void sscp_register_callbacks(DesignInterfaceBlock* block) {
  // The position in this table is the service number, so the order must match the slots of the
  // block. Slots that are already filled keep their routine.
  void* routines[6] = {
      reinterpret_cast<void*>(&sscp_accumulate_callback),   reinterpret_cast<void*>(&sscp_cholesky_callback),
      reinterpret_cast<void*>(&sscp_cross_block_callback),  reinterpret_cast<void*>(&sscp_swept_response_callback),
      reinterpret_cast<void*>(&sscp_raw_response_callback), reinterpret_cast<void*>(&sscp_solve_callback)};
  for (int i = 0; i < 6; ++i)
    if (block->services[i] == nullptr)
      host_make_entry(routines[i], &block->services[i], host_session_record(), g_module);
}
