// How posters hand user-interface messages to the notification center. Each
// poster has its own center wrapper, whose component name is the object of
// what it posts.
#pragma once

#include <string>

#include "common/CoreFoundationUtils/Message.h"
#include "common/NetworkUtils/KNNotificationCenter.h"

class IUIMessagePoster {
public:
    virtual ~IUIMessagePoster() = default;
    // Posts the message's dictionary under name and returns at once; false
    // when there is no message to post.
    virtual bool Post(const std::string& name, const C_Message* message) = 0;
};

class CUIMessagePoster : public IUIMessagePoster {
public:
    // componentName: the object of every post; null posts without one.
    explicit CUIMessagePoster(const char* componentName);
    bool Post(const std::string& name, const C_Message* message) override;

private:
    C_KNNotificationCenter m_center;
};
