#include "Sentrel/SentrelPlugin/src/SentrelPlugin.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <exception>
#include <new>
#include <string>
#include <thread>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.SentrelPlugin");

class RealControllerAccess : public IAgentControllerAccess {
public:
    bool Obtain(IInterfaceStateListener* listener, tagAgentControllerType type) override
    {
        m_pController = CAgentController::GetInstance(listener, type);
        return m_pController != nullptr;
    }
    ~RealControllerAccess() override { JoinHostFacts(); }
    bool Start() override
    {
        if (!m_pController || !m_pController->Start())
            return false;
        // What the first admission reports of the host does not change while
        // the process lives: it is read now, not inside that admission.
        if (!m_hostFacts.joinable())
            m_hostFacts = std::thread([] {
                try {
                    VELMAR_COMMON::HostInfoUtil::GetOSname();
                    VELMAR_COMMON::HostInfoUtil::GetHostID();
                } catch (...) {
                    QS_LOG_ERROR(s_log, L"Start: Reading the host facts failed.");
                }
            });
        return true;
    }
    bool StartReconnect(const std::wstring& ifName) override
    {
        return m_pController && m_pController->StartReconnect(ifName);
    }
    void SystemPowerStateChange(tagSystemPowerState state) override
    {
        if (m_pController)
            m_pController->SystemPowerStateChange(state);
    }
    void ShutDown() override
    {
        if (m_pController)
            m_pController->ShutDown();
    }
    bool Stop() override
    {
        const bool stopped = m_pController && m_pController->Stop();
        JoinHostFacts();
        return stopped;
    }
    void FreeInstance() override
    {
        m_pController = nullptr;
        CAgentController::FreeInstance();
    }

private:
    void JoinHostFacts()
    {
        if (m_hostFacts.joinable())
            m_hostFacts.join();
    }

    CAgentController* m_pController = nullptr;
    std::thread m_hostFacts;
};

} // namespace

std::unique_ptr<IAgentControllerAccess> MakeAgentControllerAccess()
{
    return std::make_unique<RealControllerAccess>();
}

CSentrelPlugin* CreateSentrelPlugin()
{
    return CreateSentrelPlugin(MakeAgentControllerAccess());
}

CSentrelPlugin* CreateSentrelPlugin(std::unique_ptr<IAgentControllerAccess> controller)
{
    return new (std::nothrow) CSentrelPlugin(std::move(controller));
}

CSentrelPlugin::CSentrelPlugin(std::unique_ptr<IAgentControllerAccess> controller)
    : m_pController(std::move(controller))
{
    QS_LOG_INFO(s_log, L"CSentrelPlugin: Constructor called");
    AddRef();
    curl_global_init(CURL_GLOBAL_ALL);
    OpenSSLThreadSetup();
}

CSentrelPlugin::~CSentrelPlugin()
{
    try {
        QS_LOG_INFO(s_log, L"~CSentrelPlugin: Destructor called");
        if (m_bHasController && m_pController) {
            m_pController->ShutDown();
            const bool stopped = m_pController->Stop();
            QS_LOG_DEBUG(s_log, L"~CSentrelPlugin: Agent Controller Stop returned - " << (stopped ? 1 : 0));
            m_pController->FreeInstance();
        }
    } catch (...) {
        QS_LOG_ERROR(s_log, L"~CSentrelPlugin: Exception caught while stopping the Agent Controller.");
    }
    try {
        CAgentComponentFactory::FreeInstance();
    } catch (...) {
        QS_LOG_ERROR(s_log, L"~CSentrelPlugin: Exception caught while freeing the Agent Component Factory.");
    }
    curl_global_cleanup();
    OpenSSLThreadCleanup();
}

int32_t CSentrelPlugin::Initialize(IInterfaceStateListener* listener, tagAgentControllerType type)
{
    QS_LOG_INFO(s_log, L"Initialize: called ");
    try {
        CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
        if (!factory) {
            QS_LOG_ERROR(s_log, L"Initialize: Failed to get Agent Component Factory object.");
            return E_POINTER_STATUS;
        }
        CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
        if (!holder) {
            QS_LOG_ERROR(s_log, L"Initialize: Failed to get Agent Resource Holder object.");
            return E_POINTER_STATUS;
        }
        holder->Init();
        if (!m_pController || !m_pController->Obtain(listener, type)) {
            QS_LOG_ERROR(s_log, L"Initialize: Failed to create CAgentController object.");
            return E_POINTER_STATUS;
        }
        m_bHasController = true;
        if (m_pController->Start())
            return S_OK_STATUS;
        QS_LOG_ERROR(s_log, L"Initialize: Failed to start Agent Controller - " << 0);
        return E_FAIL_STATUS;
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Initialize: Exception caught while Intializing Agent Plugin.");
        return E_FAIL_STATUS;
    }
}

bool CSentrelPlugin::StartReconnect(const std::wstring& ifName)
{
    QS_LOG_DEBUG(s_log, L"StartReconnect: Received start reconnect for - '" << ifName << L"'");
    if (!m_bHasController) {
        QS_LOG_ERROR(s_log, L"StartReconnect: CAgentController object not created.");
        return false;
    }
    return m_pController->StartReconnect(ifName);
}

void CSentrelPlugin::SetVPNUserName(const std::string& name)
{
    CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
    if (!factory) {
        QS_LOG_ERROR(s_log, L"SetVPNUserName: Failed to get Agent Component Factory Object");
        return;
    }
    CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
    if (!holder) {
        QS_LOG_ERROR(s_log, L"SetVPNUserName: Failed to get Agent Resource Holder Component Object");
        return;
    }
    holder->SetVPNUserName(name);
}

void CSentrelPlugin::SystemPowerStateChangeNotification(tagSystemPowerState state)
{
    QS_LOG_DEBUG(s_log, L"SystemPowerStateChangeNotification: Received System Power Change Notification - "
                            << static_cast<int>(state));
    if (!m_bHasController) {
        QS_LOG_ERROR(s_log, L"SystemPowerStateChangeNotification: CAgentController object not created.");
        return;
    }
    m_pController->SystemPowerStateChange(state);
}

uint32_t CSentrelPlugin::AddRef()
{
    ++m_lRefCount;
    QS_LOG_INFO(s_log, L"AddRef: m_lRefCount - " << m_lRefCount);
    return m_lRefCount;
}

uint32_t CSentrelPlugin::Release()
{
    QS_LOG_INFO(s_log, L"Release: m_lRefCount - " << m_lRefCount);
    if (m_lRefCount <= 1) {
        m_lRefCount = 0;
        delete this;
        return 0;
    }
    return --m_lRefCount;
}

void CSentrelPlugin::OpenSSLThreadSetup()
{
    // OpenSSL 3 makes its own locks; there is no table to set up.
    OPENSSL_init_crypto(0, nullptr);
}

void CSentrelPlugin::OpenSSLThreadCleanup() {}
