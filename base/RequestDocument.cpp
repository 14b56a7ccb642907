/*
 * Parses the text of a request with pugixml and reads values out of the tree by position.
 * LoadRequestDocument comes first; the root it returns goes to RequestType and PositionalChildren,
 * and ChildValue indexes the vector the latter builds. A document that cannot be used, or a
 * position that does not exist, ends in std::runtime_error.
 */
#include "base/RequestDocument.h"

#include <stdexcept>

#include "base/Text.h"
#include "base/Utf8.h"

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

// Names count as well as values, because both can carry bytes from the request. An element has no
// value and a text node no name; pugixml gives an empty string there, which passes.
bool HoldsServerText(const pugi::xml_node& node) {
  if (!IsServerText(node.name()) || !IsServerText(node.value())) return false;
  for (const pugi::xml_attribute& attribute : node.attributes())
    if (!IsServerText(attribute.name()) || !IsServerText(attribute.value()))
      return false;
  return true;
}

// Every node of the document, in document order, without recursion: a
// request of 16 KiB can nest thousands of elements deep.
bool AllTextIsServerText(const pugi::xml_document& document) {
  // For <R><a/><b/></R> the walk visits R, a and b, then climbs from b past R to the document and
  // stops. An empty document never enters the loop.
  pugi::xml_node node = document.first_child();
  while (node) {
    if (!HoldsServerText(node)) return false;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != document && !node.next_sibling()) node = node.parent();
    if (node == document) break;
    node = node.next_sibling();
  }
  return true;
}

void AppendTextContent(const pugi::xml_node& node, std::string& out) {
  if (IsTextNode(node)) {
    out += node.value();
    return;
  }
  // An element's text is gathered depth first: <c>1<x>2</x>3</c> gives "123".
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
  // This has to follow the parse, since only then have character references become bytes that can
  // be checked.
  if (!AllTextIsServerText(document))
    throw std::runtime_error(
        "Request names a character that is not allowed in its text");
  const pugi::xml_node root = document.document_element();
  if (!root) throw std::runtime_error("Request has no root element");
  return root;
}

std::string RequestType(const pugi::xml_node& root) {
  // XML allows both "Type" and "type" on one element; the first in document order wins.
  for (const pugi::xml_attribute& attribute : root.attributes())
    if (SameTextIgnoringAsciiCase(attribute.name(), "type"))
      return TrimBlanksAndControls(attribute.value());
  return std::string();
}

std::vector<pugi::xml_node> PositionalChildren(const pugi::xml_node& root) {
  std::vector<pugi::xml_node> children;
  for (const pugi::xml_node& child : root.children()) {
    // Layout blanks must not shift positions: in <R> <a/> <b/> </R>, a is 0 and b is 1. A CDATA
    // section of blanks is skipped too, while other loose text takes a position.
    if (IsTextNode(child) && IsBlankText(child.value())) continue;
    children.push_back(child);
  }
  return children;
}

std::string ChildValue(const std::vector<pugi::xml_node>& children,
                       int position) {
  // The cast keeps the comparison signed. With three children, positions 0 to 2 pass.
  if (position < 0 || position >= static_cast<int>(children.size()))
    throw std::runtime_error("Request has no element at position " +
                             std::to_string(position));
  std::string value;
  AppendTextContent(children[position], value);
  return value;
}
