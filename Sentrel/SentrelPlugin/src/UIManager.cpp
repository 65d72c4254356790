/*
 * Passes the core's interface and run-as-mode changes on to a listener it doesn't own, and turns
 * each change, the IP version included, into a line of catalogue text sent through the listener's
 * DiagnosticLogMessage. Each operation takes the lock, logs, checks the pointer, makes the
 * listener call if there is one, and adds the diagnostic line last. The pointer is set in the
 * constructor and not changed afterwards, so the listener must outlive this object.
 */
#include "Sentrel/SentrelPlugin/src/UIManager.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.UIManager");

// Catalogue ids of the format texts; each is filled with a single wide C string, such as the
// interface name or the mode's text.
const TextId kAddNewInterfaceText = TextId(684);
const TextId kRemoveInterfaceText = TextId(685);
const TextId kUpdateRunAsModeText = TextId(707);
const TextId kUpdateIPVersionText = TextId(980);

std::wstring RunAsModeText(VELMAR_COMMON::ApplicationRunTypeMode mode)
{
    return Widen(VELMAR_COMMON::SystemUtils::GetSentrelAgentRunTypeModeAsString(mode));
}

} // namespace

CUIManager::CUIManager(IInterfaceStateListener* listener) : m_pListener(listener)
{
    // What is thrown is a std::string, not a std::exception, so a caller needs a handler for that
    // type. No object exists after the throw.
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"CUIManager: Null Interface State Listener Object");
        throw std::string("Null Interface State Listener Object");
    }
}

CUIManager::~CUIManager() = default;

IInterfaceStateListener* CUIManager::NewInterface(const CClientNetworkInterface& iface,
                                                  IInterfaceActionListener* actionListener)
{
    // This mutex is not re-entrant and stays held during the listener calls, so a listener must
    // not call back into these operations on the same thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    QS_LOG_INFO(s_log, L"NewInterface: Creating UI for interface=" << iface.m_wsIfName);
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"NewInterface: UI Interface State Listener object not created.");
        throw std::string("Failed to create New Interface");
    }
    // The listener hears of the interface before the diagnostic line is written; if this call
    // throws, no line is added and the lock guard still releases the mutex.
    m_pListener->NewInterface(iface, actionListener);
    const std::wstring record = Widen(iface.ToString());
    m_pListener->DiagnosticLogMessage(
        DIAG_LOG_LEVEL_INFO, CTextStore::GetFormattedTextFromResource(kAddNewInterfaceText, record.c_str()));
    // The same listener is returned for every interface, so the caller must not treat the result
    // as an object of its own.
    return m_pListener;
}

void CUIManager::RemoveInterface(const std::wstring& ifName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QS_LOG_INFO(s_log, L"RemoveInterface: Removing UI for interface=" << ifName);
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"RemoveInterface: UI Interface State Listener object not created.");
        return;
    }
    m_pListener->RemoveInterface(ifName);
    m_pListener->DiagnosticLogMessage(
        DIAG_LOG_LEVEL_INFO, CTextStore::GetFormattedTextFromResource(kRemoveInterfaceText, ifName.c_str()));
}

void CUIManager::SetAgentRunAsMode(VELMAR_COMMON::ApplicationRunTypeMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::wstring text = RunAsModeText(mode);
    QS_LOG_INFO(s_log, L"SetAgentRunAsMode: Setting 'Sentrel Run As' mode to "
                           << text << L"(" << static_cast<int>(mode) << L")");
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"SetAgentRunAsMode: UI Interface State Listener object not created.");
        return;
    }
    m_pListener->UpdateAgentRunAsMode(mode);
    m_pListener->DiagnosticLogMessage(
        DIAG_LOG_LEVEL_INFO, CTextStore::GetFormattedTextFromResource(kUpdateRunAsModeText, text.c_str()));
}

void CUIManager::SetIPVersion(VELMAR_COMMON::IPVersion version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::wstring text = GetIPVersionAsString(version);
    QS_LOG_INFO(s_log, L"SetIPVersion: Setting 'IPVersion' mode to " << text << L"("
                                                                     << static_cast<int>(version) << L")");
    if (!m_pListener) {
        QS_LOG_ERROR(s_log, L"SetIPVersion: UI Interface State Listener object not created.");
        return;
    }
    // The version reaches the listener only as this text; unlike the run-as mode, it has no update
    // call of its own.
    m_pListener->DiagnosticLogMessage(
        DIAG_LOG_LEVEL_INFO, CTextStore::GetFormattedTextFromResource(kUpdateIPVersionText, text.c_str()));
}

std::wstring CUIManager::GetIPVersionAsString(VELMAR_COMMON::IPVersion version)
{
    // Switching on the integer lets values outside the known range reach the default. For example,
    // 3 gives the text with id 985, while 0 or 6 gives the fixed word, which does not come from
    // the catalogue.
    switch (static_cast<int>(version)) {
    case 1:
        return CTextStore::GetTextFromResource(TextId(983));
    case 2:
        return CTextStore::GetTextFromResource(TextId(984));
    case 3:
        return CTextStore::GetTextFromResource(TextId(985));
    case 4:
        return CTextStore::GetTextFromResource(TextId(986));
    case 5:
        return CTextStore::GetTextFromResource(TextId(987));
    default:
        return L"Unknown";
    }
}
