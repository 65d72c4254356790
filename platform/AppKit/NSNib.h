// Binding a nib's objects to its owner by name. An owner (a view or window
// controller that also derives from QSNibOwner) declares its outlets and
// actions by name; a nib builder (QSRegisterNib) makes the views and binds
// them through a QSNibBinding. An outlet or action the owner does not
// declare, an object of the wrong class for an outlet, or an owner that does
// not adopt a delegate protocol the nib names fails the load, with a
// diagnostic line that names it. When the owner goes, the controls it was
// bound to lose their actions and delegates, so nothing calls a dead owner.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/AppKit/NSControls.h"

class QSNibOwner {
public:
    using Action = std::function<void(NSObject* sender)>;
    QSNibOwner() = default;
    QSNibOwner(const QSNibOwner&) = delete;
    QSNibOwner& operator=(const QSNibOwner&) = delete;
    virtual ~QSNibOwner();

    // Stores object in the outlet; false for an unknown name or an object of
    // another class than the outlet's.
    bool SetOutlet(const std::string& name, const std::shared_ptr<NSObject>& object);
    // The action of selector ("okButtonAction:"); null when not declared.
    Action ActionNamed(const std::string& selector) const;
    // Runs undo when the owner goes.
    void OnOwnerGone(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    // The declared names, in order.
    std::vector<std::string> OutletNames() const;

protected:
    // Declares the outlet name; the nib fills member.
    template <typename T> void DeclareOutlet(const std::string& name, std::shared_ptr<T>& member)
    {
        m_outlets[name] = [&member](const std::shared_ptr<NSObject>& object) {
            auto typed = std::dynamic_pointer_cast<T>(object);
            if (object && !typed) {
                return false;
            }
            member = std::move(typed);
            return true;
        };
    }
    void DeclareAction(const std::string& selector, Action action)
    {
        m_actions[selector] = std::move(action);
    }

private:
    std::map<std::string, std::function<bool(const std::shared_ptr<NSObject>&)>> m_outlets;
    std::map<std::string, Action> m_actions;
    std::vector<std::function<void()>> m_undo;
};

class QSNibBinding {
public:
    // nib names the nib in diagnostic lines; an owner that is no QSNibOwner
    // fails every binding.
    QSNibBinding(const std::string& nib, NSObject& owner);

    QSNibBinding& outlet(const std::string& name, const std::shared_ptr<NSObject>& object);
    // The control's action runs the owner's action of selector.
    QSNibBinding& action(const std::shared_ptr<NSControl>& control, const std::string& selector);
    // Makes the owner the view's delegate of protocol Delegate through setter
    // (table data source and delegate, text field delegate, web policy
    // delegate).
    template <typename Delegate, typename View, typename Holder>
    QSNibBinding& delegate(const std::shared_ptr<View>& view, void (Holder::*setter)(Delegate*),
                           const std::string& what)
    {
        static_assert(std::is_base_of<Holder, View>::value, "setter of another class");
        auto* adopted = dynamic_cast<Delegate*>(&m_owner);
        if (!view || adopted == nullptr || m_face == nullptr) {
            return Fail("owner adopts no " + what);
        }
        (view.get()->*setter)(adopted);
        std::weak_ptr<View> weak = view;
        m_face->OnOwnerGone([weak, setter] {
            if (const auto v = weak.lock()) {
                (v.get()->*setter)(nullptr);
            }
        });
        return *this;
    }
    // True when every binding held.
    bool ok() const { return m_ok; }

private:
    QSNibBinding& Fail(const std::string& what);

    std::string m_nib;
    NSObject& m_owner;
    QSNibOwner* m_face;
    bool m_ok = true;
};
