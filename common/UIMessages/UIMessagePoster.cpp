#include "common/UIMessages/UIMessagePoster.h"

CUIMessagePoster::CUIMessagePoster(const char* componentName)
{
    m_center.SetComponentName(componentName);
}

bool CUIMessagePoster::Post(const std::string& name, const C_Message* message)
{
    if (message == nullptr || message->m_messageDict == nullptr || name.empty())
        return false;
    m_center.SendMessage(name.c_str(), message->m_messageDict);
    return true;
}
