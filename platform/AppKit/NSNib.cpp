#include "platform/AppKit/NSNib.h"

#include "platform/CoreFoundation/CFInternal.h"

QSNibOwner::~QSNibOwner()
{
    for (const auto& undo : m_undo) {
        undo();
    }
}

bool QSNibOwner::SetOutlet(const std::string& name, const std::shared_ptr<NSObject>& object)
{
    const auto it = m_outlets.find(name);
    return it != m_outlets.end() && it->second(object);
}

QSNibOwner::Action QSNibOwner::ActionNamed(const std::string& selector) const
{
    const auto it = m_actions.find(selector);
    return it == m_actions.end() ? nullptr : it->second;
}

std::vector<std::string> QSNibOwner::OutletNames() const
{
    std::vector<std::string> names;
    for (const auto& outlet : m_outlets) {
        names.push_back(outlet.first);
    }
    return names;
}

QSNibBinding::QSNibBinding(const std::string& nib, NSObject& owner)
    : m_nib(nib), m_owner(owner), m_face(dynamic_cast<QSNibOwner*>(&owner))
{
}

QSNibBinding& QSNibBinding::Fail(const std::string& what)
{
    qs_platform::cf::Diagnose("nib " + m_nib + ": " + what + " in " + m_owner.className());
    m_ok = false;
    return *this;
}

QSNibBinding& QSNibBinding::outlet(const std::string& name, const std::shared_ptr<NSObject>& object)
{
    if (m_face == nullptr || !m_face->SetOutlet(name, object)) {
        return Fail("no outlet " + name + " for " + (object ? object->className() : std::string("nothing")));
    }
    return *this;
}

QSNibBinding& QSNibBinding::action(const std::shared_ptr<NSControl>& control, const std::string& selector)
{
    QSNibOwner::Action action = m_face != nullptr ? m_face->ActionNamed(selector) : nullptr;
    if (!control || !action) {
        return Fail("no action " + selector);
    }
    control->setAction([action](NSControl& sender) { action(&sender); });
    std::weak_ptr<NSView> weak = control;
    m_face->OnOwnerGone([weak] {
        if (const auto view = weak.lock()) {
            static_cast<NSControl&>(*view).setAction(nullptr);
        }
    });
    return *this;
}
