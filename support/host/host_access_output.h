// Wrappers of the host services that output writers use: host strings
// (table 320), the output root (table 326) and status reports (table 30).
#pragma once
#include <cstdint>

#include "hostif/services/message_args.h"
#include "hostif/services/text_services.h"

// Host string objects for properties of type 66. Null when the host has no
// text services.
HostString* host_text(const char* text, int32_t length);
HostString* host_text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
HostString* host_msg_text(int32_t set, int32_t number);
HostString* host_msg_text_format(int32_t set, int32_t number, const HostMsgArg* args = nullptr, int32_t nargs = 0);

// The output system's root object; 0 on success.
int host_output_root(void** root, int flags);

// Reports a negative host status in the log.
void host_report_status(int flags, int status);
