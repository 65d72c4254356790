#include "OesisSDKWrapper/OesisBase/OesisInput.h"

#include <exception>

#include "common/Logging/Log.h"

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.OesisOutput");
}

void COesisInput::Clear()
{
    m_interfaceId = -1;
    m_methodId = -1;
    m_arguments.clear();
    m_product.Clear();
}

void COesisOutput::SetResult(const boost::any& value)
{
    try {
        boost::any copy(value);
        m_result.swap(copy);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"SetResult: Failed to set result. Exception - "
                                << VELMAR_COMMON::Logging::Widen(e.what()));
    }
}

void COesisOutput::Clear()
{
    m_errorCode = -1;
    m_methodId = -1;
    m_timing = 0;
    m_timeStamp.clear();
}
