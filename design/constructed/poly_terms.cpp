// Polynomial effects: the term table (monomials of degree 1 to d in graded
// lexicographic order, with a cap on one variable's power) and term labels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "design/constructed/constructed_options.h"
#include "design/records/effect_spec.h"
#include "design/records/model_design.h"
#include "support/host/host_access.h"

namespace {

// Builds the monomials of a polynomial effect as non-decreasing lists of variable positions and
// turns them into names. poly_build_terms grows each degree from the one below, drops terms above
// the power cap and stores the rest in one flat list with offsets. poly_effect_build_labels reads
// that table through poly_term_format_label, so the table must be built first; it names either one
// term that is an effect of its own or the levels of the whole effect.
constexpr int64_t kMostTerms = 1000000;  // a larger table is refused before it is built

int32_t* ints(HostPool* pool, size_t n) { return design_host::alloc_zero<int32_t>(pool, std::max<size_t>(n, 1)); }

}  // namespace

int poly_build_terms(HostPool* pool, PolynomialOptions* o) {
  const int n = o->variable_count, d = o->degree;
  // C(n + d, d) - 1 terms before the power cap.
  double all = 1;
  // The product stays a whole number at each step: for n = 3 and d = 2 it runs 1, 4, 10, which
  // means 9 terms without the constant.
  for (int i = 1; i <= d; ++i) all = all * (n + i) / i;
  // The count is taken before the power cap, so a table can be refused even if the cap would have
  // shrunk it. Nothing has been allocated yet.
  if (std::round(all) - 1 > kMostTerms) return 1;
  std::vector<std::vector<std::vector<int32_t>>> by_degree(static_cast<size_t>(d + 1));
  for (int v = 0; v < n; ++v) by_degree[1].push_back({v});
  // Putting v in front only of terms that start at v or later keeps each list non-decreasing, so a
  // monomial appears once. Two variables give 00, 01, 11 for degree 2.
  for (int g = 1; g < d; ++g)
    for (int v = 0; v < n; ++v)
      for (const auto& t : by_degree[static_cast<size_t>(g)])
        if (t.front() >= v) {
          std::vector<int32_t> u{v};
          u.insert(u.end(), t.begin(), t.end());
          by_degree[static_cast<size_t>(g + 1)].push_back(u);
        }
  o->terms_per_degree = ints(pool, static_cast<size_t>(d + 1));
  o->cumulative = ints(pool, static_cast<size_t>(d + 1));
  // Holds pointers into by_degree, which must not change from here on.
  std::vector<const std::vector<int32_t>*> kept;
  for (int g = 1; g <= d; ++g) {
    // The number of kept terms of lower degree, which is also the index of the first term of
    // degree g.
    o->cumulative[g] = static_cast<int32_t>(kept.size());
    for (const auto& t : by_degree[static_cast<size_t>(g)]) {
      int run = 1, most = 1;
      // The longest run of equal positions is the highest power: 0, 0, 1 gives 2 and is dropped
      // when max_power is 1.
      for (size_t j = 1; j < t.size(); ++j) most = std::max(most, run = t[j] == t[j - 1] ? run + 1 : 1);
      if (most > o->max_power) continue;
      kept.push_back(&t);
      ++o->terms_per_degree[g];
    }
  }
  o->term_count = static_cast<int32_t>(kept.size());
  // One extra offset lets the length of the last term be found by subtraction like the others.
  o->term_offsets = ints(pool, kept.size() + 1);
  size_t total = 0;
  for (const auto* t : kept) total += t->size();
  o->term_list = ints(pool, total);
  int32_t at = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    o->term_offsets[i] = at;
    for (int32_t v : *kept[i]) o->term_list[at++] = v;
  }
  o->term_offsets[kept.size()] = at;
  return 0;
}

// Groups equal neighbours into one factor. With names x and y, separator _ and power text ^, the
// term 0, 0, 1 becomes x^2_y in style 0 and x_x_y otherwise. Writes no terminator and returns the
// length.
int poly_term_format_label(const ModelDesign* d, const PolynomialOptions* o, int length, const int32_t* term,
                           char* out) {
  std::string s;
  auto separator = [&] { s.append(o->separator ? o->separator : "", static_cast<size_t>(o->separator_length)); };
  for (int j = 0; j < length;) {
    int k = 1;
    while (j + k < length && term[j + k] == term[j]) ++k;
    const HostVarInfo* info = d->continuous_vars[o->variables[term[j]]].info;
    const std::string name = std::string(o->prefix ? o->prefix : "", static_cast<size_t>(o->prefix_length)) +
                             (info ? std::string(info->name, info->name_length) : std::string());
    if (j > 0) separator();
    if (o->label_style == 0) {
      s += name;
      if (k > 1) s += std::string(o->power, static_cast<size_t>(o->power_length)) + std::to_string(k);
    } else {
      for (int r = 0; r < k; ++r) {
        if (r > 0) separator();
        s += name;
      }
    }
    j += k;
  }
  std::memcpy(out, s.data(), s.size());
  return static_cast<int>(s.size());
}

void poly_effect_build_labels(ModelDesign* d, ConstructedEffect* ce, const char* name, int name_length) {
  const PolynomialOptions* o = ce->polynomial;
  HostPool* pool = design_host::general_pool();
  auto label_of = [&](int t, std::string& into) {
    const int len = o->term_offsets[t + 1] - o->term_offsets[t];
    // The formatter is not told the buffer size, so the room is reckoned here: 64 bytes per factor
    // for name and exponent, plus the prefix, power and separator texts.
    std::vector<char> buffer(
        static_cast<size_t>(len) * (64 + o->prefix_length + o->power_length + o->separator_length) + 64);
    const int n = poly_term_format_label(d, o, len, o->term_list + o->term_offsets[t], buffer.data());
    into.assign(buffer.data(), static_cast<size_t>(n));
  };
  auto copy = [&](const std::string& s) {
    char* p = static_cast<char*>(host_pool_alloc(pool, std::max<size_t>(s.size(), 1), HOST_BLOCK_ZEROED));
    std::memcpy(p, s.data(), s.size());
    return p;
  };
  // A term that stands as its own effect gets only a name; level labels are built for the effect
  // that holds the whole table.
  if (ce->poly_term >= 0) {
    std::string s;
    label_of(ce->poly_term, s);
    if (o->with_effect_name) s = std::string(name, static_cast<size_t>(name_length)) + "_" + s;
    ce->name = copy(s);
    ce->name_length = static_cast<int32_t>(s.size());
    return;
  }
  ce->name = copy(std::string(name, static_cast<size_t>(name_length)));
  ce->name_length = name_length;
  ce->level_labels = design_host::alloc_zero<char*>(pool, static_cast<size_t>(std::max(o->term_count, 1)));
  ce->label_lengths = design_host::alloc_zero<int32_t>(pool, static_cast<size_t>(std::max(o->term_count, 1)));
  ce->longest_label = 0;
  for (int t = 0; t < o->term_count; ++t) {
    std::string s;
    label_of(t, s);
    ce->level_labels[t] = copy(s);
    ce->label_lengths[t] = static_cast<int32_t>(s.size());
    ce->longest_label = std::max(ce->longest_label, ce->label_lengths[t]);
  }
}
