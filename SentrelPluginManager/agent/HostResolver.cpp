#include "SentrelPluginManager/agent/HostResolver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace {

class CAsioHostResolver : public IHostResolver {
public:
    std::vector<std::string> Resolve(const std::string& name) override
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::resolver resolver(io);
        const auto results = resolver.resolve(name, "", boost::asio::ip::resolver_base::address_configured);
        std::vector<std::string> addresses;
        for (const auto& entry : results) {
            const std::string text = entry.endpoint().address().to_string();
            if (!text.empty())
                addresses.push_back(text);
        }
        return addresses;
    }
};

} // namespace

std::shared_ptr<IHostResolver> MakeSystemHostResolver()
{
    return std::make_shared<CAsioHostResolver>();
}
