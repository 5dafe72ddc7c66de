// read_statements: runs the host parser once with the module's own hooks
// around the caller's, captures the statement texts, and loads (and for a
// STORE statement runs) the post-fitting bridge when a statement asks for it.
#include <cmath>
#include <cstring>

#include "support/host/host_access.h"
#include "hostif/missing_value.h"
#include "support/host/host_access_parser.h"
#include "support/statements/parse_context.h"

namespace {

HookFrame* frame() {
  ParseContext* pc = current_parse_context();
  return pc ? pc->current_hook_frame : nullptr;
}

// Calls the caller's hook at a position with the enclosing frame current.
int forward(HookFrame* f, int k, bool second) {
  if (!f || !f->caller_block) return 0;
  StatementHookFn fn = second ? f->caller_block->entry[k].second : f->caller_block->entry[k].first;
  if (!fn) return 0;
  ParseContext* pc = current_parse_context();
  pc->current_hook_frame = f->previous;
  int r = fn();
  pc->current_hook_frame = f;
  return r;
}

void copy_word(HookFrame* f, int k) {
  if (f->caller_block) f->own_block->entry[k].word = f->caller_block->entry[k].word;
}

bool starts_with(const ParserToken* t, const char* w, size_t n) {
  return t && t->upper && t->length >= n && std::memcmp(t->upper, w, n) == 0;
}

// Moves an error status into the caller's error-flag byte, so parsing goes on.
void move_status(HookFrame* f) {
  ParseContext* pc = current_parse_context();
  if (pc->status != 0 && f->error_flag) {
    *f->error_flag = 1;
    pc->status = 0;
  }
}

// ---- the own hooks ------------------------------------------------------------
int stmt_store_hook() {
  HookFrame* f = frame();
  if (!f) return 0;
  const ParserToken* t = host_current_token(f->stream);
  f->text_appended = 0;
  if (f->capture && f->capture->line_count == 0 && t) {
    // The stream wrote the first token; the rest follows one blank after it.
    if (stmt_capture_tokens(f->capture, t, t->length, f->grammar) != 0) f->text_appended = 1;
  }
  if (t && ((t->length == 9 && starts_with(t, "ITEMSTORE", 9)) || (t->length == 5 && starts_with(t, "STORE", 5))))
    f->store_flag = 1;
  int r = forward(f, 1, true);
  copy_word(f, 1);
  if (r > 2) {
    f->store_flag = 2;
    return 0;
  }
  return r;
}

int stmt_next_hook() {
  HookFrame* f = frame();
  if (!f) return 0;
  f->text_appended = 0;
  if (f->capture) {
    const ParserToken* t = host_current_token(f->stream);
    int start = f->capture->buffer ? f->capture->buffer->used : 0;
    if (stmt_capture_tokens(f->capture, t, start, f->grammar) != 0) f->text_appended = 1;
  }
  return 0;
}

int stmt_end_hook() {
  HookFrame* f = frame();
  if (!f) return 0;
  const ParserToken* t = host_current_token(f->stream);
  StatementCapture* c = f->capture;
  if (c && c->buffer && c->buffer->text && t) {
    CaptureBuffer* b = c->buffer;
    int n = t->length < b->capacity - 2 ? t->length : b->capacity - 2;
    std::memcpy(b->text, t->text, size_t(n));
    if (!starts_with(t, ";", 1)) b->text[n++] = ';';
    b->text[n] = 0;
    b->used = n;
    stmt_capture_append(c);
  }
  if (!f->caller_block || !t) return 0;
  if (t->length == 3 && starts_with(t, "RUN", 3)) return forward(f, 2, true);
  if ((t->length == 1 && starts_with(t, ";", 1)) || (t->length == 4 && starts_with(t, "QUIT", 4)))
    return forward(f, 0, true);
  return 0;
}

int capture_and_forward(HookFrame* f, int k) {
  ParseContext* pc = current_parse_context();
  move_status(f);
  if (pc->status == 0 && !f->text_appended) stmt_capture_append(f->capture);
  int r = forward(f, k, false);
  copy_word(f, k);
  move_status(f);
  return r;
}

int hook_forward_capture() {
  HookFrame* f = frame();
  return f ? capture_and_forward(f, 1) : 0;
}

int hook_forward_capture_reset() {
  HookFrame* f = frame();
  if (!f) return 0;
  f->text_appended = 0;
  return capture_and_forward(f, 4);
}

// ---- bridge ------------------------------------------------------------------------
struct PostfitName {
  const char* name;
  size_t compared;
};
constexpr PostfitName kPostfitStatements[] = {
    {"TEST", 4},     {"LSMEAN", 6},       {"LSMEANS", 7}, {"SHOW", 4},        {"SCORE", 5},
    {"ESTIMATE", 8}, {"LSMESTIMATE", 11}, {"SLICE", 5},   {"EFFECTPLOT", 10}, {"CODE", 4},
};

bool wants_bridge(const StatementNode* list) {
  for (const StatementNode* n = list; n; n = n->next) {
    bool named = false;
    for (const PostfitName& p : kPostfitStatements)
      if (std::memcmp(n->name, p.name, p.compared) == 0) named = true;
    if (!named) continue;
    const OptionEntry* e = statement_entry(n, 1);
    if (!e) continue;
    double v = e->number;
    if (is_host_missing(v) || !std::isfinite(v)) continue;  // exponent bits all set
    if (std::fabs(v) < 2147483648.0 && static_cast<int32_t>(v) == POSTFIT_MARKER) return true;
  }
  return false;
}

BridgeRecord* load_bridge() {
  auto* rec =
      static_cast<BridgeRecord*>(host_pool_alloc(g_host->general_pool, sizeof(BridgeRecord), HOST_BLOCK_ZEROED));
  if (!rec) return nullptr;
  rec->module = host_load_module(POSTFIT_BRIDGE_NAME);
  if (!rec->module) {
    host_log_printf("Failed to load %s bridge.", POSTFIT_BRIDGE_NAME);
    return rec;
  }
  auto entry = reinterpret_cast<BridgeEntryFn>(host_module_entry(rec->module, POSTFIT_BRIDGE_NAME));
  if (!entry) return rec;  // no entry: nothing to call, silently
  void* out = nullptr;
  if (entry(rec, &out) != 0) host_log_printf("Failed to load %s bridge.", POSTFIT_BRIDGE_NAME);
  return rec;
}

// A STORE statement: the bridge runs now; without a working bridge the
// step ends with 1012.
void run_bridge(BridgeRecord* rec, StatementCapture* capture) {
  if (!rec) {
    host_step_exit(STEP_RC_INTERNAL, 0);
    return;
  }
  rec->capture = capture;
  const BridgeOps* ops = rec->ops;
  if (!ops) {
    host_step_exit(STEP_RC_INTERNAL, 0);
    return;
  }
  if (ops->run) {
    if (ops->run(rec, -1, 0) == 0) return;
    if (rec->ops && rec->ops->finish) rec->ops->finish(rec, 0);
    host_step_exit(STEP_RC_INTERNAL, 0);
    return;
  }
  if (ops->finish) ops->finish(rec, 0);
  host_step_exit(STEP_RC_INTERNAL, 0);
}

struct OwnHook {
  int k;
  bool second;
  int (*fn)();
};
// Positions of the own hooks, in the order they are released.
constexpr OwnHook kOwnHooks[] = {
    {1, true, stmt_store_hook}, {2, true, stmt_end_hook},         {0, true, stmt_end_hook},
    {5, true, stmt_next_hook},  {1, false, hook_forward_capture}, {4, false, hook_forward_capture_reset},
};

StatementHookFn* slot_of(StatementHookBlock* b, const OwnHook& h) {
  return h.second ? &b->entry[h.k].second : &b->entry[h.k].first;
}

// Zero-initialised, so a registration from another file's static
// initialiser is never overwritten.
SemanticActionInstaller g_semantic_action_installer = nullptr;

}  // namespace

void register_semantic_action_installer(SemanticActionInstaller installer) { g_semantic_action_installer = installer; }

BridgeRecord* read_statements(void* caller_record, GrammarDescriptor* grammar, StatementHookBlock* caller_hooks,
                              uint8_t* error_flag) {
  ParseContext* pc = current_parse_context();
  auto* f = static_cast<HookFrame*>(host_pool_alloc(g_host->general_pool, sizeof(HookFrame), HOST_BLOCK_ZEROED));
  if (!f) {
    host_step_exit(STEP_RC_NO_MEMORY, 0);
    return nullptr;
  }
  if (g_semantic_action_installer && g_semantic_action_installer(pc) != 0) {
    pc->status = 1;
    host_pool_free(g_host->general_pool, f);
    return nullptr;
  }
  StatementHookBlock own{};
  f->word = 0;
  f->caller_block = caller_hooks;
  f->own_block = &own;
  f->grammar = grammar;
  f->caller_record = caller_record;
  f->error_flag = error_flag;
  f->stream = host_token_stream();
  f->previous = pc->current_hook_frame;
  f->capture = stmt_capture_create(f->stream);

  // The own hooks become host entries.
  for (const OwnHook& h : kOwnHooks) {
    void* slot = nullptr;
    if (host_make_entry(reinterpret_cast<void*>(h.fn), &slot, host_session_record(), g_module) == 0)
      *slot_of(&own, h) = reinterpret_cast<StatementHookFn>(slot);
  }
  if (caller_hooks)
    for (int k = 0; k < 8; ++k) own.entry[k].word = caller_hooks->entry[k].word;

  // Whatever way the parse ends (also a step exit from a hook), the frame
  // chain, the capture, the bridge's view of it and the entries are put
  // back, and the frame goes back to the general pool.
  struct Restore {
    ParseContext* pc;
    HookFrame* f;
    StatementHookBlock* own;
    BridgeRecord* bridge = nullptr;
    bool done = false;
    void run() {
      if (done) return;
      done = true;
      pc->current_hook_frame = f->previous;
      stmt_capture_destroy(f->capture);
      f->capture = nullptr;
      if (bridge) bridge->capture = nullptr;
      for (const OwnHook& h : kOwnHooks) {
        StatementHookFn* s = slot_of(own, h);
        if (*s) host_release_entry(reinterpret_cast<void*>(*s));
        *s = nullptr;
      }
      host_pool_free(g_host->general_pool, f);
    }
    ~Restore() { run(); }
  } restore{pc, f, &own};

  pc->current_hook_frame = f;
  run_stmt_parser(grammar, &own);
  pc->current_hook_frame = f->previous;

  if (error_flag && *error_flag) pc->status = 1;
  BridgeRecord* bridge = nullptr;
  if (pc->status == 0 && (f->store_flag != 0 || wants_bridge(pc->statements))) {
    bridge = restore.bridge = load_bridge();
    if (f->store_flag != 0) run_bridge(bridge, f->capture);
  }
  restore.run();
  return bridge;
}
