// The levelization engine: one pass over the input finds every CLASS
// variable's distinct formatted values (levels) with their frequency, first
// appearance and a representative raw value, and every continuous variable's
// range. At the end each variable's levels become its level arrays, ordered
// and coded (level_order.cpp).
#pragma once
#include <cstdint>

#include "design/access/level_context.h"
#include "design/records/model_design.h"

struct HostPool;
struct LevelizeThreads;
struct LevelTree;  // ordered map of one variable's levels by formatted value (level_tree.h)

// Order letters of a CLASS variable.
inline constexpr int32_t ORDER_DATA = 'D';            // first appearance
inline constexpr int32_t ORDER_FREQ = 'F';            // descending frequency
inline constexpr int32_t ORDER_INTERNAL = 'I';        // raw value
inline constexpr int32_t ORDER_FORMATTED = 'M';       // formatted value
inline constexpr int32_t ORDER_FREQ_FORMATTED = 'X';  // descending frequency, then formatted value
inline constexpr int32_t ORDER_FREQ_DATA = 'Y';       // descending frequency, then first appearance
inline constexpr int32_t ORDER_FREQ_INTERNAL = 'Z';   // descending frequency, then raw value

inline constexpr int32_t LEVEL_NODE_KEY_POSITION = 56;  // bytes of a LevelNode's header

// One level (from the engine's pool, zero-filled): a 56-byte header, then
// the formatted value as key (the variable's formatted width).
struct LevelNode {
  LevelNode* next;     // list link set when the tree is turned into a list
  void* tree_link[2];  // links of the host tree (unused by the ordered map that replaces it)
  union {
    double number;  // numeric: the raw value
    char* text;     // character: pool copy of the raw value
  } raw;
  int32_t raw_length;        // character: bytes of raw.text
  int32_t reserved;          // zero
  int64_t frequency;         // sum of observation weights
  int64_t first_appearance;  // levels the variable had when this one was found
};
static_assert(sizeof(LevelNode) == LEVEL_NODE_KEY_POSITION, "LevelNode header is 56 bytes");
// The key (formatted value) that follows a node's header.
inline char* level_node_key(LevelNode* node) { return reinterpret_cast<char*>(node) + LEVEL_NODE_KEY_POSITION; }

struct LevelizeEngine;
typedef int (*EngineRewindFn)(LevelizeEngine* engine, ModelDesign* design);
typedef int (*EngineReadFn)(LevelizeEngine* engine);
typedef int (*EngineFetchFn)(LevelizeEngine* engine, ModelDesign* design);
typedef int (*EngineFilterFn)(LevelizeEngine* engine);

struct LevelizeEngine {
  HostPool* pool;             // everything of the engine lives here
  int32_t key_position;       // 56
  int32_t node_size;          // widest formatted width + 63
  int32_t* level_counts;      // per CLASS variable: levels found so far
  LevelTree** trees;          // per CLASS variable: its levels by formatted value
  LevelizeThreads* threads;   // threaded pass record, or null
  double* minima;             // per continuous variable (DBL_MAX at start)
  double* maxima;             // per continuous variable (-DBL_MAX at start)
  int32_t char_count;         // character CLASS variables
  int32_t numeric_count;      // numeric CLASS variables
  int32_t* char_index;        // CLASS indexes of the character variables
  int32_t* numeric_index;     // CLASS indexes of the numeric variables
  int32_t* kind_index;        // per CLASS variable: its index among its kind
  int32_t* active;            // per CLASS variable: 1 counts (the hook may clear it)
  double* continuous_values;  // fetch target
  char** formatted;           // fetch target: per CLASS variable, its formatted width
  double* numeric_raw;        // fetch target: per numeric CLASS variable
  RawTextSlot* char_raw;      // fetch target: per character CLASS variable
  void* source;               // the data set, or the LevelContext once levelize_design installs it
  uint8_t pass_mode;          // 0 threaded pass, 1 single-threaded pass
  EngineRewindFn rewind;      // start a pass
  EngineReadFn read;          // next observation; non-zero while one is current
  EngineFetchFn fetch;        // copy the current observation into the fetch targets
  EngineFilterFn filter;      // optional; 0 drops the observation
  LevelNode** lists;          // per CLASS variable: its levels in formatted order (finish)
  int32_t class_count;        // CLASS variables (entries of the per-variable arrays)
};

LevelizeEngine* levelize_job_create(HostDataSet* data_set, ModelDesign* design);
void levelize_engine_destroy(LevelizeEngine* engine);
void levelize_run(HostDataSet* data_set, LevelizeEngine* engine, ModelDesign* design);
int levelize_add_observation(HostDataSet* data_set, LevelizeEngine* engine, ModelDesign* design, LevelNode** last,
                             LevelNode** spare);
int levelize_finish_variable(HostPool* pool, LevelizeEngine* engine, ModelDesign* design, int index, char*** levels);
int numeric_mid_halfrange(HostPool* pool, LevelizeEngine* engine, ModelDesign* design, int index, double* centre);
int levelize_rewind_callback(LevelizeEngine* engine, ModelDesign* design);
int levelize_read_next_callback(LevelizeEngine* engine);
int levelize_fetch_values_callback(LevelizeEngine* engine, ModelDesign* design);

// Level order and coding of one variable (after its arrays are built in formatted order).
void order_levels_and_code(HostPool* pool, LevelizeEngine* engine, ModelDesign* design, int index, char** levels);

// Shell sort of fixed-size records by a key spec ("D", "-L", "S", "X"...).
void sort_typed_records(void* records, int count, int32_t* permutation, const char* primary, const char* secondary,
                        int key_width, int record_size);
void swap_typed_records(void* a, void* b, char primary, char secondary, int key_width);
void fill_doubles(double value, double* array, int count);
void* pool_alloc_block(HostPool* pool, size_t size);
