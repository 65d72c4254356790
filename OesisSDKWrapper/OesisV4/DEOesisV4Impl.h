// CDEOesisV4Impl: the SDK module of the disk-encryption category: the
// encryption state of the disks a product manages. It keeps no state, so
// calls may run on several threads.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisModule.h"

class CDEOesisV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = 3;

    CDEOesisV4Impl();
    ~CDEOesisV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // The reply's code, or a negative status with state left as it was.
    virtual int GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state);
};
