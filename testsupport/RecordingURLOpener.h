// A recording URL opener: while it lives, every address the workspace is
// asked to open is kept here, in order, and answered with Result().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AppKit/NSWorkspaceOpenURL.h"

namespace qs_test {

class RecordingURLOpener {
public:
    RecordingURLOpener() : m_face(std::make_shared<Face>()) { QSSetURLOpener(m_face); }
    ~RecordingURLOpener() { QSSetURLOpener(nullptr); }
    RecordingURLOpener(const RecordingURLOpener&) = delete;
    RecordingURLOpener& operator=(const RecordingURLOpener&) = delete;

    std::vector<std::string> Opened() const
    {
        std::lock_guard<std::mutex> lock(m_face->mutex);
        return m_face->opened;
    }
    // What later openings answer (true at first).
    void SetResult(bool result)
    {
        std::lock_guard<std::mutex> lock(m_face->mutex);
        m_face->result = result;
    }

private:
    struct Face : QSURLOpener {
        bool openURL(const std::string& url) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened.push_back(url);
            return result;
        }
        mutable std::mutex mutex;
        std::vector<std::string> opened;
        bool result = true;
    };
    std::shared_ptr<Face> m_face;
};

} // namespace qs_test
