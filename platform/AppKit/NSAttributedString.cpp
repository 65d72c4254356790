/*
 * Keeps styled text as UTF-16 units plus a list of attribute runs, converting from UTF-8 on the
 * way in and back on the way out. The runs are in order, without gaps, non-empty, and no two
 * neighbours have equal attributes. Each setter passes a small lambda to Edit_, which splits runs
 * at the range's borders, changes the inner parts and calls Merge to restore that form. Appending
 * ends in Merge too.
 */
#include "platform/AppKit/NSAttributedString.h"

#include <string.h>

#include <algorithm>

#include "platform/CoreFoundation/Unicode.h"

namespace {

std::u16string Utf16(const std::string& utf8)
{
    std::u32string chars;
    size_t bad = 0;
    // One malformed sequence rejects the whole input; no decoded prefix is kept.
    if (!qs_platform::cf::DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), &chars,
                                     &bad)) {
        return std::u16string();
    }
    std::u16string out;
    for (char32_t c : chars) {
        if (c >= 0x10000) {
            // Characters beyond U+FFFF become a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction: the upper bits 0x3D give 0xD83D, the lower ten 0x200 give 0xDE00.
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

} // namespace

NSAttributedString::NSAttributedString(const std::string& utf8) : NSAttributedString(utf8, NSTextAttributes())
{
}

NSAttributedString::NSAttributedString(const std::string& utf8, const NSTextAttributes& attributes)
{
    append(Utf16(utf8), attributes);
}

std::string NSAttributedString::string() const
{
    std::string out;
    for (size_t i = 0; i < m_text.size(); ++i) {
        char32_t c = m_text[i];
        // Rejoins a high and low surrogate, with ++i consuming the second unit. A surrogate
        // without its partner, as a cut through a pair leaves, becomes U+FFFD, since UTF-8 can't
        // encode it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m_text.size() && m_text[i + 1] >= 0xDC00 &&
            m_text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (m_text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        qs_platform::cf::AppendUtf8(c, &out);
    }
    return out;
}

NSTextAttributes NSAttributedString::attributesAtIndex(size_t index) const
{
    for (const NSAttributedRun& run : m_runs) {
        if (index >= run.range.location && index < run.range.location + run.range.length) {
            return run.attributes;
        }
    }
    // Reached for an index at or past the end, and for an empty text.
    return NSTextAttributes();
}

template <typename Edit> void NSAttributedString::Edit_(NSRange range, Edit edit)
{
    const size_t begin = std::min(range.location, m_text.size());
    // The length is limited to what remains before it is added, so a huge one can't overflow: {4,
    // SIZE_MAX} on ten units gives 4 to 10.
    const size_t end = std::min(m_text.size(), begin + std::min(range.length, m_text.size() - begin));
    if (begin == end) {
        return;
    }
    std::vector<NSAttributedRun> out;
    for (const NSAttributedRun& run : m_runs) {
        const size_t a = run.range.location;
        const size_t b = a + run.range.length;
        // The parts before, inside and after the edited range.
        const size_t cuts[] = {a, std::clamp(begin, a, b), std::clamp(end, a, b), b};
        for (int i = 0; i < 3; ++i) {
            // Clamping leaves empty parts where the run and the range don't meet, and these are
            // dropped. A run 0 to 10 edited at 3 to 5 has cuts 0, 3, 5, 10 and yields three parts;
            // a run 0 to 3 edited at 5 to 8 has cuts 0, 3, 3, 3 and stays whole.
            if (cuts[i + 1] > cuts[i]) {
                NSAttributedRun part{{cuts[i], cuts[i + 1] - cuts[i]}, run.attributes};
                if (i == 1) {
                    edit(part.attributes);
                }
                out.push_back(part);
            }
        }
    }
    m_runs.swap(out);
    Merge();
}

void NSAttributedString::Merge()
{
    std::vector<NSAttributedRun> out;
    for (const NSAttributedRun& run : m_runs) {
        if (!out.empty() && out.back().attributes == run.attributes) {
            // Extending the length alone is enough because the runs adjoin and are in order.
            out.back().range.length += run.range.length;
        } else {
            out.push_back(run);
        }
    }
    m_runs.swap(out);
}

void NSAttributedString::setForegroundColor(NSRange range, const NSColor& color)
{
    Edit_(range, [&](NSTextAttributes& a) { a.foregroundColor = color; });
}

void NSAttributedString::setFont(NSRange range, const NSFont& font)
{
    Edit_(range, [&](NSTextAttributes& a) { a.font = font; });
}

void NSAttributedString::setUnderlineStyle(NSRange range, NSUnderlineStyle style)
{
    Edit_(range, [&](NSTextAttributes& a) { a.underlineStyle = style; });
}

void NSAttributedString::setLink(NSRange range, const std::string& url)
{
    // An empty url takes the link off the range, as empty means no link.
    Edit_(range, [&](NSTextAttributes& a) { a.link = url; });
}

void NSAttributedString::wipe()
{
    if (!m_text.empty()) {
        // Must come before clear(), which sets the size to zero. explicit_bzero is used because
        // the compiler may drop a plain memset of memory that isn't read again.
        explicit_bzero(&m_text[0], m_text.size() * sizeof(char16_t));
    }
    m_text.clear();
    m_runs.clear();
}

void NSAttributedString::append(const std::u16string& text, const NSTextAttributes& attributes)
{
    if (text.empty()) {
        return;
    }
    // The run is added before the text grows, while m_text.size() is still the new part's start.
    m_runs.push_back({{m_text.size(), text.size()}, attributes});
    m_text += text;
    Merge();
}
