// The PMS request document as every handler reads it: the root element's
// "type" attribute names the operation, and the root's children count by
// position, their names never looked at. Toolkit-free and network-free, so
// the parsing can be driven directly (tests, fuzzing). Any thread; the nodes
// belong to the caller's document and live as long as it does.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

// Parses the decoded request into document and returns its root element.
// Throws std::runtime_error when the text is not XML or has no root element.
// Entities are resolved; a value made only of blanks is kept when it is an
// element's only content, so that it reaches the device as sent. A character
// reference to a character the server's text cannot hold (a surrogate such
// as &#xD800;, or one beyond the Basic Multilingual Plane) makes the request
// malformed too, as such bytes on the wire do: the parser would turn it into
// bytes that reach the store and the log as text that is not UTF-8.
pugi::xml_node LoadRequestDocument(pugi::xml_document& document,
                                   const std::string& message);

// The root's "type" attribute, whatever the case of its name, without
// leading and trailing blanks and controls; empty when there is none.
std::string RequestType(const pugi::xml_node& root);

// The root's children as the request counts them: every node the parser
// keeps, but text that is only blanks between elements.
std::vector<pugi::xml_node> PositionalChildren(const pugi::xml_node& root);

// The text content of the child at position (text and CDATA inside it, in
// document order, joined unchanged, not trimmed). Throws std::runtime_error
// when there is no child at that position: the request is malformed.
std::string ChildValue(const std::vector<pugi::xml_node>& children,
                       int position);
