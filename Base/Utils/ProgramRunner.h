// Runs a program from an argument vector, without a shell: fork and execv,
// standard input from /dev/null, standard output captured (up to a cap) or
// dropped, standard error dropped, a time-out after which the program's
// process group is killed. Callers that tests drive take a ProgramRunner.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1; // 128 + signal when a signal ended it
    std::string output;

    bool Succeeded() const { return started && !timedOut && exitStatus == 0; }
};

// arguments[0] is the program's path; workingFolder empty keeps ours.
using ProgramRunner =
    std::function<ProgramResult(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                std::chrono::milliseconds timeout)>;

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeout);
