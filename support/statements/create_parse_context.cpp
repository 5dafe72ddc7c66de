// The step's ParseContext: allocated from the parse pool, installed in the
// step context, with the host's kept values and the DEBUG option's traces.
#include <cctype>
#include <cstring>

#include "support/host/host_access.h"
#include "support/host/host_access_parser.h"
#include "support/statements/parse_context.h"
#include "support/text/padded_text.h"

namespace {
// DEBUG texts up to this length are upper-cased on the stack. The text is
// handled by its length (no terminator), so one of exactly this length fits.
constexpr size_t kLocalDebugBytes = 200;
}  // namespace

ParseContext* current_parse_context() {
  return (g_host && g_host->step && g_host->step->procedure) ? g_host->step->procedure->parse_context : nullptr;
}

void create_parse_context() {
  auto* pc = static_cast<ParseContext*>(host_pool_alloc(g_host->parse_pool, sizeof(ParseContext), HOST_BLOCK_ZEROED));
  if (!pc) {
    host_step_exit(STEP_RC_NO_MEMORY, 0);
    return;
  }
  g_host->step->procedure->parse_context = pc;

  SessionRecord* session = host_session_record();
  host_t30_s132(session, g_host->step, g_host, g_host->step);
  host_t30_s118(session, pc->host_s118_area);
  pc->host_s119 = host_t30_s119(0);
  pc->host_s116 = host_t30_s116(0);
  pc->host_s117 = host_t30_s117(0);
  host_t30_s108(0, -2);

  const char* debug = host_get_option_text("DEBUG");
  if (!debug) return;
  size_t n = std::strlen(debug);
  if (n == 0 || all_bytes_equal(' ', debug, int(n))) return;

  char local[kLocalDebugBytes];
  char* text = local;
  if (n > kLocalDebugBytes) {
    text = static_cast<char*>(host_pool_alloc(g_host->parse_pool, n, HOST_BLOCK_UNZEROED));
    if (!text) return;  // no traces rather than no step
  }
  std::memcpy(text, debug, n);
  if (g_host->nls && g_host->nls->text_service) {
    host_upcase_text(text, n);
  } else {
    for (size_t i = 0; i < n; ++i)
      text[i] = char(g_host->upcase_table ? g_host->upcase_table[static_cast<unsigned char>(text[i])]
                                          : std::toupper(static_cast<unsigned char>(text[i])));
  }
  pc->syntax_trace = find_substring(text, int(n), "SYN", 3) >= 0;
  pc->semantic_trace = find_substring(text, int(n), "SEM", 3) >= 0;
  if (text != local) host_pool_free(g_host->parse_pool, text);
}
