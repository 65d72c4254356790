// Starts a program detached from the caller: a session of its own, standard
// streams on /dev/null, no other descriptor inherited, reaped in the
// background. Nothing passes through a shell.
#pragma once

#include <string>
#include <vector>

class IProcessSpawner {
public:
    virtual ~IProcessSpawner() = default;
    // argv[0] is the program's path. 0 once started, or the error number.
    virtual int SpawnDetached(const std::vector<std::string>& argv) = 0;
};

class CPosixProcessSpawner : public IProcessSpawner {
public:
    int SpawnDetached(const std::vector<std::string>& argv) override;
};
