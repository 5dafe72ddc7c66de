// The output-object sequence shared by the multiple-comparison reports.
#include "support/multcomp/report_objects.h"

#include <cmath>
#include <cstring>

#include "support/output/host_output_access.h"
#include "support/portable/missing_value.h"

namespace mcreport {
namespace {
// Identification property of a data object (host-defined meaning).
constexpr uint16_t kPropIdentification = 148;

int32_t length_of(const char* s) { return static_cast<int32_t>(std::strlen(s)); }
}  // namespace

void checked(int status) {
  if (status < 0) check_output_status(status);
}

ObjectProperty name(const char* text) { return prop_string(PROP_NAME, host_text(text, length_of(text))); }
ObjectProperty type(int32_t column_type) { return prop_int(PROP_DATA_TYPE, column_type); }
ObjectProperty dyn_name(const char* text) { return prop_string(PROP_DYN_NAME, host_text(text, length_of(text))); }

double cell_value(double v) { return std::isnan(v) ? ordinary_missing() : v; }

void* create_data(void* manager, const char* object_name, HostString* label) {
  if (manager == nullptr) return nullptr;
  std::vector<ObjectProperty> props = {
      prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
      prop_text(PROP_CLASS_NAME, "data", 4),
      prop_out_object(PROP_OUT_OBJECT),
      prop_int(kPropIdentification, -1),
      name(object_name),
  };
  if (label != nullptr) props.push_back(prop_string(PROP_LABEL, label));
  checked(object_send(manager, nullptr, MSG_CREATE_OBJECT, static_cast<int32_t>(props.size()), props.data()));
  return prop_get_pointer(props[2]);
}

void declare(void* data, std::vector<ObjectProperty>& props) {
  if (data == nullptr) return;
  checked(object_send(data, nullptr, MSG_DECLARE_COLUMN, static_cast<int32_t>(props.size()), props.data()));
}

void declare(void* data, std::initializer_list<ObjectProperty> props) {
  std::vector<ObjectProperty> list(props);
  declare(data, list);
}

void* bind(void* manager, void* data, const char* path, const std::vector<ObjectProperty>& dynamics) {
  if (data == nullptr) return nullptr;
  checked(object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr));
  std::vector<ObjectProperty> props;
  props.push_back(prop_out_object(PROP_POSITIONAL));
  props.push_back(prop_in_object(data, PROP_POSITIONAL));
  props.push_back(prop_string(PROP_TEMPLATE, host_text(path, length_of(path))));
  props.insert(props.end(), dynamics.begin(), dynamics.end());
  checked(object_send(manager, nullptr, MSG_BIND_TEMPLATE, static_cast<int32_t>(props.size()), props.data()));
  return prop_get_pointer(props[0]);
}

void add_row(void* data) {
  if (data != nullptr) checked(object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr));
}

void close_and_emit(void* manager, void* data, void* handle) {
  if (data != nullptr) checked(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr));
  if (handle != nullptr) {
    ObjectProperty emit = prop_in_object(handle, PROP_POSITIONAL);
    checked(object_send(manager, nullptr, MSG_EMIT, 1, &emit));
  }
}

}  // namespace mcreport
