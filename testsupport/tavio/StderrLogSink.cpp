// The log bridge's sink of the test programs of the VPN client: standard
// error, one line per message.
#include <cstdio>

void WriteLogMessage(int, const char* text)
{
    if (text)
        std::fprintf(stderr, "%s\n", text);
}
