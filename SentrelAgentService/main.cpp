#include "SentrelAgentService/ServiceStart.h"

int main()
{
    return agent_service::RunAgentService();
}
