/*
 * Holds the process-wide factory pointer, with a fallback that has no screens, and writes a
 * screen's input as text for the log.
 */
#include "Tavio/common/appmanager/UINavigator.h"

#include <atomic>

#include "Tavio/common/utils/MaskedDescription.h"

namespace Tavio {

namespace {

class NoScreens : public UIFactory {
public:
    UIControllerPtr viewcontrollerOfType(const std::string&) override { return nullptr; }
};

std::atomic<UIFactory*> s_factory{nullptr};

} // namespace

std::string UIInput::description() const
{
    std::string text = "{";
    if (profile)
        text +=
            std::string("\n    ") + kInputAttributeTavioProfile + " = " + profile->name().value_or("") + ";";
    if (attributes) {
        // Values under the password keys are replaced by asterisks before the text can reach a log
        // line. With neither profile nor attributes the result is just the two braces on separate
        // lines.
        const std::string rest =
            MaskedDescription(attributes.get(), {"PasswordParameter", "password"}, "*****");
        text += "\n    " + rest;
    }
    return text + "\n}";
}

UIFactory& UIFactory::sharedFactory()
{
    static NoScreens none;
    // The pointer is loaded once, so the test and the returned reference agree even if another
    // thread installs a factory in between.
    UIFactory* factory = s_factory.load();
    return factory ? *factory : none;
}

void UIFactory::setSharedFactory(UIFactory* factory)
{
    s_factory.store(factory);
}

} // namespace Tavio
