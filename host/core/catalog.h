// The host's message catalogue: texts by (set, number), embedded at build
// time from host/catalog/msgset_<set>.txt. Journal messages of extensions
// are keyed by id alone (set -1).
#pragma once
#include <string>

#include "hostif/services/message_args.h"

namespace halvex {

struct CatalogEntry {
  int set;           // message set, -1 for extension journal ids
  unsigned number;   // number within the set, or the journal id
  const char* text;  // text with {1}..{9} argument references
};
extern const CatalogEntry kCatalogEntries[];
extern const unsigned kCatalogEntryCount;

// The text of a catalogued message, or null when there is none.
const char* catalog_text(int set, unsigned number);
// Class of a catalogued message by its text's leading "E ", "W " or "N "
// marker (the marker is not part of the shown text); LOG_PLAIN when none.
int catalog_class(int set, unsigned number);
// The message with its arguments substituted; an unknown message yields a
// text that names set and number, so nothing is lost silently.
std::string catalog_format(int set, unsigned number, const HostMsgArg* args, int nargs);
// Substitutes {1}..{9} in a text.
std::string substitute_args(const char* text, const HostMsgArg* args, int nargs);
// One argument as text (numbers in a BEST12.-like form).
std::string arg_to_text(const HostMsgArg& a);

}  // namespace halvex
