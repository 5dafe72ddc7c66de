// Model-statement state of a step and the semantic-action routine that the
// host parser calls at the points a grammar marks (action kind 39).
#pragma once
#include <cstdint>

#include "design/records/effect_spec.h"
#include "hostif/host_pool.h"
#include "hostif/services/variable_services.h"
#include "hostif/statement.h"

struct AvlNode;          // threaded AVL node (trees library)
struct EffectIndexNode;  // node of the effect-chain index (design/effects)

// Per step (general pool, flags 0x3002), kept in the ParseContext.
struct ModelStatementState {
  int32_t name_limit;          // longest effect display name (the procedure passes 20)
  int32_t list_selector;       // 1 first list (entry 1), 2 second list (entry 2)
  int32_t statement_var_mode;  // action 7
  int32_t effect_required;     // action 8
  EffectSpec* current;         // effect being written
  EffectSpec* bar_head;        // pending bar expression
  EffectSpec** bar_tail;       // its tail link (&bar_head when empty)
  EffectSpec* chain_head;      // every distinct effect, in order of first appearance
  EffectSpec** chain_tail;     // its tail link (&chain_head when empty)
  int32_t new_vars_allowed;    // 0 in the survival procedure
  int32_t new_var_count;
  char** new_var_names;
  int32_t effect_names_ready;
  int32_t effect_name_count;
  char** effect_names;
  int32_t number_option;                                              // action 12: bar limit
  int32_t factors_entry;                                              // action 13
  int32_t list_size_at_start;                                         // count of the selected list when action 7 ran
  int32_t action_code;                                                // current action code
  int32_t counters[8];                                                // action 10 counts within a bar expression
  int32_t counter_extra;                                              // cleared with them
  int (*name_lookup)(const char* name, int length, int32_t* number);  // replaces the host's, or null
  int (*var_info)(int32_t number, HostVarInfo** info);                // replaces the host's, or null
  const ParserToken* prefix_token;                                    // token of a name-prefix form, or null
  const ParserToken* after_star;                                      // token after '*' after the last member, or null
  int32_t index_mode;                                                 // actions 16, 17
  double effect_count;                                                // counted by the effect chain
  AvlNode* statement_effect_index;                                    // effects of the statement lists, by address
  EffectIndexNode* chain_index;                                       // the chain's effects, in effect_compare order
  AvlNode* first_list_index;                                          // variables of the first list: number -> position
  AvlNode* second_list_index;    // variables of the second list: number -> position
  AvlNode* single_member_index;  // one-member effects of a bar list: member code -> variable number
  HostPool* index_pool;
  HostPool* effect_pool;
  int32_t indexed_count[2];  // entries of the first and second list in their indexes
};

// Action codes (the parameter of grammar action kind 39).
enum ModelAction : int {
  MODEL_ACTION_BEGIN_EFFECT = 0,
  MODEL_ACTION_MEMBER = 1,
  MODEL_ACTION_NESTED = 2,
  MODEL_ACTION_NESTED_VALUE = 3,
  MODEL_ACTION_END_EFFECT = 4,
  MODEL_ACTION_BAR = 5,
  MODEL_ACTION_END_LIST = 6,
  MODEL_ACTION_STATEMENT_START = 7,
  MODEL_ACTION_EFFECT_REQUIRED = 8,
  MODEL_ACTION_KIND = 9,
  MODEL_ACTION_LIST_FORM = 10,
  MODEL_ACTION_CLASS_STATEMENT = 11,
  MODEL_ACTION_NUMBER = 12,
  MODEL_ACTION_FACTORS = 13,
  MODEL_ACTION_EFFECT_STATEMENT = 14,
  MODEL_ACTION_NOTHING = 15,
  MODEL_ACTION_INDEX_ON = 16,
  MODEL_ACTION_INDEX_OFF = 17,
};

// Creates the step's state and installs model_stmt_action in the
// ParseContext when its slot is empty; null when there is no memory.
ModelStatementState* model_stmt_state_create(int name_limit, int list_selector);
// Installs model_stmt_action in the ParseContext's slot when empty; 0.
int model_stmt_hook_install(ParseContext* pc);
// The semantic action routine (see model_stmt_action.cpp).
int model_stmt_action(void* parser, const ParserToken* token, const ParserActionRecord* record);

// ---- variables named in effects ---------------------------------------------
// Member code of a name: a variable number (> 0), a FACTORS index, a
// new-variable code, or an EFFECT code (is_effect_name = 1); 0 or -1 after an error.
int32_t resolve_effect_var(void* ignored, const char* name, int length, int* is_effect_name);
// The same for the name in a token.
int32_t parse_effect_var_token(const ParserToken* token, void* ignored1, void* ignored2, int* is_effect_name);
// Index of a response variable named by a token, or -1 after an error.
int32_t parse_response_var(const ParserToken* token);
// List kind (1, 2, 5, 6) of a member code; its list index through `index`.
int classify_model_var(int32_t code, int list, int32_t* index, int forced);
// Adds a one-member effect of an expanded list: 1 new, 0 duplicate, -1 error.
int add_effect(EffectSpec* effect, int32_t code, void* ignored);
// Takes a list form's endpoint back out of the selected list.
void effect_drop_var(EffectSpec* effect, int32_t* code, int32_t* index);
// Name of a list form's endpoint effect: list kind (1, 2, 5), or 0 after an error.
int effect_var_name(EffectSpec* effect, const char** name, int* length, int32_t* number, int32_t* code);

// Runs the end of an effect list (action 6); 0, or the status after an error.
int model_stmt_end_list();
// Gathers the EFFECT statements' names (first action call of a parse).
// 0, or the status after an error.
int model_stmt_scan_effect_names();
// Expands a variable-list form (2 a-b numbered names, 3 a--b, 4 a-NUMERIC-b,
// 5 a-CHARACTER-b, 6 prefix a:, 7 _NUMERIC_, 8 _CHARACTER_) over the data
// context into variable numbers; false when the form cannot be expanded.
bool expand_variable_list(int form, const char* first, int first_length, const char* last, int last_length,
                          int32_t** numbers, int* count);
