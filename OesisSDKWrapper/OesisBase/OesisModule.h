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
#include <exception>
#include <map>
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
    using Arguments = std::map<std::wstring, JSON_WRAPPER::ValueObj>;

    // The steps every ProcessResult shares: parses the reply and lets result
    // read it; then copies code, method, time stamp and timing into output.
    // 0 and the reply's code, or -1 when the reply cannot be read or result
    // is null (a method the module does not handle).
    static int ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult* result,
                         COesisOutput* output, int32_t* code);
    static int ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult& result,
                         COesisOutput* output, int32_t* code)
    {
        return ReadReply(reply, &result, output, code);
    }

    // One request of a module operation, through the virtual
    // ExecuteInterfaceMethod: its status.
    int Request(int32_t methodId, const Arguments& arguments);
    // The same, and on success the output's typed answer in *answer. When the
    // output holds no T: -1, with the cast's text in *castError.
    template <typename T>
    int Request(int32_t methodId, const Arguments& arguments, T* answer, std::string* castError)
    {
        COesisOutput output;
        const int status = Call(methodId, arguments, &output);
        if (status < 0)
            return status;
        try {
            *answer = boost::any_cast<T>(output.GetResult());
        } catch (const std::exception& e) {
            *castError = e.what();
            return -1;
        }
        return status;
    }

    // The argument "signature" of a product: the low 32 bits of its signature.
    static JSON_WRAPPER::ValueObj SignatureArgument(int64_t signature);

    int32_t m_interfaceId;
    COesisV4LibraryWrapper* m_pLibraryWrapper;

private:
    int Call(int32_t methodId, const Arguments& arguments, COesisOutput* output);
};
