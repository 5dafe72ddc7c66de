// libFuzzer target: arbitrary program text read as one CENSURV step through
// the host parser with the procedure's grammar and hooks. Any input must end
// in statement nodes or messages and a return code: no crash, no overrun, no
// endless loop. Built only with clang (see tools/lalr/CMakeLists.txt).
#include <cstddef>
#include <cstdint>

#include "host/core/log.h"
#include "host/core/session.h"
#include "host/parser/parser_services.h"
#include "procedure/grammar/grammar_descriptor.h"
#include "support/host/host_access.h"
#include "support/statements/parse_context.h"

// libFuzzer's entry point (libFuzzer has no header that declares it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    halvex::log_set_stderr(false);
    module_globals_set(halvex::host_instance(), nullptr);
    return true;
  }();
  (void)ready;
  halvex::step_begin();
  halvex::parser_set_step_text(reinterpret_cast<const char*>(data), size, 1);
  StatementHookBlock hooks{};
  hooks.entry[1].first = on_statement_end;
  hooks.entry[1].second = on_statement_start;
  try {
    create_parse_context();
    read_statements(nullptr, build_grammar_descriptor(), &hooks, nullptr);
  } catch (const halvex::StepUnwind&) {
    // A syntax error ends the step: the expected way out for bad input.
  }
  halvex::step_end();
  return 0;
}
