// The workspace's application launch: an application bundle "X.app" runs its
// program "X.app/Contents/MacOS/X", an executable runs itself. The program is
// started detached (a session of its own, standard streams on /dev/null, not
// a child of the caller), and the call returns once it runs.
#pragma once

#include <string>
#include <vector>

typedef unsigned long NSWorkspaceLaunchOptions;
// Asynchronous launch with the default options.
constexpr NSWorkspaceLaunchOptions NSWorkspaceLaunchDefault = 0x30000;

// True once the program runs; false with a description in *error (when
// given) when the path names nothing that runs or it cannot be started.
bool QSWorkspaceLaunchApplication(const std::string& path, NSWorkspaceLaunchOptions options,
                                  std::string* error);

// The program the workspace runs for path.
std::string QSWorkspaceProgramOf(std::string path);
// A regular file this process may execute.
bool QSIsRunnableProgram(const std::string& program);
// Starts argv (argv[0] the program) detached as above: 0 once it runs, else
// the errno of the failed start.
int QSStartDetached(const std::vector<std::string>& argv);
