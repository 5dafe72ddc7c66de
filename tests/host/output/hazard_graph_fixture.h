// A smoothed-hazard graph written as the procedure writes it: the
// KernelSmoothedHazard rows of some curves, then the graph request with its
// bandwidth inset (header, then a label and a value per curve, each 0.5);
// and a bandwidth-selection graph: the Pseudolike rows of a criterion over
// candidate bandwidths, the selected one marked.
// The output system must have begun; the graphs go to its renderers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostif/output_objects.h"
#include "support/host/host_access_output.h"

namespace output_test {

struct HazardCurve {
  std::string label;
  std::function<double(double)> hazard;  // of time
};

// A graph manager under the output root and its data object `name`, the
// rows of one graph; 0, or -1 when a message was refused.
inline int open_graph_data(const char* name, void** manager, void** data) {
  void* root = nullptr;
  if (host_output_root(&root, 0) != 0) return -1;
  ObjectProperty mp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "manager", 7),
                         prop_out_object(), prop_int(PROP_MESSAGE_SET, 326)};
  if (object_send(root, nullptr, MSG_CREATE_OBJECT, 4, mp) != 0) return -1;
  *manager = prop_get_pointer(mp[2]);
  ObjectProperty dp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "data", 4),
                         prop_out_object(), prop_int(148, -1), prop_string(PROP_NAME, host_text(name, -1))};
  if (object_send(*manager, nullptr, MSG_CREATE_OBJECT, 5, dp) != 0) return -1;
  *data = prop_get_pointer(dp[2]);
  return 0;
}

// Draws the curves on 101 times from 0 to t_max; returns 0 when every
// message was taken.
inline int write_hazard_graph(const std::vector<HazardCurve>& curves, double t_max) {
  void* manager = nullptr;
  void* data = nullptr;
  if (open_graph_data("KernelSmoothedHazard", &manager, &data) != 0) return -1;
  double num = 0, time = 0, haz = 0;
  char label[16];
  auto column = [&](int type, const char* name, void* cell, int length) {
    std::vector<ObjectProperty> p = {prop_int(PROP_DATA_TYPE, type), prop_string(PROP_NAME, host_text(name, -1))};
    if (length > 0) p.push_back(prop_int(PROP_CHAR_LENGTH, length));
    p.push_back(prop_cell(cell));
    return object_send(data, nullptr, MSG_DECLARE_COLUMN, static_cast<int32_t>(p.size()), p.data());
  };
  if (column(COLUMN_DOUBLE, "StratumNum", &num, 0) != 0 || column(COLUMN_CHAR, "Curve", label, 16) != 0 ||
      column(COLUMN_DOUBLE, "Time", &time, 0) != 0 || column(COLUMN_DOUBLE, "Haz", &haz, 0) != 0 ||
      object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr) != 0)
    return -1;
  void* word = nullptr;
  ObjectProperty bp[] = {prop_out_object(PROP_POSITIONAL), prop_in_object(data),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.KernelSmoothedHazard", -1)),
                         prop_flag(2640, 1), prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &word)};
  if (object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bp) != 0) return -1;
  std::vector<std::string> names;  // the inset's names, alive until the request
  for (size_t k = 0; k < curves.size(); ++k) {
    names.push_back("_LABEL" + std::to_string(k + 1));
    names.push_back("_VALUE" + std::to_string(k + 1));
  }
  std::vector<ObjectProperty> inset = {prop_string(PROP_DYN_NAME, host_text("_INSET1", -1)), prop_int(PROP_VALUE, 1),
                                       prop_string(PROP_DYN_NAME, host_text("_I1_HEADER", -1)),
                                       prop_string(PROP_VALUE, host_text("Bandwidth", -1))};
  for (size_t k = 0; k < curves.size(); ++k) {
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, curves[k].label.data(), std::min(curves[k].label.size(), sizeof label));
    num = static_cast<double>(k);
    for (int i = 0; i <= 100; ++i) {
      time = t_max * i / 100;
      haz = curves[k].hazard(time);
      if (object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr) != 0) return -1;
    }
    inset.push_back(prop_string(PROP_DYN_NAME, host_text(names[2 * k].c_str(), -1)));
    inset.push_back(prop_string(PROP_VALUE, host_text(curves[k].label.c_str(), -1)));
    inset.push_back(prop_string(PROP_DYN_NAME, host_text(names[2 * k + 1].c_str(), -1)));
    inset.push_back(prop_string(PROP_VALUE, host_text("0.5", -1)));
  }
  ObjectProperty close[] = {prop_int(PROP_CLOSE_OPTION, 1)};
  ObjectProperty ep[] = {prop_in_object(prop_get_pointer(bp[0]))};
  if (object_send(data, nullptr, MSG_CLOSE_DATA, 1, close) != 0 || object_send(manager, nullptr, MSG_EMIT, 1, ep) != 0)
    return -1;
  ObjectProperty gp[] = {prop_string(PROP_NAME, host_text("SmoothedHazard", -1)),
                         prop_string(PROP_TITLE, host_text("Smoothed Hazard Curves", -1)),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.SmoothedHazard", -1)),
                         prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word),
                         prop_string(PROP_DYN_NAME, host_text("yName", -1)),
                         prop_string(PROP_VALUE, host_text("Estimated Hazard Rate", -1)),
                         prop_string(PROP_DYN_NAME, host_text("maxTime", -1)),
                         prop_int(PROP_VALUE, static_cast<int32_t>(t_max)),
                         prop_counted(174, OBJ_TYPE_HANDLES_ALT, static_cast<uint16_t>(inset.size()), inset.data())};
  if (object_send(manager, nullptr, MSG_RENDER_GRAPH, 9, gp) != 0) return -1;
  return object_call_slot_b(manager, MSG_RELEASE, 0, nullptr);
}

// The criterion on the candidate bandwidths, `selected` marked at its value
// there; the graph is titled for `curve` and names it as its CurveTitle.
// Returns 0 when every message was taken.
inline int write_bandwidth_graph(const std::vector<double>& bandwidths, const std::function<double(double)>& criterion,
                                 double selected, const std::string& curve) {
  void* manager = nullptr;
  void* data = nullptr;
  if (open_graph_data("Pseudolike", &manager, &data) != 0) return -1;
  double bw = 0, oy = 0, ox = 0, loglike = 0;
  auto column = [&](const char* name, double* cell) {
    ObjectProperty p[] = {prop_int(PROP_DATA_TYPE, COLUMN_DOUBLE), prop_string(PROP_NAME, host_text(name, -1)),
                          prop_cell(cell)};
    return object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, p);
  };
  if (column("Bandwidth", &bw) != 0 || column("oy", &oy) != 0 || column("ox", &ox) != 0 ||
      column("Loglike", &loglike) != 0 || object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr) != 0)
    return -1;
  void* word = nullptr;
  ObjectProperty bp[] = {prop_out_object(PROP_POSITIONAL), prop_in_object(data),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Bandwidth", -1)), prop_flag(2640, 1),
                         prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &word)};
  if (object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bp) != 0) return -1;
  for (size_t j = 0; j < bandwidths.size(); ++j) {
    bw = bandwidths[j];
    loglike = criterion(bw);
    // The selected point rides on the first row, as the procedure writes it.
    ox = j == 0 ? selected : std::nan("");
    oy = j == 0 ? criterion(selected) : std::nan("");
    if (object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr) != 0) return -1;
  }
  ObjectProperty close[] = {prop_int(PROP_CLOSE_OPTION, 1)};
  ObjectProperty ep[] = {prop_in_object(prop_get_pointer(bp[0]))};
  if (object_send(data, nullptr, MSG_CLOSE_DATA, 1, close) != 0 || object_send(manager, nullptr, MSG_EMIT, 1, ep) != 0)
    return -1;
  const std::string title = "Bandwidth Selection for " + curve, chosen = std::to_string(selected).substr(0, 5);
  ObjectProperty gp[] = {prop_string(PROP_NAME, host_text("BandwidthGrid", -1)),
                         prop_string(PROP_TITLE, host_text(title.c_str(), -1)),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.BandwidthGrid", -1)),
                         prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word),
                         prop_string(PROP_DYN_NAME, host_text("CurveTitle", -1)),
                         prop_string(PROP_VALUE, host_text(curve.c_str(), -1)),
                         prop_string(PROP_DYN_NAME, host_text("bw", -1)),
                         prop_string(PROP_VALUE, host_text(chosen.c_str(), -1))};
  if (object_send(manager, nullptr, MSG_RENDER_GRAPH, 8, gp) != 0) return -1;
  return object_call_slot_b(manager, MSG_RELEASE, 0, nullptr);
}

}  // namespace output_test
