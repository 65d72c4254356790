// COesisCoreV4Impl: the SDK module of the questions that belong to no product
// category: the products of a category (with one version request per
// product), a product's running state, ending its processes, its
// installation folders and the operating system.
//
// Every operation returns the reply's "code" (0 or more is success) or a
// negative status; out-arguments are written only on success. The module
// keeps no state of its own, so calls may run on several threads.
#pragma once

#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisModule.h"

class COesisCoreV4Impl : public COesisModule {
public:
    static constexpr int32_t kInterfaceId = -100;

    COesisCoreV4Impl();
    ~COesisCoreV4Impl() override;

    int ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output) override;

    // Replaces products with the category's products, each with its version
    // (left empty when its version request fails).
    virtual int DetectProducts(int32_t category, std::vector<OesisProductInfo>& products);
    virtual int GetProductVersion(int32_t signature, std::string& version);
    virtual int GetRunningState(OesisProductInfo product, OesisAppStatus& status);
    virtual int TerminateProcess(OesisProductInfo product);
    virtual int GetInstallationDirectories(OesisProductInfo product,
                                           OesisAppInstallationDirectories& directories);
    virtual int GetOSInfo(OesisOSInfo& info);

private:
    // One version request per product, in list order.
    void AddVersions(std::vector<OesisProductInfo>& products);
};
