// Reads the children of a reply document's root: the well-formed XML check,
// the size cap and the namespace and shape rules shared by every reply type
// (expat, no document type declaration, no entities, no network). The
// element table of each reply type is checked by the caller.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

struct WebAuthReplyElement {
    std::string name; // local name
    std::string text; // character data, entities resolved
    // The element's attributes without a namespace.
    std::map<std::string, std::string> attributes;
};

// True with out filled, in document order, when text is one well-formed
// document of at most maxBytes (white space before it allowed) whose root's
// children all belong to nameSpace, are named in known and have no child
// elements themselves, and whose root holds no text but white space.
// Otherwise false with fault telling what was wrong and where.
bool ReadWebAuthReply(const std::string& text, std::size_t maxBytes, const std::string& nameSpace,
                      const std::set<std::string>& known, std::vector<WebAuthReplyElement>& out,
                      std::string& fault);
