// An application program for the launch tests: runs, doing nothing, until a
// signal ends it.
#include <unistd.h>

int main()
{
    for (;;)
        ::pause();
}
