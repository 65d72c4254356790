// Headless stand-in for the platform's styled text (NSAttributedString and
// its mutable form): a UTF-16 text with runs of attributes (foreground
// colour, font, underline, link). Ranges count UTF-16 code units as on the
// platform. Tests read the runs back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NSColor {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static NSColor blackColor() { return {0, 0, 0, 1}; }
    static NSColor blueColor() { return {0, 0, 1, 1}; }
    static NSColor redColor() { return {1, 0, 0, 1}; }
    static NSColor colorWithRGBA(double r, double g, double b, double a) { return {r, g, b, a}; }
    bool operator==(const NSColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const NSColor& o) const { return !(*this == o); }
};

struct NSFont {
    // The system font of the user interface, or the serif font that the HTML
    // import gives text without a font of its own.
    enum class Family { System, Document };
    Family family = Family::System;
    double pointSize = 13;
    bool bold = false;
    bool italic = false;

    static double systemFontSize() { return 13; }
    static NSFont systemFontOfSize(double size) { return {Family::System, size, false, false}; }
    static NSFont boldSystemFontOfSize(double size) { return {Family::System, size, true, false}; }
    static NSFont documentFont() { return {Family::Document, 12, false, false}; }
    bool operator==(const NSFont& o) const
    {
        return family == o.family && pointSize == o.pointSize && bold == o.bold && italic == o.italic;
    }
    bool operator!=(const NSFont& o) const { return !(*this == o); }
};

enum NSUnderlineStyle : int {
    NSUnderlineStyleNone = 0,
    NSUnderlineStyleSingle = 1,
};

struct NSTextAttributes {
    std::optional<NSColor> foregroundColor;
    std::optional<NSFont> font;
    NSUnderlineStyle underlineStyle = NSUnderlineStyleNone;
    std::string link; // absolute address; empty: none
    bool operator==(const NSTextAttributes& o) const
    {
        return foregroundColor == o.foregroundColor && font == o.font && underlineStyle == o.underlineStyle &&
               link == o.link;
    }
    bool operator!=(const NSTextAttributes& o) const { return !(*this == o); }
};

struct NSRange {
    size_t location = 0;
    size_t length = 0;
};

struct NSAttributedRun {
    NSRange range;
    NSTextAttributes attributes;
};

class NSAttributedString {
public:
    NSAttributedString() = default;
    // Plain text without attributes; text that is not UTF-8 gives the empty text.
    explicit NSAttributedString(const std::string& utf8);
    NSAttributedString(const std::string& utf8, const NSTextAttributes& attributes);

    // The styled text of an HTML document in data (any encoding the document
    // or its byte-order mark names; UTF-16 with a mark is what callers pass).
    // Nothing is fetched: images, scripts, styles and the head leave no
    // trace. Null when the data holds no document.
    static std::optional<NSAttributedString> FromHTML(const std::string& data);

    size_t length() const { return m_text.size(); }
    const std::u16string& characters() const { return m_text; }
    std::string string() const; // UTF-8
    // Maximal runs of equal attributes, in order, covering the whole text.
    const std::vector<NSAttributedRun>& runs() const { return m_runs; }
    NSTextAttributes attributesAtIndex(size_t index) const;

    // Edits of a range (clipped to the text).
    void setForegroundColor(NSRange range, const NSColor& color);
    void setFont(NSRange range, const NSFont& font);
    void setUnderlineStyle(NSRange range, NSUnderlineStyle style);
    void setLink(NSRange range, const std::string& url);
    // Appends text with its attributes.
    void append(const std::u16string& text, const NSTextAttributes& attributes);
    // Overwrites the characters with zeros, then empties the text.
    void wipe();

private:
    template <typename Edit> void Edit_(NSRange range, Edit edit);
    void Merge();

    std::u16string m_text;
    std::vector<NSAttributedRun> m_runs;
};

using NSMutableAttributedString = NSAttributedString;
