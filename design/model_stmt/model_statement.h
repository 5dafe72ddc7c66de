// Model-statement state of a step and the semantic-action routine that the
// host parser calls at the points a grammar marks (action kind 39).
#pragma once
#include <cstdint>

#include "design/records/effect_spec.h"
#include "hostif/host_pool.h"
#include "hostif/statement.h"

struct AvlNode;  // threaded AVL node (trees library)

// Per step (general pool, flags 0x3002), kept in the ParseContext.
struct ModelStatementState {
  int32_t name_limit;            // longest effect display name (the procedure passes 20)
  int32_t list_selector;         // 1 first list (entry 1), 2 second list (entry 2)
  int32_t statement_var_mode;    // action 7
  int32_t effect_required;       // action 8
  EffectSpec* current;           // effect being written
  EffectSpec* bar_head;          // pending bar expression
  EffectSpec** bar_tail;         // its tail link (&bar_head when empty)
  EffectSpec* chain_head;        // every distinct effect, in order of first appearance
  EffectSpec** chain_tail;       // its tail link (&chain_head when empty)
  int32_t new_vars_allowed;      // 0 in the survival procedure
  int32_t new_var_count;
  char** new_var_names;
  int32_t effect_names_ready;
  int32_t effect_name_count;
  char** effect_names;
  int32_t number_option;         // action 12: bar limit
  int32_t factors_entry;         // action 13
  int32_t list_size_at_start;    // count of the selected list when action 7 ran
  int32_t action_code;           // current action code
  int32_t counters[8];           // action 10 counts within a bar expression
  int32_t counter_extra;         // cleared with them
  int (*name_lookup)(const char* name, int length, int32_t* number);  // replaces the host's, or null
  int (*var_info)(int32_t number, void* info);                       // replaces the host's, or null
  const ParserToken* prefix_token;    // token of a name-prefix form, or null
  const ParserToken* after_star;      // token after '*' after the last member, or null
  int32_t index_mode;            // actions 16, 17
  double effect_count;           // counted by the effect chain
  AvlNode* statement_effect_index;
  AvlNode* chain_index;
  AvlNode* first_list_index;
  AvlNode* second_list_index;
  AvlNode* single_member_index;
  HostPool* index_pool;
  HostPool* effect_pool;
};

// Action codes that this library's actions use (grammar kind 39 parameter).
inline constexpr int MODEL_ACTION_CLASS_STATEMENT = 11;

// Creates the step's state and installs model_stmt_action in the
// ParseContext when its slot is empty; null when there is no memory.
ModelStatementState* model_stmt_state_create(int name_limit, int list_selector);
// Installs model_stmt_action in the ParseContext's slot when empty; 0.
int model_stmt_hook_install(ParseContext* pc);
// The semantic action routine (see model_stmt_action.cpp).
int model_stmt_action(void* parser, const ParserToken* token, const ParserActionRecord* record);
