// IHostResolver: name resolution for the server lists. The default asks the
// system resolver (every address of both families, in the system's order);
// tests put a fake in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IHostResolver {
public:
    virtual ~IHostResolver() = default;
    // The addresses of name as texts; throws std::exception when it fails.
    virtual std::vector<std::string> Resolve(const std::string& name) = 0;
};

// The system resolver.
std::shared_ptr<IHostResolver> MakeSystemHostResolver();
