/*
 * Parses a request into a pugixml tree and reads its parts by position rather than by element
 * name. LoadRequestDocument gives the root, RequestType reads its type attribute, and
 * PositionalChildren makes the list that ChildValue indexes. The nodes are handles into the
 * caller's pugi::xml_document, which must outlive them.
 */
#include "core/RequestDocument.h"

#include <stdexcept>

#include "core/Text.h"

namespace {

// pugixml's defaults (entities resolved, CDATA kept, comments and processing
// instructions dropped), plus keeping a value made only of blanks when it is
// an element's only content.
const unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool IsTextNode(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool IsBlankText(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Recurses in document order, so x, a nested element holding y, and then z give xyz.
void AppendTextContent(const pugi::xml_node& node, std::string& out) {
  if (IsTextNode(node)) {
    out += node.value();
    return;
  }
  for (const pugi::xml_node& child : node.children())
    AppendTextContent(child, out);
}

}  // namespace

pugi::xml_node LoadRequestDocument(pugi::xml_document& document,
                                   const std::string& message) {
  // Text is UTF-8 inside the server as on the wire: no conversion needed.
  const pugi::xml_parse_result parsed = document.load_buffer(
      message.data(), message.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed)
    throw std::runtime_error(std::string("Request is not XML: ") +
                             parsed.description() + " at offset " +
                             std::to_string(parsed.offset));
  const pugi::xml_node root = document.document_element();
  if (!root) throw std::runtime_error("Request has no root element");
  return root;
}

std::string RequestType(const pugi::xml_node& root) {
  // The first attribute that matches in any ASCII case wins; without one the type is empty.
  for (const pugi::xml_attribute& attribute : root.attributes())
    if (SameTextIgnoringAsciiCase(attribute.name(), "type"))
      return TrimBlanksAndControls(attribute.value());
  return std::string();
}

std::vector<pugi::xml_node> PositionalChildren(const pugi::xml_node& root) {
  std::vector<pugi::xml_node> children;
  for (const pugi::xml_node& child : root.children()) {
    // The parse options keep a blank text that is the root's only content; counted, it would take
    // position 0.
    if (IsTextNode(child) && IsBlankText(child.value())) continue;
    children.push_back(child);
  }
  return children;
}

std::string ChildValue(const std::vector<pugi::xml_node>& children,
                       int position) {
  // Positions count from 0: with three children, 0 to 2 are valid and 3 throws. A child without
  // text gives an empty string instead.
  if (position < 0 || position >= static_cast<int>(children.size()))
    throw std::runtime_error("Request has no element at position " +
                             std::to_string(position));
  std::string value;
  AppendTextContent(children[position], value);
  return value;
}
