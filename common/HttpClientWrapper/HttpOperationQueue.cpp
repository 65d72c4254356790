#include "common/HttpClientWrapper/HttpOperationQueue.h"

#include <algorithm>

namespace VELMAR_COMMON {

void CHttpOperationQueue::AddAndWait(const std::shared_ptr<CHttpRequestOperation>& operation)
{
    if (!operation)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_operations.push_back(operation);
    }
    operation->Run();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operations.erase(std::remove(m_operations.begin(), m_operations.end(), operation), m_operations.end());
}

void CHttpOperationQueue::CancelAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& operation : m_operations)
        operation->Cancel();
}

size_t CHttpOperationQueue::OperationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations.size();
}

std::vector<std::string> CHttpOperationQueue::Descriptions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& operation : m_operations)
        out.push_back(operation->Spec().method + " " + operation->Spec().url);
    return out;
}

} // namespace VELMAR_COMMON
