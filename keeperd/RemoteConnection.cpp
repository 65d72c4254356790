#include "keeperd/RemoteConnection.h"

namespace keeperd {

bool StartRemoteConnection()
{
    return true;
}

} // namespace keeperd
