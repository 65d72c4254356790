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
#include <functional>
#include <map>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisInput.h"

namespace JSON_WRAPPER {
class Message;
class COesisJsonResult;
} // namespace JSON_WRAPPER
class COesisV4LibraryWrapper;
namespace VELMAR_COMMON {
class Logger;
}

class COesisModule {
public:
    explicit COesisModule(int32_t interfaceId);
    virtual ~COesisModule() = default;

    virtual int32_t GetInterfaceId() { return m_interfaceId; }
    virtual int ExecuteInterfaceMethod(COesisInput input, COesisOutput* output);
    virtual int ProcessInputArguments(const COesisInput& input, std::wstring& json);
    virtual int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) = 0;

protected:
    using Arguments = std::map<std::wstring, JSON_WRAPPER::ValueObj>;

    // The steps every ProcessResult shares: parses the reply and lets result
    // read it; then copies code, method, time stamp and timing into output.
    // 0 and the reply's code; -1 when the reply is empty or no JSON, or
    // result is null (a method the module does not handle); -2 when result
    // rejected the reply.
    static int ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult* result,
                         COesisOutput* output, int32_t* code);
    static int ReadReply(const std::wstring& reply, JSON_WRAPPER::COesisJsonResult& result,
                         COesisOutput* output, int32_t* code)
    {
        return ReadReply(reply, &result, output, code);
    }

    // ProcessResult of a method with a typed answer: the reply read by a
    // Parser, whose answer (get) becomes the output's result. The reply's
    // code, or -1.
    template <typename Parser, typename T>
    static int ReadAnswer(const std::wstring& reply, COesisOutput* output, T (Parser::*get)() const)
    {
        Parser parser;
        int32_t code = -1;
        if (ReadReply(reply, parser, output, &code) != 0)
            return -1;
        output->SetResult((parser.*get)());
        return code;
    }
    // ProcessResult of a method whose reply has the common part alone.
    static int ReadCommonReply(const std::wstring& reply, COesisOutput* output);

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
    // A text argument from UTF-8 text; an integer or boolean argument.
    static JSON_WRAPPER::ValueObj TextArgument(const std::string& text);
    template <typename T> static JSON_WRAPPER::ValueObj Argument(T value)
    {
        JSON_WRAPPER::ValueObj json;
        static_cast<Json::Value&>(json) = value;
        return json;
    }

    // The end of a reading operation: failure followed by "'. Exception - "
    // and castError (then -1) when the output held no record, or by "'. Error
    // - " and result when it is negative; else success, "': " and the
    // record's text at debug level. Returns the operation's result.
    static int ReportRead(const VELMAR_COMMON::Logger& log, int result, const std::string& castError,
                          const std::wstring& failure, const std::wstring& success,
                          const std::function<std::string()>& record);
    // The end of an action: failure, "'. Error - " and result when it is
    // negative, else success at debug level. Returns result.
    static int ReportAction(const VELMAR_COMMON::Logger& log, int result, const std::wstring& failure,
                            const std::wstring& success);

    int32_t m_interfaceId;
    COesisV4LibraryWrapper* m_pLibraryWrapper;

private:
    int Call(int32_t methodId, const Arguments& arguments, COesisOutput* output);
};
