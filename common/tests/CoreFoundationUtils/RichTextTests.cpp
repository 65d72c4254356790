#include <gtest/gtest.h>

#include <string>

#include "common/CoreFoundationUtils/Message.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/NSAttributedStringExt.h"

namespace {

const NSColor kGreen = NSColor::colorWithRGBA(0, 0.5, 0, 1);

// The one run of a text styled over its whole length.
NSTextAttributes Whole(const NSAttributedString& s)
{
    EXPECT_EQ(s.runs().size(), 1u) << s.string();
    return s.runs().empty() ? NSTextAttributes() : s.runs()[0].attributes;
}

} // namespace

TEST(RichText, PlainTextsAndHeadings)
{
    const NSFont system = NSFont::systemFontOfSize(NSFont::systemFontSize());
    const NSFont bold = NSFont::boldSystemFontOfSize(NSFont::systemFontSize());
    const struct {
        const char* text;
        NSColor color;
        NSFont font;
        NSUnderlineStyle underline;
    } cases[] = {
        {"\nTitle\r", NSColor::blackColor(), bold, NSUnderlineStyleSingle}, // colour ignored
        {"\n\r", kGreen, system, NSUnderlineStyleNone},                     // too short for a heading
        {"\nTitle", kGreen, system, NSUnderlineStyleNone},                  // no carriage return at the end
        {"Title\r", kGreen, system, NSUnderlineStyleNone},                  // no line feed first
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", kGreen, system, NSUnderlineStyleNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NSAttributedString s = NSAttributedStringExt::attributedString(c.text, kGreen);
        EXPECT_EQ(s.string(), c.text);
        const NSTextAttributes a = Whole(s);
        EXPECT_EQ(a.foregroundColor, c.color);
        EXPECT_EQ(a.font, c.font);
        EXPECT_EQ(a.underlineStyle, c.underline);
        EXPECT_TRUE(a.link.empty());
    }
}

TEST(RichText, LinkCarriesAddressBoldBlueUnderline)
{
    const NSAttributedString s =
        NSAttributedStringExt::hyperlinkFromString("Details", "https://nac.example.com/help?a=1&b=2");
    EXPECT_EQ(s.string(), "Details");
    const NSTextAttributes a = Whole(s);
    EXPECT_EQ(a.link, "https://nac.example.com/help?a=1&b=2");
    EXPECT_EQ(a.font, NSFont::boldSystemFontOfSize(NSFont::systemFontSize()));
    EXPECT_EQ(a.foregroundColor, NSColor::blueColor());
    EXPECT_EQ(a.underlineStyle, NSUnderlineStyleSingle);
}

TEST(RichText, HtmlTexts)
{
    EXPECT_TRUE(NSAttributedStringExt::isHTMLString("1 < 2"));
    EXPECT_FALSE(NSAttributedStringExt::isHTMLString("1 > 2"));
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"1 < 2", "1 < 2\n"},                         // what HTML makes of it, not the plain path
        {"<b>Bold</b> and <i>it</i>", "Bold and it"}, // inline: no paragraph
        {"a<script>alert(1)</script>b<img src=\"http://x/y.png\">c<style>p{}</style>", "abc\n"},
        {"<head><title>T</title></head><body><p>one</p><p>two<br>three</p></body>", "one\ntwo\nthree\n"},
        {"<ul><li>x</li><li>y</li></ul><ol><li>z</li></ol>", "\xE2\x80\xA2 x\n\xE2\x80\xA2 y\n1. z\n"},
        {"<font color=red>kept   text</font>", "kept text"},
        {"<", ""},    // no document: empty
        {"<!--", ""}, // an unterminated comment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const NSAttributedString s = NSAttributedStringExt::attributedString(c.html, kGreen);
        EXPECT_EQ(s.string(), c.text);
        for (const NSAttributedRun& run : s.runs()) {
            EXPECT_EQ(run.attributes.foregroundColor, kGreen);
            EXPECT_EQ(run.attributes.font->family, NSFont::Family::Document);
            EXPECT_TRUE(run.attributes.link.empty());
        }
    }
    const NSAttributedString bold = NSAttributedStringExt::attributedString("<b>B</b>x", kGreen);
    EXPECT_TRUE(bold.attributesAtIndex(0).font->bold);
    EXPECT_FALSE(bold.attributesAtIndex(1).font->bold);
}

TEST(RichText, HtmlLinksOnlyForWebAndMailAddresses)
{
    const struct {
        const char* href;
        const char* link;
    } cases[] = {
        {"https://nac.example.com/a", "https://nac.example.com/a"},
        {" mailto:help@example.com ", "mailto:help@example.com"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"/relative/path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        const std::string html = std::string("see <a href=\"") + c.href + "\">here</a>";
        const NSAttributedString s = NSAttributedStringExt::attributedString(html, kGreen);
        EXPECT_EQ(s.string(), "see here\n");
        EXPECT_TRUE(s.attributesAtIndex(0).link.empty());
        const NSTextAttributes here = s.attributesAtIndex(4);
        EXPECT_EQ(here.link, c.link);
        EXPECT_EQ(here.underlineStyle, *c.link ? NSUnderlineStyleSingle : NSUnderlineStyleNone);
    }
}

TEST(RichText, MessageKeepsTheLastValueOfAKey)
{
    C_Message message;
    ASSERT_NE(message.m_messageDict, nullptr);
    message.SetMessage(CFSTR("MessageType"), 5);
    message.SetMessage(CFSTR("MessageType"), int64_t(INT64_MAX));
    message.SetMessage(CFSTR("Text"), CFSTR("first"));
    message.SetMessage(CFSTR("Text"), CFSTR("second"));
    message.SetMessage(CFSTR("Ignored"), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(message.m_messageDict), 2);
    int64_t type = 0;
    EXPECT_TRUE(CFQDictionaryGetNumber(message.m_messageDict, CFSTR("MessageType"), &type));
    EXPECT_EQ(type, INT64_MAX);
    EXPECT_TRUE(CFEqual(static_cast<CFTypeRef>(CFDictionaryGetValue(message.m_messageDict, CFSTR("Text"))),
                        CFSTR("second")));
}

TEST(RichText, MessageWithoutDictionaryDoesNothing)
{
    CFQSetCreateHook([](const char*) { return false; });
    C_Message message;
    CFQSetCreateHook(nullptr);
    EXPECT_EQ(message.m_messageDict, nullptr);
    message.SetMessage(CFSTR("MessageType"), 1);
    message.SetMessage(CFSTR("Text"), CFSTR("t"));
}
