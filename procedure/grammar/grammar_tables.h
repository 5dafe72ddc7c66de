// The parser tables of the CENSURV statement grammar, generated at build time
// from censurv.grammar by tools/lalr/lalr_gen.py (formats in that script).
#pragma once
#include <cstdint>

// Sizes of the generated tables, taken from the generator's output.
struct GrammarTableCounts {
  int32_t terminals;           // terminals 1..n; the last is "$$$"
  int32_t start_symbol;        // number of the start symbol (the first nonterminal)
  int32_t lr_entries;          // entries of table 4
  int32_t productions;         // production 0 is the start production
  int32_t nonterminals;        // nonterminals start_symbol .. start_symbol + n - 1
  int32_t actions;             // actions 1..n
  int32_t states;              // states of the LR automaton
  int32_t body_entries;        // entries of table 1
  int32_t action_arg_entries;  // entries of table 8
  int32_t token_text_bytes;    // bytes of table 9
  int32_t cheapest_entries;    // entries of table 15
};

extern const int16_t kGrammarBodies[];            // table 1
extern const int16_t kGrammarBodyStarts[];        // table 2
extern const int16_t kGrammarLeftSides[];         // table 3
extern const int16_t kGrammarLrEntries[];         // table 4
extern const int16_t kGrammarGotoBases[];         // table 5
extern const int16_t kGrammarActionKinds[];       // table 6
extern const int16_t kGrammarActionArgOffsets[];  // table 7
extern const int16_t kGrammarActionArgs[];        // table 8
extern const uint8_t kGrammarTokenTexts[];        // table 9
extern const int16_t kGrammarTokenOffsets[];      // table 10
extern const int16_t kGrammarTokenCodes[];        // table 11
extern const uint8_t kGrammarDeleteCosts[];       // table 12
extern const uint8_t kGrammarInsertCosts[];       // table 13
extern const int16_t kGrammarCheapestOffsets[];   // table 14
extern const int16_t kGrammarCheapestStrings[];   // table 15
extern const GrammarTableCounts kGrammarCounts;
