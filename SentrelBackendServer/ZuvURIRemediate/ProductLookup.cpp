#include "SentrelBackendServer/ZuvURIRemediate/ProductLookup.h"

#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

OesisProductInfo LookUpDetectedProduct(const VELMAR_COMMON::Logger& log, const std::wstring& productName,
                                       int category)
{
    QS_LOG_INFO(log, L"GetProductInfoV4: Product Name - " << productName << L" Category - " << category);
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    std::vector<OesisProductInfo> products;
    const int32_t result = sdk == nullptr ? 0 : sdk->DetectProducts(category, products);
    if (sdk == nullptr) {
        QS_LOG_ERROR(log, L"GetProductInfoV4: Failed to get OesisSDKWrapper Object.");
    } else if (result < 0) {
        QS_LOG_ERROR(log, L"GetProductInfoV4: Cannot detect installed Applications of category "
                              << category << L". Error - " << result);
    } else {
        QS_LOG_DEBUG(log, L"GetProductInfoV4: Number of detected applications - " << products.size());
        for (const OesisProductInfo& product : products) {
            const std::wstring name = StringUtils::convertStringToWideString(product.m_productName);
            if (StringUtils::caseIgnoreCmpW(name, productName)) {
                QS_LOG_DEBUG(log, L"GetProductInfoV4: Found " << name << L", Version: "
                                                              << Widen(product.m_version) << L", Signature: "
                                                              << product.m_signature);
                return product;
            }
        }
    }
    QS_LOG_ERROR(log, L"GetProductInfoV4: Cannot find Application - Name: " << productName << L", Category: "
                                                                            << category);
    return OesisProductInfo();
}
