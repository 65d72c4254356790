#include <gtest/gtest.h>

#include <string>

#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/SoHTestUtil.h"

using namespace VELMAR_COMMON;

namespace {

// A reader that hands out copies only, as the reader interface allows: the
// decoder then copies each class payload instead of borrowing it.
class CopyingReader : public CSoHProcessor {
public:
    HRESULT initialize(const BYTE* buffer, UINT32 length, BOOL isRequest, SystemHealthEntityId id) override
    {
        return m_inner.initialize(buffer, length, isRequest, id);
    }
    SystemHealthEntityId getSystemHealthId() override { return m_inner.getSystemHealthId(); }
    UINT16 getNumberOfAttributes() override { return m_inner.getNumberOfAttributes(); }
    HRESULT findNextAttribute(UINT16 start, tagSoHAttributeType type, UINT16& index) override
    {
        return m_inner.findNextAttribute(start, type, index);
    }
    HRESULT getAttribute(UINT16 index, tagSoHAttributeType& type, tagSoHAttributeValue*& value) override
    {
        return m_inner.getAttribute(index, type, value);
    }
    void freeSoHAttributeValue(tagSoHAttributeType type, tagSoHAttributeValue* value) override
    {
        m_inner.freeSoHAttributeValue(type, value);
    }
    CSoHProcessor* newInstance() override { return new CopyingReader(); }

private:
    CAgentSoHProcessor m_inner;
};

template <typename Reader> HRESULT DecodeResponse(const std::string& bytes, CHealthRes& out)
{
    // A list cut short keeps the attributes read before the cut.
    Reader reader;
    reader.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0);
    return CHealthFactory::m_hInstance->createHealthResponse(reader, out);
}

} // namespace

// Borrowed and copied class payloads decode alike, whole lists and lists cut
// short inside a payload.
TEST(SoHLendingReader, BorrowedAndCopiedPayloadsDecodeAlike)
{
    qs_test::HealthRecordGen gen(5311);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const CHealthRes response = gen.Response();
        AgentSoHConstructor list;
        ASSERT_EQ(CSoHFactory::m_hInstance->createSoHResponse(response, list), 0);
        std::string bytes = list.toByteString(true);
        if (i % 3 == 2)
            bytes.resize(bytes.size() * 2 / 3);
        CHealthRes borrowed;
        CHealthRes copied;
        const HRESULT hr = DecodeResponse<CAgentSoHProcessor>(bytes, borrowed);
        EXPECT_EQ(DecodeResponse<CopyingReader>(bytes, copied), hr);
        EXPECT_EQ(qs_test::DescribeDifference(borrowed, copied), "");
        if (i % 3 != 2 && !response.m_healthClassMap.empty()) {
            EXPECT_EQ(hr, 0);
            EXPECT_EQ(qs_test::DescribeDifference(response, borrowed), "");
        }
    }
}
