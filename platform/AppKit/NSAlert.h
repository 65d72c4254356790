// Headless stand-in for alerts. A modal run asks the alert responder, which
// tests script; without one the first button answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/AppKit/NSView.h"

typedef long NSModalResponse;
constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

typedef unsigned long NSAlertStyle;
enum : NSAlertStyle {
    NSAlertStyleWarning = 0,
    NSAlertStyleInformational = 1,
    NSAlertStyleCritical = 2,
};

class NSAlert : public NSObject {
public:
    std::string className() const override { return "NSAlert"; }
    const std::string& messageText() const { return m_message; }
    void setMessageText(const std::string& text) { m_message = text; }
    const std::string& informativeText() const { return m_informative; }
    void setInformativeText(const std::string& text) { m_informative = text; }
    NSAlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(NSAlertStyle style) { m_style = style; }
    void addButtonWithTitle(const std::string& title) { m_buttons.push_back(title); }
    const std::vector<std::string>& buttons() const { return m_buttons; }
    // The responder's answer (NSAlertFirstButtonReturn + button index).
    NSModalResponse runModal();
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_message;
    std::string m_informative;
    NSAlertStyle m_style = NSAlertStyleWarning;
    std::vector<std::string> m_buttons;
};

// Answers every modal alert (null: the first button).
using QSAlertResponder = std::function<NSModalResponse(const NSAlert& alert)>;
void QSSetAlertResponder(QSAlertResponder responder);
