/*
 * Checks names and formats text and numbers for a metrics page. Metric and label names share one
 * character check, differing in the colon; help texts and label values share one escaper,
 * differing in the double quote.
 */
#include "metrics/ExpositionText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsNameChar(char c, bool first, bool colonAllowed) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
    return true;
  if (c == ':') return colonAllowed;
  // A digit may not come first: "a1" passes, "1a" does not.
  return !first && c >= '0' && c <= '9';
}

bool IsName(const std::string& name, bool colonAllowed) {
  if (name.empty()) return false;
  for (std::string::size_type i = 0; i < name.size(); ++i)
    if (!IsNameChar(name[i], i == 0, colonAllowed)) return false;
  return true;
}

std::string Escape(const std::string& text, bool quote) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // The backslash is doubled so that a literal backslash followed by n stays distinct from an
    // escaped newline.
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quote) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

bool IsMetricName(const std::string& name) { return IsName(name, true); }

bool IsLabelName(const std::string& name) {
  return IsName(name, false) && name.compare(0, 2, "__") != 0;
}

std::string EscapeHelp(const std::string& text) { return Escape(text, false); }

std::string EscapeLabelValue(const std::string& text) {
  return Escape(text, true);
}

std::string FormatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[40];
  // Whole numbers as integers up to where a double still holds each one.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // Takes the fewest digits that read back as the same double: 0.25 fails with one digit and stops
  // at two. Seventeen digits are enough for any finite double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}
