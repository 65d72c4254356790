/*
 * Guards the catalogue that maps message types to wire names, the texts of content keys, and the
 * Message, MessageObj and ValueObj classes used with them. MessageConstants is a single shared
 * instance that answers in both directions, and a Message writes its id and name into m_envelope
 * when serialized. MessageObj wraps a JSON value and fetches members or elements without
 * disturbing the target when there is nothing to give. Names and keys are compared as exact text,
 * so a changed letter fails here.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageConstants.h"

using namespace JSON_WRAPPER;

TEST(MessageCatalogue, EveryTypeRoundTripsThroughItsName)
{
    const MessageConstants* c = MessageConstants::GetInstance();
    // The size is checked before the loop, because 79 entries and the types 0 to 78 must match one
    // for one. A new type needs both numbers changed, here and in the set check below.
    ASSERT_EQ(c->GetMessageMap().size(), 79u);
    std::set<std::string> names;
    for (int n = 0; n <= 78; ++n) {
        const auto type = static_cast<MessageType>(n);
        const std::string& name = c->GetMessageName(type);
        ASSERT_FALSE(name.empty()) << n;
        EXPECT_EQ(c->GetMessageType(name), type) << name;
        names.insert(name);
    }
    // A set drops repeats, so 79 entries left in it mean that no two types share a name.
    EXPECT_EQ(names.size(), 79u);
    // A sample of the wire names, which peers depend on byte for byte.
    EXPECT_EQ(c->GetMessageName(MT_BANNER), "Banner");
    EXPECT_EQ(c->GetMessageName(MT_PING_REQUEST), "PingRequest");
    EXPECT_EQ(c->GetMessageName(MT_PROCESS_SOHR_REQUEST), "ProcessSoHRRequest");
    EXPECT_EQ(c->GetMessageName(MT_SYSTEM_INFO_MONITOR_INFO), "SystemInfoMonitorInfo");
    EXPECT_EQ(c->GetMessageName(MT_SENTREL_START_RECONNECT), "SentrelStartReconnect");
    EXPECT_EQ(c->GetMessageName(MT_OESIS_JSON_MESSAGE), "OesisJsonMessage");
}

TEST(MessageCatalogue, UnknownTypesAndNames)
{
    const MessageConstants* c = MessageConstants::GetInstance();
    EXPECT_EQ(c->GetMessageName(MT_NO_TYPE), "");
    // 79 is the first number past the last type. The lookup must answer with an empty name and not
    // fail on it.
    EXPECT_EQ(c->GetMessageName(static_cast<MessageType>(79)), "");
    // Lookup by name respects case: "banner" is unknown although "Banner" is a type.
    EXPECT_EQ(c->GetMessageType("banner"), MT_NO_TYPE);
    EXPECT_EQ(c->GetMessageType("Banner"), MT_BANNER);
    EXPECT_EQ(c->GetMessageType(""), MT_NO_TYPE);
}

TEST(MessageCatalogue, OneInstanceWhenFirstUsedFromManyThreads)
{
    std::vector<std::thread> threads;
    // The vector has its full size before any thread starts, so each thread writes its own element
    // and no reallocation can move it. The index is captured by value because the loop goes on
    // changing it.
    std::vector<const MessageConstants*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            Message m(MT_BANNER);
            seen[i] = MessageConstants::GetInstance();
        });
    // The results may be read only after these joins, since nothing else orders the threads'
    // writes before the reads.
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, MessageConstants::m_sInstance);
    // The list is compared as a whole, so keys entered by more than one thread would show up as
    // repeats.
    EXPECT_EQ(Message::m_lstMessageKeys, (std::list<std::string>{"id", "name", "content"}));
}

TEST(ContentKeys, IrregularTextsAreKept)
{
    using MC = MessageConstants;
    // Identifiers and texts disagree in places, such as HCQP against "enfProfileHQCP" or SERVERITY
    // against "Severity". The text is what counts, so neither spelling may be derived from the
    // other.
    EXPECT_EQ(MC::MK_CLIENT_ID, Message::MSG_ID_TEXT);
    EXPECT_EQ(MC::MK_ENF_PROFILE_HCQP, "enfProfileHQCP");
    EXPECT_EQ(MC::MK_EXIT_CODE, MC::MK_JSON_ATTR_EXIT_CODE);
    EXPECT_EQ(MC::MK_SERVERITY, "Severity");
    EXPECT_EQ(MC::MK_REGSITRY, "registry");
    EXPECT_EQ(MC::MK_SYSTEM_MONITOR_INFO, "SystemMonitorInfo");
    EXPECT_EQ(MC::MK_PROCESSES_MONITOR_INFO, "ProcessesMonitorInfo");
    EXPECT_EQ(MC::MK_MSG_TIME_STAMP, "MessageTimeStamp");
    EXPECT_EQ(MC::AGENT_SERVER, "Quillgate Agent");
    EXPECT_EQ(MC::SENTREL_AGENT_SERVICE, "Quillgate Sentrel Service");
    EXPECT_EQ(MC::MK_NC_AUTHENTICATING, "Network connection is in the process of authenticating");
    // These pairs have similar identifiers but must hold different texts, so one constant cannot
    // replace the other.
    EXPECT_NE(MC::MK_SOFT_REAUTH, MC::MK_SOFT_REAUTH_ATTR);
    EXPECT_NE(MC::MK_STATUS_HEALTHY, MC::MK_HEALTHY);
}

TEST(Message, ContentTypeByKey)
{
    Message m;
    EXPECT_EQ(m.GetContentType(), 0);
    EXPECT_EQ(m.GetContentType("id"), 2);
    EXPECT_EQ(m.GetContentType("status"), 3);
    EXPECT_EQ(m.GetContentType("healthStatus"), 3);
    EXPECT_EQ(m.GetContentType("soh"), 4);
    // Keys are matched whole: "sohr" starts with "soh" but gets 0, the same answer as for no key.
    EXPECT_EQ(m.GetContentType("sohr"), 0);
}

TEST(Message, SerializeWritesIdAndNameOnly)
{
    Message ping(MT_PING_REQUEST);
    EXPECT_EQ(ping.Serialize(7), 0);
    // getMemberNames returns the names in sorted order, and comparing the whole list also proves
    // that no content member was written.
    EXPECT_EQ(ping.m_envelope.getMemberNames(), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(ping.m_envelope["id"].asInt(), 7);
    EXPECT_EQ(ping.m_envelope["name"].asString(), "PingRequest");

    // A second call overwrites id; members written by a derived class stay.
    ping.m_envelope["content"] = "x";
    ping.Serialize(3);
    ping.Serialize(5);
    EXPECT_EQ(ping.m_envelope["id"].asInt(), 5);
    EXPECT_EQ(ping.m_envelope["content"].asString(), "x");

    Message untyped;
    EXPECT_EQ(untyped.m_type, MT_NO_TYPE);
    untyped.Serialize(5);
    // Without a type the name is written as an empty string, not as null, so a reader of the
    // envelope can still ask for text.
    EXPECT_TRUE(untyped.m_envelope["name"].isString());
    EXPECT_EQ(untyped.m_envelope["name"].asString(), "");
}

TEST(Message, CopyKeepsEveryField)
{
    Message received;
    received.m_type = MT_BANNER;
    received.m_id = 3;
    received.m_name = "Banner";
    received.m_content = "QQ==";
    received.m_envelope["id"] = 3;
    Message copy(received);
    received.m_envelope["id"] = 4; // deep copy: the copy does not follow
    EXPECT_EQ(copy.m_type, MT_BANNER);
    EXPECT_EQ(copy.m_id, 3);
    EXPECT_EQ(copy.m_name, "Banner");
    EXPECT_EQ(copy.m_content, Json::Value("QQ=="));
    EXPECT_EQ(copy.m_envelope["id"].asInt(), 3);
    Message assigned;
    // Assignment to an existing object is a separate operation from the copy construction above,
    // so it gets its own check.
    assigned = copy;
    EXPECT_EQ(assigned.m_content, copy.m_content);
}

TEST(MessageObj, FetchLeavesTheTargetAloneWhenNothingIsFound)
{
    Json::Value object;
    object["a"] = 1;
    // A member that exists and is null must be treated like an absent one. Both cases are fetched
    // below.
    object["n"] = Json::Value();
    const MessageObj held(object);

    MessageObj out;
    held.Fetch("a", &out);
    EXPECT_EQ(out, Json::Value(1));
    // The 1 fetched before now serves as a marker: if Fetch stored null, the comparison would
    // fail.
    held.Fetch("n", &out); // null member
    EXPECT_EQ(out, Json::Value(1));
    held.Fetch("missing", &out);
    EXPECT_EQ(out, Json::Value(1));
    held.Fetch("a", nullptr);

    Json::Value array(Json::arrayValue);
    array.append("x");
    array.append(Json::Value());
    // jsoncpp treats a lookup by name on an array, a string or a number as an error, so Fetch has
    // to test the kind of value first.
    for (const Json::Value& v : {array, Json::Value("s"), Json::Value(5), Json::Value()}) {
        MessageObj target;
        MessageObj(v).Fetch("a", &target);
        EXPECT_TRUE(target.isNull());
    }

    const MessageObj list(array);
    MessageObj element;
    list.Fetch(0, &element);
    EXPECT_EQ(element, Json::Value("x"));
    // Index 1 is the null element, 2 is one past the end, and -1 would turn into a huge position
    // if it were converted to unsigned.
    for (int index : {1, 2, -1}) {
        MessageObj target;
        list.Fetch(index, &target);
        EXPECT_TRUE(target.isNull()) << index;
    }
    MessageObj target;
    held.Fetch(0, &target); // an object is not an array
    EXPECT_TRUE(target.isNull());
}

TEST(ValueObj, HoldsWideTextAsUtf8String)
{
    ValueObj v(L"caf\u00e9");
    EXPECT_TRUE(v.isString());
    // U+00E9 takes two bytes in UTF-8, 0xc3 0xa9, so four wide characters become five bytes.
    EXPECT_EQ(v.asString(), "caf\xc3\xa9");
}
