#include "OesisSDKWrapper/OesisBase/OesisSDKBase.h"

COesisSDKBase::~COesisSDKBase()
{
    m_modules.clear();
}
