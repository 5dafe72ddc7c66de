#include "design/records/format_width.h"

#include "design/records/model_design.h"
#include "support/host/host_access.h"

// The width of a variable's format: the attached format's, else its default width.
int format_width(const HostVarInfo* info) {
  if (info == nullptr) return 0;
  if (info->format_name_length != 0 && info->format_width != 0) return info->format_width;
  return info->default_width;
}

void warn_formatted_width(DesignVariable* v) {
  if (v->width_warned || v->info == nullptr) return;
  if (v->formatted_width >= format_width(v->info)) return;
  int set = v->width_msg_set != 0 ? v->width_msg_set : MSGSET_SHARED;
  int number = v->width_msg_set != 0 ? v->width_msg_number : 14;
  // The name with its length is one text argument.
  HostMsgArg args[2] = {host_arg_text(v->info->name, v->info->name_length), host_arg_int(v->formatted_width)};
  host_message(set, number, args, 2);
  v->width_warned = 1;
}
