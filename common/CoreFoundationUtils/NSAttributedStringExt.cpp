#include "common/CoreFoundationUtils/NSAttributedStringExt.h"

#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("Common.NSAttributedStringExt");

// The text as the platform's Unicode string data: UTF-16 with a byte-order mark.
std::string Utf16Data(const NSAttributedString& plain)
{
    std::string data = "\xFF\xFE";
    for (char16_t unit : plain.characters()) {
        data.push_back(char(unit & 0xFF));
        data.push_back(char(unit >> 8));
    }
    return data;
}

} // namespace

NSAttributedString NSAttributedStringExt::hyperlinkFromString(const std::string& text, const std::string& url)
{
    NSAttributedString link(text);
    const NSRange all{0, link.length()};
    link.setLink(all, url);
    link.setFont(all, NSFont::boldSystemFontOfSize(NSFont::systemFontSize()));
    link.setForegroundColor(all, NSColor::blueColor());
    link.setUnderlineStyle(all, NSUnderlineStyleSingle);
    return link;
}

bool NSAttributedStringExt::isHTMLString(const std::string& text)
{
    return text.find('<') != std::string::npos;
}

NSAttributedString NSAttributedStringExt::attributedString(const std::string& text, const NSColor& color)
{
    NSAttributedString plain(text);
    if (isHTMLString(text)) {
        std::optional<NSAttributedString> html = NSAttributedString::FromHTML(Utf16Data(plain));
        if (!html) {
            QS_LOG_WARN(s_log, L"attributedString: HTML text not parsed - "
                                   << VELMAR_COMMON::Logging::LogExcerpt(text));
            return NSAttributedString();
        }
        html->setForegroundColor({0, html->length()}, color);
        return *html;
    }
    const std::u16string& units = plain.characters();
    const NSRange all{0, plain.length()};
    if (units.size() >= 3 && units.front() == u'\n' && units.back() == u'\r') {
        plain.setForegroundColor(all, NSColor::blackColor());
        plain.setFont(all, NSFont::boldSystemFontOfSize(NSFont::systemFontSize()));
        plain.setUnderlineStyle(all, NSUnderlineStyleSingle);
    } else {
        plain.setFont(all, NSFont::systemFontOfSize(NSFont::systemFontSize()));
        plain.setForegroundColor(all, color);
    }
    return plain;
}
