#include "Base/App/ExternalCommandHandler.h"

bool ExternalCommandHandler::handleCommands(const std::vector<std::string>&)
{
    return false;
}
