// COesisV4SDK: the SDK object. Here: its SDK folder, the path of the main
// library and the code-signature check of the SDK's five libraries.
#pragma once

#include <string>

class COesisV4SDK {
public:
    // True when the SDK folder and every library in it are owned by root or
    // this process's user, writable by nobody else, and signed by one of the
    // accepted signers (the main library first, then the companions).
    bool VerifyOesisSDKBinarySignature();
    std::wstring GetOesisV4LibraryFolderPath();
    std::wstring GetOesisV4LibraryFullFilePath();

    static constexpr const wchar_t* kMainLibrary = L"libwaapi.dylib";
    static constexpr const wchar_t* kCompanionLibraries[] = {L"libwadeviceinfo.dylib", L"libwalocal.dylib",
                                                             L"libwaresource.dylib", L"libwautils.dylib"};
};
