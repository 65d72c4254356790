// Styling of the message texts of the user interface: a coloured text, a bold
// underlined heading line, or a link. HTML texts (any text holding "<") are
// rendered as HTML.
#pragma once

#include <string>

#include "platform/AppKit/NSAttributedString.h"

struct NSAttributedStringExt {
    // The text as a link to url over its whole length: bold system font of
    // the default size, blue, single underline.
    static NSAttributedString hyperlinkFromString(const std::string& text, const std::string& url);
    // True when the text holds "<" anywhere.
    static bool isHTMLString(const std::string& text);
    // An HTML text rendered and coloured over its whole length (empty when it
    // cannot be parsed); a heading (line feed first, carriage return last, at
    // least 3 characters) black, bold and underlined; any other text in the
    // system font and the colour.
    static NSAttributedString attributedString(const std::string& text, const NSColor& color);
};
