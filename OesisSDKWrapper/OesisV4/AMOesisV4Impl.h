// CAMOesisV4Impl: the SDK module of the anti-malware category: a product's
// definition files, real-time protection, last scan and scan state, and the
// actions that update definitions, turn real-time protection on and start a
// scan. It keeps no state, so calls may run on several threads.
#pragma once

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisModule.h"

class CAMOesisV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = 5;

    CAMOesisV4Impl();
    ~CAMOesisV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // Each returns the reply's code, or a negative status with the
    // out-argument left as it was.
    virtual int GetAntiVirusDefinitions(OesisProductInfo product, int timeFrame,
                                        OesisAVDefinitions& definitions);
    virtual int GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status);
    virtual int GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                         OesisAVLastScanTime& lastScan);
    virtual int StartAntiVirusDefinitionsUpdate(OesisProductInfo product);
    // The request carries no on/off value: protection can only be turned on.
    virtual int EnableAntiVirusRTPStatus(OesisProductInfo product);
    virtual int IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress);
    virtual int StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                   bool clean);
};
