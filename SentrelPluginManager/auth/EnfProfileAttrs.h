// CEnfProfileAttrs: the enforcement profile the policy server returned with a
// web-authentication reply, as the agent understands it. Built once per reply
// by CAuthSession::GetEnfProfileAttrs and kept by the interface state record;
// never changed after it is stored. Getters return copies.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// Whether the logout button is hidden; NOT_GIVEN until the server says.
enum tagHideLogoutButton : int32_t {
    HIDE_LOGOUT_BUTTON_NOT_GIVEN = -1,
    HIDE_LOGOUT_BUTTON_FALSE = 0,
    HIDE_LOGOUT_BUTTON_TRUE = 1,
};

class CEnfProfileAttrs {
public:
    CEnfProfileAttrs() = default;
    virtual ~CEnfProfileAttrs() = default;

    bool IsBounce() const { return m_bBounce; }
    void SetBounce(bool bounce) { m_bBounce = bounce; }
    // Seconds; -1 when not given.
    int GetBounceDelayInSec() const { return static_cast<int>(m_lBounceDelayInSec); }
    void SetBounceDelayInSec(int seconds) { m_lBounceDelayInSec = seconds; }
    // Every message, one line feed between neighbours.
    std::wstring GetMessage() const;
    std::list<std::wstring> GetMessages() const { return m_lstMessages; }
    void SetMessages(const std::list<std::wstring>& messages) { m_lstMessages = messages; }
    // Seconds; -1 when not given.
    int64_t GetTimeoutInSec() const { return m_lTimeoutInSec; }
    void SetTimeoutInSec(int64_t seconds) { m_lTimeoutInSec = seconds; }
    // Hours; -1 when not given or invalid.
    int32_t GetHealthCheckQuietPeriod() const { return m_iHealthCheckQuietPeriod; }
    void SetHealthCheckQuietPeriod(int32_t hours) { m_iHealthCheckQuietPeriod = hours; }
    bool GetHideRetryButton() const { return m_bHideRetryButton; }
    void SetHideRetryButton(bool hide) { m_bHideRetryButton = hide; }
    tagHideLogoutButton GetHideLogoutButton() const { return m_eHideLogoutButton; }
    void SetHideLogoutButton(bool hide)
    {
        m_eHideLogoutButton = hide ? HIDE_LOGOUT_BUTTON_TRUE : HIDE_LOGOUT_BUTTON_FALSE;
    }
    bool GetHideQuitOption() const { return m_bHideQuitOption; }
    void SetHideQuitOption(bool hide) { m_bHideQuitOption = hide; }
    std::list<std::string> GetAgentScripts() const { return m_lstAgentScripts; }
    void SetAgentScripts(const std::list<std::string>& scripts) { m_lstAgentScripts = scripts; }
    std::string GetSDKType() const { return m_sSDKType; }
    void SetSDKType(const std::string& type) { m_sSDKType = type; }
    bool GetIsSDKTypeValid() const { return m_bIsSDKTypeValid; }
    void SetIsSDKTypeValid(bool valid) { m_bIsSDKTypeValid = valid; }
    bool GetShowCustomRemediationUI() const { return m_bShowCustomRemediationUI; }
    void SetShowCustomRemediationUI(bool show) { m_bShowCustomRemediationUI = show; }
    bool GetAutoUpdateAgentLibrary() const { return m_bAutoUpdateAgentLibrary; }
    void SetAutoUpdateAgentLibrary(bool update) { m_bAutoUpdateAgentLibrary = update; }
    bool GetShowPostureResultsInGuestPage() const { return m_bShowPostureResultsInGuestPage; }
    void SetShowPostureResultsInGuestPage(bool show) { m_bShowPostureResultsInGuestPage = show; }
    bool GetEnableEvilTwinDetection() const { return m_bEnableEvilTwinDetection; }
    void SetEnableEvilTwinDetection(bool enable) { m_bEnableEvilTwinDetection = enable; }

    // For logs.
    std::wstring ToString() const;

private:
    bool m_bBounce = false;
    int64_t m_lBounceDelayInSec = -1;
    std::list<std::wstring> m_lstMessages;
    int64_t m_lTimeoutInSec = -1;
    int32_t m_iHealthCheckQuietPeriod = -1;
    bool m_bHideRetryButton = false;
    tagHideLogoutButton m_eHideLogoutButton = HIDE_LOGOUT_BUTTON_NOT_GIVEN;
    bool m_bHideQuitOption = false;
    std::list<std::string> m_lstAgentScripts;
    std::string m_sSDKType;
    bool m_bIsSDKTypeValid = false;
    bool m_bShowCustomRemediationUI = false;
    bool m_bAutoUpdateAgentLibrary = false;
    bool m_bShowPostureResultsInGuestPage = false;
    bool m_bEnableEvilTwinDetection = false;
};

typedef std::shared_ptr<CEnfProfileAttrs> CEnfProfileAttrsSPtr;
