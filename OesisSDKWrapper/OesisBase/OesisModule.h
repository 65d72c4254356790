// COesisModule: the base of every SDK module. One call: the input becomes a
// request text, the library wrapper sends it to the SDK, and the module's
// ProcessResult turns the reply into the typed answer of the output.
//
// Results: the reply's "code" (negative ones too, with the output filled),
// the SDK's negative status (output unchanged), -1 for a failure of the
// adapter (bad parameters, a request or reply that cannot be built or read),
// -5 when the library or its entry point is not there.
#pragma once

#include <cstdint>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisInput.h"

namespace JSON_WRAPPER {
class Message;
class COesisJsonResult;
} // namespace JSON_WRAPPER
class COesisV4LibraryWrapper;

class COesisModule {
public:
    explicit COesisModule(int32_t interfaceId);
    virtual ~COesisModule() = default;

    virtual int32_t GetInterfaceId() { return m_interfaceId; }
    virtual int ExecuteInterfaceMethod(COesisInput input, COesisOutput* output);
    virtual int ProcessInputArguments(COesisInput input, std::wstring& json);
    virtual int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) = 0;

protected:
    // The steps every ProcessResult shares: parses the reply and lets result
    // read it; then copies code, method, time stamp and timing into output.
    // 0 and the reply's code, or -1 when the reply cannot be read.
    static int ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult& result,
                         COesisOutput* output, int32_t* code);

    int32_t m_interfaceId;
    COesisV4LibraryWrapper* m_pLibraryWrapper;
};
