// The HTML import of the styled-text stand-in: libxml2's HTML parser, then a
// walk that keeps a small set of elements. Nothing is loaded from the network
// or from files.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/AppKit/NSAttributedString.h"

namespace {

// Walk and Element call each other once per nested element, so this bounds the stack that deeply
// nested input can use. What lies deeper is left out; the rest is still imported.
constexpr int kMaxWalkDepth = 256;

// Handed down by value in effect: Element changes a copy, so a style ends with its element and
// siblings don't see it.
struct Style {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string link;
};

// One open list; next is the number the following item of an ordered list gets.
struct ListState {
    bool ordered = false;
    int next = 1;
};

// Changes ASCII letters alone, whatever the locale, and leaves the bytes of UTF-8 sequences as
// they are. Null gives an empty string.
std::string Lower(const xmlChar* s)
{
    std::string out = s == nullptr ? "" : reinterpret_cast<const char*>(s);
    for (char& c : out) {
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// An address the import turns into a link: absolute http, https or mailto,
// without blanks or control characters.
bool AcceptedLink(const std::string& url)
{
    const std::string lower = Lower(reinterpret_cast<const xmlChar*>(url.c_str()));
    const bool scheme =
        lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
    if (!scheme || url.size() > 2048) {
        return false;
    }
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8, pass; as negative
    // chars they would count as <= 0x20 and be refused.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Elements left out together with their whole subtree, so script source or a title doesn't turn up
// as text. An element that is neither listed here nor handled in Element still has its children
// imported.
bool Dropped(const std::string& name)
{
    static const char* const kDropped[] = {"script", "style",  "head",  "title", "template", "noscript",
                                           "iframe", "object", "embed", "img",   "svg",      "math"};
    for (const char* d : kDropped) {
        if (name == d) {
            return true;
        }
    }
    return false;
}

class Walker {
public:
    NSAttributedString result;

    // Handles node and its following siblings in document order; Element comes back here for the
    // children with depth + 1. Nodes other than text and elements, such as comments, are passed
    // over.
    void Walk(xmlNode* node, const Style& style, int depth)
    {
        if (depth > kMaxWalkDepth) {
            return;
        }
        for (xmlNode* n = node; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE) {
                Text(reinterpret_cast<const char*>(n->content), style);
            } else if (n->type == XML_ELEMENT_NODE) {
                Element(n, style, depth);
            }
        }
    }

private:
    void Element(xmlNode* n, const Style& parent, int depth)
    {
        const std::string name = Lower(n->name);
        if (Dropped(name)) {
            return;
        }
        Style style = parent;
        if (name == "b" || name == "strong") {
            style.bold = true;
        } else if (name == "i" || name == "em") {
            style.italic = true;
        } else if (name == "u") {
            style.underline = true;
        } else if (name == "br") {
            // Put directly rather than through LineBreak, so two in a row give an empty line.
            Put(u"\n", style);
            return;
        } else if (name == "a") {
            // xmlGetProp returns a copy that the caller must free, hence the xmlFree deleter.
            // Without an href the text keeps the style of its parent.
            std::unique_ptr<xmlChar, void (*)(void*)> href(xmlGetProp(n, BAD_CAST "href"), xmlFree);
            if (href) {
                std::string url = reinterpret_cast<const char*>(href.get());
                const size_t b = url.find_first_not_of(" \t\r\n");
                // Outer blanks are trimmed first because AcceptedLink refuses an address with a
                // blank in it. One made of blanks alone becomes empty and fails the scheme test.
                url = b == std::string::npos ? "" : url.substr(b, url.find_last_not_of(" \t\r\n") - b + 1);
                if (AcceptedLink(url)) {
                    style.link = url;
                }
            }
        }
        const bool block = name == "p" || name == "div" || name == "li" || name == "ul" || name == "ol";
        if (block) {
            // A block starts on a line of its own and ends with a break, but neighbours share the
            // break: "<p>a</p><p>b</p>" gives "a\nb\n".
            LineBreak(style);
        }
        if (name == "ul" || name == "ol") {
            // Pushed before the children are walked and popped after them, so an inner list counts
            // from 1 and the outer one then goes on where it was.
            m_lists.push_back({name == "ol", 1});
        }
        if (name == "li") {
            std::u16string mark = u"\u2022 ";
            // An item outside a list gets the bullet as well. In an ordered list the items get "1.
            // ", "2. " and so on.
            if (!m_lists.empty() && m_lists.back().ordered) {
                mark.clear();
                for (char c : std::to_string(m_lists.back().next++) + ". ") {
                    mark.push_back(char16_t(c));
                }
            }
            Put(mark, style);
        }
        Walk(n->children, style, depth + 1);
        if (name == "ul" || name == "ol") {
            m_lists.pop_back();
        }
        if (block) {
            LineBreak(style);
        }
    }

    // Whitespace collapses to one blank, and none at the start of a line.
    void Text(const char* utf8, const Style& style)
    {
        if (utf8 == nullptr) {
            return;
        }
        std::string collapsed;
        // Looks at the end of the result, so blanks also collapse across nodes: after "x ", the
        // text "  y" adds just "y". The blank that ends a list mark counts too.
        bool blank = AtLineStart() || EndsWith(u' ');
        for (const char* p = utf8; *p != '\0'; ++p) {
            const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f';
            if (space) {
                if (!blank) {
                    collapsed.push_back(' ');
                }
                blank = true;
            } else {
                collapsed.push_back(*p);
                blank = false;
            }
        }
        // The temporary string turns the UTF-8 bytes into UTF-16 units and lives until Put
        // returns.
        Put(NSAttributedString(collapsed).characters(), style);
    }

    bool AtLineStart() const { return result.length() == 0 || EndsWith(u'\n'); }
    bool EndsWith(char16_t c) const
    {
        return result.length() > 0 && result.characters()[result.length() - 1] == c;
    }

    // Does nothing at the start of a line, so empty blocks and nested block ends add no empty
    // lines.
    void LineBreak(const Style& style)
    {
        if (!AtLineStart()) {
            Put(u"\n", style);
        }
    }

    void Put(const std::u16string& text, const Style& style)
    {
        NSTextAttributes a;
        NSFont font = NSFont::documentFont();
        font.bold = style.bold;
        font.italic = style.italic;
        a.font = font;
        // A link brings its own colour and underline, whether or not the text is inside a u
        // element.
        if (!style.link.empty()) {
            a.link = style.link;
            a.foregroundColor = NSColor::blueColor();
            a.underlineStyle = NSUnderlineStyleSingle;
        }
        if (style.underline) {
            a.underlineStyle = NSUnderlineStyleSingle;
        }
        result.append(text, a);
    }

    // The open lists, innermost last.
    std::vector<ListState> m_lists;
};

} // namespace

std::optional<NSAttributedString> NSAttributedString::FromHTML(const std::string& data)
{
    static std::once_flag init;
    // The parser library is set up once, even when several threads import at the same time.
    std::call_once(init, [] { xmlInitParser(); });
    // The parser takes the length as an int, so a larger size must be refused before the cast
    // below.
    if (data.empty() || data.size() > size_t(INT32_MAX)) {
        return std::nullopt;
    }
    std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> ctxt(htmlNewParserCtxt(),
                                                                      htmlFreeParserCtxt);
    if (!ctxt) {
        return std::nullopt;
    }
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        htmlCtxtReadMemory(ctxt.get(), data.data(), int(data.size()), nullptr, nullptr, options), xmlFreeDoc);
    // The tree belongs to doc, so the walk has to finish before doc goes; the result holds its own
    // text.
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        return std::nullopt;
    }
    Walker walker;
    walker.Walk(root, Style(), 0);
    return walker.result;
}
