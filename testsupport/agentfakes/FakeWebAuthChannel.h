// An authentication channel whose web-authentication client is a scripted
// fake: each post takes the next answer (a reply, no reply, an HTTP error or
// another failure; the last one repeats) and keeps the request, with the
// password it carried when it was posted. The settings fetch answers the
// scripted settings.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SentrelPluginManager/client/http/AgentHttpErrorException.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"
#include "SentrelPluginManager/client/http/InvalidReplyException.h"
#include "common/HttpClientWrapper/AgentException.h"

namespace qs_test {

// A test scripts the channel's client, hands the channel to the code under test and then reads
// back what was posted. The channel owns the client and gives out a pointer to that member, so the
// pointer is valid only while the channel lives. Script, SubmitWebAuth and Posts share the answer
// queue and the post log under one mutex, so posts may come from another thread. The public
// members timeoutSeconds, withClient and settings have no lock and need to be set before such a
// thread starts.
class FakeWebAuthClient : public IWebAuthServicesClient {
public:
    struct Answer {
        enum Kind { Reply, NoReply, HttpError, Failure, InvalidReply } kind = Reply;
        CAuthStatusSPtr reply;
        std::string text;
        int httpStatus = 404;
    };
    struct Post {
        CAuthRequestSPtr request;
        // Copied at the time of the post because request is shared with the caller, which may
        // change or wipe its password afterwards.
        std::string passwordAtPost;
        bool flag = false;
    };

    static Answer ReplyWith(AuthStatusCheck status, const std::string& message = "",
                            const std::string& sohr = "", const std::string& opaque = "")
    {
        Answer a;
        a.reply = std::make_shared<CAuthStatus>();
        a.reply->SetStatus(status);
        a.reply->SetStatusMessage(message);
        a.reply->SetSohr(sohr);
        a.reply->SetOpaqueAuthState(opaque);
        return a;
    }
    // Also used for NoReply; httpStatus counts only for HttpError. With kind Reply the reply stays
    // null, so the post returns nullptr.
    static Answer Fails(Answer::Kind kind, const std::string& text = "", int httpStatus = 404)
    {
        Answer a;
        a.kind = kind;
        a.text = text;
        a.httpStatus = httpStatus;
        return a;
    }

    // Replaces whatever answers are left but keeps the posts recorded so far.
    void Script(std::vector<Answer> answers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.assign(answers.begin(), answers.end());
    }
    std::vector<Post> Posts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }

    CPostureNotifyResponseSPtr SendPosture(CPostureNotifyRequestSPtr) override { return nullptr; }
    CPostureReevalResponseSPtr SendPostureReeval(CPostureReevalRequestSPtr) override { return nullptr; }
    void SetConnectionRequestTimeout(int seconds) override { timeoutSeconds = seconds; }
    CAuthStatusSPtr SubmitWebAuth(CAuthRequestSPtr request, bool flag) override
    {
        // The default answer is a Reply without a status, so a client that was never scripted
        // returns nullptr.
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the answer is chosen, so posts that end in an exception show up in
            // Posts too.
            m_posts.push_back({request, request ? request->GetPassword() : std::string(), flag});
            if (!m_answers.empty()) {
                answer = m_answers.front();
                // The last answer is never popped: scripted with A and B, three posts get A, B and
                // B.
                if (m_answers.size() > 1)
                    m_answers.pop_front();
            }
        }
        switch (answer.kind) {
        case Answer::NoReply:
            return nullptr;
        case Answer::HttpError:
            throw AgentHttpErrorException(answer.text, answer.httpStatus);
        case Answer::Failure:
            throw VELMAR_COMMON::AgentException(answer.text);
        case Answer::InvalidReply:
            throw AgentInvalidReplyException(answer.text);
        default:
            if (!answer.reply)
                return nullptr;
            // Returns a copy, since the same answer may be given again and a caller's change to
            // its status must not reach the next reply.
            return std::make_shared<CAuthStatus>(*answer.reply);
        }
    }

    int timeoutSeconds = 0;

private:
    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::vector<Post> m_posts;
};

class FakeWebAuthChannel : public CAuthChannelComponent {
public:
    explicit FakeWebAuthChannel(const CClientNetworkInterface& nwIf)
        : CAuthChannelComponent(VELMAR_COMMON::IpAddress(), nwIf)
    {
    }

    CAgentAppHttpClient* GetAgentAppClient() override { return nullptr; }
    IControllerClient* GetControllerConn() override { return nullptr; }
    IWebAuthServicesClient* GetWebAuthServicesClient() override { return withClient ? &client : nullptr; }
    // Both Init overloads ignore their arguments; this one returns the settings member as the test
    // left it.
    CAgentSettingsSPtr Init(URL, tagInterfaceType, bool) override { return settings; }
    void Init(URL, CAgentSettingsSPtr) override {}
    bool IsAuthServerReachable(std::string) override { return true; }
    void SetLocalAddr(VELMAR_COMMON::IpAddress address) override { m_LocalAddr = address; }
    void SetInterfaceName(const std::wstring& name) override { m_sInterfaceName = name; }
    void CancelAuthServerReachableRequest() override {}
    bool GetIsServerCertError() override { return false; }
    void ClearServerCertError() override {}

    FakeWebAuthClient client;
    bool withClient = true;
    CAgentSettingsSPtr settings;
};

} // namespace qs_test
