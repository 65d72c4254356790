// A recording poster of user-interface messages: keeps every post in order
// (name, object, a copy of the dictionary) and lets a test deliver the
// queued ones to a handler of the broker's form.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace qs_test {

class FakeUIMessagePoster : public IUIMessagePoster {
public:
    struct Posted {
        std::string name;
        std::string object;
        CFDictionaryRef message = nullptr; // owned
    };

    explicit FakeUIMessagePoster(std::string object = std::string()) : m_object(std::move(object)) {}
    ~FakeUIMessagePoster() override
    {
        for (Posted& post : m_posts)
            CFQRelease(post.message);
    }

    bool Post(const std::string& name, const C_Message* message) override
    {
        if (message == nullptr || message->m_messageDict == nullptr || name.empty())
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.push_back(
            {name, m_object, CFDictionaryCreateCopy(kCFAllocatorDefault, message->m_messageDict)});
        return true;
    }

    size_t Queued() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts.size();
    }

    // Hands the oldest post to handler and forgets it; false when none is queued.
    bool
    DeliverNext(const std::function<void(const std::string&, const std::string&, CFDictionaryRef)>& handler)
    {
        Posted post;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_posts.empty())
                return false;
            post = m_posts.front();
            m_posts.pop_front();
        }
        handler(post.name, post.object, post.message);
        CFQRelease(post.message);
        return true;
    }

private:
    const std::string m_object;
    mutable std::mutex m_mutex;
    std::deque<Posted> m_posts;
};

} // namespace qs_test
