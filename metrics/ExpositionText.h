// The pieces of Prometheus's text exposition format (version 0.0.4) that
// need care: names, escaping and numbers. Plain functions on values; any
// thread.
#pragma once

#include <string>

// The Content-Type of a page in the format.
inline constexpr const char* kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// [a-zA-Z_:][a-zA-Z0-9_:]* for a metric, without ':' for a label (and not
// starting with "__", which Prometheus keeps for itself).
bool IsMetricName(const std::string& name);
bool IsLabelName(const std::string& name);

// A HELP text: backslash and line feed escaped.
std::string EscapeHelp(const std::string& text);
// A label value: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& text);

// A sample value or bucket bound: "+Inf", "-Inf", "NaN", a whole number
// without exponent or fraction, else the shortest text that reads back as
// the same double ("0.005", "1e-09").
std::string FormatSampleValue(double value);
