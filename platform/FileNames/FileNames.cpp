/*
 * Gives a constant answer without probing the volume a path lies on.
 */
#include "platform/FileNames/FileNames.h"

namespace qs_platform {

bool FileNamesAreCaseSensitive()
{
    return true;
}

} // namespace qs_platform
