// The manager's log collection made by the log helper: the archive is built
// on the calling thread, with the network line taken from the manager's
// application state.
#pragma once

#include <functional>

#include "Tavio/common/appmanager/LogCollection.h"
#include "Tavio/common/utils/LogHelper.h"

namespace Tavio {

class ApplicationStateQueries;

class LogHelperCollection : public LogCollection {
public:
    using StateSource = std::function<ApplicationStateQueries*()>;

    // seams: the collection's surroundings; an unset networkInfo reads the
    // primary interface with the state that source gives.
    explicit LogHelperCollection(StateSource state, LogCollectionSeams seams = {});

    void collectLogs(Completion done) override;

private:
    StateSource m_state;
    LogCollectionSeams m_seams;
};

} // namespace Tavio
