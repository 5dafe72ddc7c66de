// The output-object sequence of the multiple-comparison reports: a data
// object on the request's OutputManager, its columns, template, rows, close
// and emit. Every failed message is reported and ends the step.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "hostif/output_objects.h"

struct HostString;

namespace mcreport {

// A negative output status: reported, and the step ends.
void checked(int status);
// MSG_CREATE_OBJECT of a "data" object `name` (label may be null).
void* create_data(void* manager, const char* name, HostString* label);
// MSG_DECLARE_COLUMN with the properties in their order.
void declare(void* data, std::initializer_list<ObjectProperty> props);
void declare(void* data, std::vector<ObjectProperty>& props);
// MSG_END_COLUMNS, then MSG_BIND_TEMPLATE with `path` and the dynamic
// variables (name and value properties, in pairs); the template handle.
void* bind(void* manager, void* data, const char* path, const std::vector<ObjectProperty>& dynamics = {});
void add_row(void* data);
// MSG_CLOSE_DATA, then MSG_EMIT of the handle.
void close_and_emit(void* manager, void* data, void* handle);

ObjectProperty name(const char* text);
ObjectProperty type(int32_t column_type);
// A dynamic variable: its name property (the value follows it).
ObjectProperty dyn_name(const char* text);

// NaN (the extension's "not formed") as the ordinary missing value.
double cell_value(double v);

}  // namespace mcreport
