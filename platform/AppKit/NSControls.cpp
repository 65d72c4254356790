/*
 * Measures text and gives the controls their click, sizing and description behaviour.
 * QSMeasureText uses an installed measurer or else the built-in metric, and a text field sizes
 * itself through it. Clicks pass through the enabled check to the stored action, while links in a
 * text view go to its link handler. The describeState overrides append lines to a shared list,
 * mostly after those of NSControl, and tab view items pass the description on to their views. The
 * measurer is the only state shared between objects, and it has its own mutex.
 */
#include "platform/AppKit/NSControls.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFInternal.h"

namespace {

std::mutex& MeasurerMutex()
{
    static auto* m = new std::mutex();
    return *m;
}

QSTextMeasurer& Measurer()
{
    static auto* measurer = new QSTextMeasurer();
    return *measurer;
}

// The metric of the header: widths per UTF-16 unit, greedy line breaks.
NSSize DefaultMeasure(const NSAttributedString& text, NSSize bounds)
{
    const std::u16string& chars = text.characters();
    std::vector<double> widths(chars.size(), 0.6 * NSFont::systemFontSize());
    // Empty text still takes one line of the system font, 13 + 4 = 17 high. Other text starts from
    // 0, so that a font smaller than 13 can give a lower line.
    double largest = chars.empty() ? NSFont::systemFontSize() : 0;
    for (const NSAttributedRun& run : text.runs()) {
        const double size = run.attributes.font ? run.attributes.font->pointSize : NSFont::systemFontSize();
        largest = std::max(largest, size);
        for (size_t i = run.range.location; i < run.range.location + run.range.length && i < chars.size();
             ++i) {
            widths[i] = 0.6 * size;
        }
    }
    const double lineHeight = largest + 4;
    // A width of zero or less means no limit, so only line feeds break lines.
    const double limit = bounds.width > 0 ? bounds.width : INFINITY;
    double widest = 0;
    int lines = 1;
    double line = 0;        // width of the current line
    double beforeBlank = 0; // of the line up to its last blank
    double afterBlank = 0;  // and up to the word after it
    for (size_t i = 0; i < chars.size(); ++i) {
        // The feed has no width and opens a new line even at the very end: "a\n" counts two lines.
        if (chars[i] == u'\n') {
            widest = std::max(widest, line);
            ++lines;
            line = beforeBlank = afterBlank = 0;
            continue;
        }
        // A blank never causes a break itself, so it may run past the limit. It records both
        // possible cuts: the width before it and the start of the next word.
        if (chars[i] == u' ') {
            beforeBlank = line;
            line += widths[i];
            afterBlank = line;
            continue;
        }
        // The test for line > 0 lets a unit wider than the limit stand on an empty line instead of
        // opening another one.
        if (line + widths[i] > limit && line > 0) {
            if (afterBlank > 0) {
                // The word moves to the next line; the blank before it ends this one.
                widest = std::max(widest, beforeBlank);
                // What remains is the part of the word already placed. With font size 10 (6 per
                // unit) and limit 30, "ab cde" overflows at "e": the line is 30, the first line
                // ends at 12, and 30 - 18 = 12 carries over for "cd". Adding "e" makes 18, so the
                // result is 18 wide and 2 * 14 = 28 high.
                line -= afterBlank;
            } else {
                // With no blank on this line, the word itself is split before the current unit.
                widest = std::max(widest, line);
                line = 0;
            }
            ++lines;
            // Both marks were measured from the start of the old line and would give a wrong cut
            // on the new one.
            beforeBlank = afterBlank = 0;
        }
        line += widths[i];
    }
    // The last line has no break after it to record its width.
    widest = std::max(widest, line);
    double height = lines * lineHeight;
    if (bounds.height > 0) {
        height = std::min(height, bounds.height);
    }
    return NSSize{std::ceil(widest), height};
}

} // namespace

void QSSetTextMeasurer(QSTextMeasurer measurer)
{
    std::lock_guard<std::mutex> lock(MeasurerMutex());
    Measurer() = std::move(measurer);
}

NSSize QSMeasureText(const NSAttributedString& text, NSSize bounds)
{
    QSTextMeasurer measurer;
    {
        std::lock_guard<std::mutex> lock(MeasurerMutex());
        // Copied so that the measurer runs without the lock; it may then call QSSetTextMeasurer or
        // QSMeasureText itself without a deadlock.
        measurer = Measurer();
    }
    return measurer ? measurer(text, bounds) : DefaultMeasure(text, bounds);
}

std::shared_ptr<NSImage> NSImage::imageNamed(const std::string& name)
{
    return imageForResource(nullptr, name);
}

std::shared_ptr<NSImage> NSImage::imageForResource(CFBundleRef bundle, const std::string& name)
{
    using qs_platform::cf::Owned;
    Owned<CFStringRef> resource(qs_platform::cf::MakeStringFromUtf8(name));
    if (!resource) {
        return nullptr;
    }
    Owned<CFURLRef> url(CFBundleCopyResourceURL(bundle != nullptr ? bundle : CFBundleGetMainBundle(),
                                                resource.get(), nullptr, nullptr));
    if (!url) {
        return nullptr;
    }
    Owned<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    if (!path) {
        return nullptr;
    }
    auto image = std::make_shared<NSImage>(qs_platform::cf::StringUtf8(path.get()));
    // Only images found as resources get a name here; those made from a file path keep it empty.
    image->setName(name);
    return image;
}

std::shared_ptr<NSImage> NSImage::initByReferencingFile(const std::string& path)
{
    return std::make_shared<NSImage>(path);
}

bool NSImage::isValid() const
{
    // Asks the file system on each call, so the answer changes when the file appears or goes away.
    return !m_path.empty() && ::access(m_path.c_str(), R_OK) == 0;
}

void NSImage::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + "NSImage " + m_path);
}

bool NSControl::performClick()
{
    if (!m_enabled || !m_action) {
        return false;
    }
    const auto action = m_action; // the action may replace itself
    action(*this);
    return true;
}

void NSControl::describeState(std::vector<std::string>& lines) const
{
    if (!m_enabled) {
        lines.push_back("disabled");
    }
}

void NSTextField::setStringValue(const std::string& text)
{
    // Builds a value without attributes, so styling from an earlier attributed value is lost.
    m_value = NSAttributedString(text);
}

void NSTextField::sizeToFit()
{
    // The field's font is put into a copy, for measuring only; the stored value keeps its
    // attributes.
    NSAttributedString text = m_value;
    if (text.length() > 0 && !text.attributesAtIndex(0).font) {
        text.setFont(NSRange{0, text.length()}, m_font);
    }
    // Zero bounds mean neither a wrap width nor a height cap. By the built-in metric "Hi" at size
    // 13 is 2 * 7.8 = 15.6, rounded up to 16, and 17 high.
    const NSSize size = QSMeasureText(text, NSSize{0, 0});
    setFrameSize(size);
}

void NSTextField::describeState(std::vector<std::string>& lines) const
{
    NSControl::describeState(lines);
    lines.push_back("text \"" + m_value.string() + "\" alignment " + std::to_string(m_alignment) +
                    (m_editable ? " editable" : "") + (m_selectable ? " selectable" : "") +
                    (m_bordered ? " bordered" : "") + (m_drawsBackground ? " background" : ""));
}

void NSSecureTextField::describeState(std::vector<std::string>& lines) const
{
    // Calls NSControl's version and skips NSTextField's, which would write out the text. The
    // length counts UTF-16 units.
    NSControl::describeState(lines);
    lines.push_back("secure text of " + std::to_string(attributedStringValue().length()) + " characters" +
                    (isEditable() ? " editable" : ""));
}

bool NSTextView::clickedOnCharacterAtIndex(size_t index)
{
    if (index >= m_text.length()) {
        return false;
    }
    // A copy of its own, so the url stays valid if the handler replaces this view's text.
    const std::string url = m_text.attributesAtIndex(index).link;
    return !url.empty() && m_linkHandler && m_linkHandler(url);
}

void NSTextView::describeState(std::vector<std::string>& lines) const
{
    lines.push_back("text \"" + m_text.string() + "\"" + (m_editable ? " editable" : "") +
                    (m_selectable ? " selectable" : ""));
    for (const NSAttributedRun& run : m_text.runs()) {
        if (!run.attributes.link.empty()) {
            lines.push_back("link " + std::to_string(run.range.location) + "+" +
                            std::to_string(run.range.length) + " " + run.attributes.link);
        }
    }
}

bool NSButton::performClick()
{
    // Checked before the toggle, so a click on a disabled switch leaves its state alone.
    if (!isEnabled()) {
        return false;
    }
    if (m_type == NSButtonTypeSwitch) {
        m_state = m_state == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn;
    }
    // The result is ignored: an enabled button without an action still reports a click, where a
    // plain NSControl returns false.
    NSControl::performClick();
    return true;
}

void NSButton::describeState(std::vector<std::string>& lines) const
{
    NSControl::describeState(lines);
    lines.push_back("title \"" + m_title + "\" state " + std::to_string(m_state));
}

void NSImageView::drawRect(NSRect)
{
    // Validity is tested at each drawing, so a file created later shows up at the next one, and a
    // vanished file clears the recorded path.
    m_drawn = m_image && m_image->isValid() ? m_image->path() : std::string();
}

void NSImageView::describeState(std::vector<std::string>& lines) const
{
    NSControl::describeState(lines);
    lines.push_back("image " + (m_image ? m_image->path() : std::string("none")));
}

void NSProgressIndicator::startAnimation(NSObject*)
{
    m_animating = true;
}

void NSProgressIndicator::stopAnimation(NSObject*)
{
    m_animating = false;
}

void NSProgressIndicator::sizeToFit()
{
    // Only the spinning style has a natural size; a bar keeps the frame its owner gave it.
    if (m_style != NSProgressIndicatorStyleSpinning) {
        return;
    }
    const CGFloat side = m_controlSize == NSControlSizeSmall  ? 16
                         : m_controlSize == NSControlSizeMini ? 10
                                                              : 32;
    setFrameSize(NSSize{side, side});
}

void NSProgressIndicator::describeState(std::vector<std::string>& lines) const
{
    lines.push_back(std::string(m_style == NSProgressIndicatorStyleSpinning ? "spinning" : "bar") + " size " +
                    std::to_string(m_controlSize) + (m_bezeled ? " bezeled" : "") +
                    (m_animating ? " animating" : ""));
}

void NSTabViewItem::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + "NSTabViewItem \"" + m_label + "\"");
    if (m_view) {
        m_view->describe(lines, depth + 1);
    }
}

void NSTabView::addTabViewItem(const std::shared_ptr<NSTabViewItem>& item)
{
    // Dropping null here lets describeState use the items without a check.
    if (item) {
        m_items.push_back(item);
    }
}

void NSTabView::describeState(std::vector<std::string>& lines) const
{
    lines.push_back("tabs " + std::to_string(m_items.size()));
    for (const auto& item : m_items) {
        // Lists labels only; the content of a tab is described by NSTabViewItem::describe, one
        // level deeper than the item.
        lines.push_back("tab \"" + item->label() + "\"");
    }
}
