// The LevelContext routines that levelize_design puts into the levelization
// engine's callback slots: the engine reads through the context's entries.
#include "design/access/level_context.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"

namespace {
LevelContext* context_of(LevelizeEngine* engine) { return static_cast<LevelContext*>(engine->source); }
}  // namespace

int obs_hook_call(LevelizeEngine* engine) {
  LevelContext* c = context_of(engine);
  return c->observation_hook(engine->active, c->design->proc_state, c);
}

int obs_next_forward(LevelizeEngine* engine) {
  LevelContext* c = context_of(engine);
  return reinterpret_cast<ContextEntryFn>(c->next_obs_entry)(c);
}

int obs_load_for_levelize(LevelizeEngine* engine, ModelDesign* design) {
  LevelContext* c = context_of(engine);
  auto get = reinterpret_cast<GetFieldsFn>(c->get_fields_entry);
  int ok = c->formatted_mode
               ? get(c, "zcub", static_cast<void*>(engine->continuous_values), static_cast<void*>(engine->formatted),
                     static_cast<void*>(engine->numeric_raw), static_cast<void*>(engine->char_raw))
               : get(c, "zub", static_cast<void*>(engine->continuous_values), static_cast<void*>(engine->numeric_raw),
                     static_cast<void*>(engine->char_raw));
  if (ok != 0 && design->freq_var != nullptr) ok = get(c, "f", static_cast<void*>(&design->frequency_value));
  return ok != 0 ? 1 : 0;
}
