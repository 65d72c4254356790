// COesisJsonDetectProductsResult: the reply to a product detection, its
// "detected_products" read into product records. Elements that are not
// product objects are logged with their index and skipped; a product keeps
// the defaults of the members it lacks.
#pragma once

#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonDetectProductsResult : public COesisJsonResult {
public:
    std::vector<OesisProductInfo> GetProductInfoList() const { return m_products; }

    int Serialize(int) override { return 0; }
    // 1 only when the common part or "result" fails; the list is replaced.
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False for an element that is null or not an object; true for every
    // object, whatever members it lacks.
    static bool ParseProductInfo(const Json::Value& element, OesisProductInfo& product);

private:
    std::vector<OesisProductInfo> m_products;
};

} // namespace JSON_WRAPPER
