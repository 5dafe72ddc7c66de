// A variable's format width and the one-time warning that a CLASS
// variable's levels are shown narrower than it: read by the row layouts of
// observation access and by the levelization engine.
#pragma once

struct DesignVariable;
struct HostVarInfo;

// The width of a variable's format: the attached format's, else its default width.
int format_width(const HostVarInfo* info);
// The one-time formatted-width warning of a CLASS variable.
void warn_formatted_width(DesignVariable* v);
