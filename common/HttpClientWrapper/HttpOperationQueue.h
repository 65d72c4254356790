// The request operations of one owner: each runs on the thread that adds it,
// which blocks until it has finished, and CancelAll from any other thread
// aborts every operation in the queue at that moment (they finish with error
// -999). Operations added after a CancelAll run normally.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/HttpClientWrapper/HttpRequestOperation.h"

namespace VELMAR_COMMON {

class CHttpOperationQueue {
public:
    CHttpOperationQueue() = default;
    CHttpOperationQueue(const CHttpOperationQueue&) = delete;
    CHttpOperationQueue& operator=(const CHttpOperationQueue&) = delete;

    // Adds the operation, runs it and returns when it has finished.
    void AddAndWait(const std::shared_ptr<CHttpRequestOperation>& operation);
    void CancelAll();
    size_t OperationCount() const;
    // "<method> <url>" of every operation in the queue.
    std::vector<std::string> Descriptions() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CHttpRequestOperation>> m_operations;
};

} // namespace VELMAR_COMMON
