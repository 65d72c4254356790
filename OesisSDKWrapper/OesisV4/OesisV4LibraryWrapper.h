// COesisV4LibraryWrapper: the process-wide holder of the SDK's main library
// and its four entry points, and the only code that calls them.
//
// A library is loaded only as the file that was verified: the file and its
// folder must be owned by root or this process's user and not writable by
// group or others, the file is opened once, its code signature is checked
// through that descriptor, and the same descriptor is handed to the loader
// ("/proc/self/fd/N"). Libraries are never closed: releasing forgets the
// handle and entries, and a later load of the same file gets the mapped
// image back.
//
// Results: the SDK's status passed through, or -5 when the entry point is
// not resolved. Nothing throws to the caller.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>

#include "platform/AntiMalwareSDK/WaApi.h"

class COesisV4LibraryWrapper {
public:
    static constexpr int32_t kNotResolved = -5;
    // Longest reply text copied (wide characters); a longer one is dropped.
    static constexpr size_t kMaxReplyChars = 16u << 20;

    static COesisV4LibraryWrapper* GetInstance();
    static void FreeInstance();

    // The signers the SDK's files may carry: the maker's application signing
    // identity, then "OPSWAT, Inc.".
    static std::list<std::wstring> AcceptedSigners();

    virtual ~COesisV4LibraryWrapper();

    bool LoadV4Library(const std::wstring& path);
    bool UnloadV4Library();

    int32_t WAAPISetup(const std::wstring& config, std::wstring& reply);
    int32_t WAAPIInvoke(const std::wstring& request, std::wstring& reply);
    int32_t WAAPIFree(wa_wchar* text);
    int32_t WAAPITearDown();

    const std::wstring& GetLibraryPath() const { return m_libraryPath; }
    bool IsLoaded() const { return m_handle != nullptr; }

private:
    COesisV4LibraryWrapper();
    COesisV4LibraryWrapper(const COesisV4LibraryWrapper&) = delete;
    COesisV4LibraryWrapper& operator=(const COesisV4LibraryWrapper&) = delete;

    int32_t CallWithReply(const char* name, wa_api_invoke_fn entry, const std::wstring& input,
                          std::wstring& reply);

    std::wstring m_libraryPath;
    void* m_handle = nullptr;
    wa_api_setup_fn m_pSetup = nullptr;
    wa_api_invoke_fn m_pInvoke = nullptr;
    wa_api_free_fn m_pFree = nullptr;
    wa_api_teardown_fn m_pTeardown = nullptr;

    static COesisV4LibraryWrapper* m_pInstance;
    static std::mutex s_instanceMutex;
};
