// External sort requests: the module's side of the callback protocol.
#include "support/glue/sort_request.h"

#include "support/host/host_access_glue.h"
#include "support/host/host_access.h"

int sort_callback_entry(SortHostPart* part, void* a, void* b, void* c) {
  auto start = reinterpret_cast<SortStartFn>(part->entries[0]);
  part->entries[0] = nullptr;
  if (start == nullptr) return SORT_STATUS_BAD_REQUEST;
  int rc = start(part, a, b, c);
  SessionRecord* session = host_session_record();
  for (int i = 0; i < SORT_CALLBACKS; ++i)
    if (part->callbacks[i] != nullptr) host_make_entry(part->callbacks[i], &part->entries[i], session, g_module);
  return rc;
}

int run_sort_request(SortRequest* request) {
  SortHostPart& part = request->part;
  void* const start = reinterpret_cast<void*>(request->start);
  part.entries[0] = start;
  SessionRecord* session = host_session_record();
  int rc = SORT_STATUS_BAD_REQUEST;
  request->start_entry = nullptr;
  request->second_entry = nullptr;
  bool ready =
      host_make_entry(reinterpret_cast<void*>(&sort_callback_entry), &request->start_entry, session, g_module) == 0;
  if (ready && request->second != nullptr)
    ready = host_make_entry(reinterpret_cast<void*>(request->second), &request->second_entry, session, g_module) == 0;
  if (ready) rc = host_sort_run(request);
  // When the host never called the start entry, the first slot still holds
  // the start callback itself, which is no entry and must not be released.
  if (part.entries[0] == start) part.entries[0] = nullptr;
  for (int i = SORT_CALLBACKS - 1; i >= 0; --i) {
    if (part.entries[i] != nullptr) host_release_entry(part.entries[i]);
    part.entries[i] = nullptr;
  }
  if (request->start_entry != nullptr) host_release_entry(request->start_entry);
  if (request->second_entry != nullptr) host_release_entry(request->second_entry);
  request->start_entry = nullptr;
  request->second_entry = nullptr;
  return rc;
}
