// Builds the GrammarDescriptor of the CENSURV grammar: the header words and
// the addresses of the fifteen generated tables.
#include "procedure/grammar/grammar_descriptor.h"

#include <cstring>

#include "procedure/grammar/grammar_tables.h"
#include "support/host/host_access.h"

namespace {
// Header values that the host parser reads beside the table counts.
constexpr int16_t kDescriptorVersion = 1;
constexpr int16_t kMaxRepairCost = 127;
constexpr int16_t kHostValue82 = 63;
constexpr uint32_t kHostValue84 = 185;
constexpr uint32_t kLexicalClasses = 19;  // tokens 1..19 are lexical classes
constexpr uint32_t kParsePoolFlags = 0x2004;
}  // namespace

void fill_grammar_descriptor(GrammarDescriptor* d) {
  std::memset(d, 0, sizeof *d);
  d->version = kDescriptorVersion;
  d->start_symbol = static_cast<int16_t>(kGrammarCounts.start_symbol);
  d->terminal_count = static_cast<int16_t>(kGrammarCounts.terminals);
  d->lr_entry_count = static_cast<int16_t>(kGrammarCounts.lr_entries);
  d->max_repair_cost = kMaxRepairCost;
  d->host_value_82 = kHostValue82;
  d->host_value_84 = kHostValue84;
  d->lexical_class_count = kLexicalClasses;
  const void* tables[15] = {kGrammarBodies,      kGrammarBodyStarts,      kGrammarLeftSides,        kGrammarLrEntries,
                            kGrammarGotoBases,   kGrammarActionKinds,     kGrammarActionArgOffsets, kGrammarActionArgs,
                            kGrammarTokenTexts,  kGrammarTokenOffsets,    kGrammarTokenCodes,       kGrammarDeleteCosts,
                            kGrammarInsertCosts, kGrammarCheapestOffsets, kGrammarCheapestStrings};
  for (int i = 0; i < 15; ++i) d->tables[i] = tables[i];
}

GrammarDescriptor* build_grammar_descriptor() {
  auto* d =
      static_cast<GrammarDescriptor*>(host_pool_alloc(g_host->parse_pool, sizeof(GrammarDescriptor), kParsePoolFlags));
  if (!d) {
    host_step_exit(STEP_RC_NO_MEMORY, 0);
    return nullptr;
  }
  fill_grammar_descriptor(d);
  return d;
}
