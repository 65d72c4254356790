#include "Tavio/taviovpn-bundle/ViewLocalization.h"

#include "Tavio/Mac/LocalizedText.h"

namespace Tavio {

void localizeView(NSView& view)
{
    if (!view.toolTip().empty())
        view.setToolTip(LocalizedText(view.toolTip()));
    for (const auto& subview : view.subviews()) {
        if (auto* control = dynamic_cast<NSControl*>(subview.get()))
            localizeControl(*control);
        else if (subview)
            localizeView(*subview);
    }
}

void localizeControl(NSControl& control)
{
    if (auto* button = dynamic_cast<NSButton*>(&control)) {
        button->setTitle(LocalizedText(button->title()));
    } else if (auto* field = dynamic_cast<NSTextField*>(&control)) {
        if (!field->isEditable())
            field->setStringValue(LocalizedText(field->stringValue()));
        field->setPlaceholderString(LocalizedText(field->placeholderString()));
    }
}

} // namespace Tavio
