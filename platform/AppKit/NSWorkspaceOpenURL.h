// Opening an address in the user's default browser. Every opening goes
// through one opener, which tests replace with a recording fake. The default
// opener starts the "open" tool with the address (the stand-in of the
// setting "ToolsFolder" when that is set) and answers once it runs.
#pragma once

#include <memory>
#include <string>

class QSURLOpener {
public:
    virtual ~QSURLOpener() = default;
    // False when the address could not be handed on.
    virtual bool openURL(const std::string& url) = 0;
};

// Replaces the opener (null: the default one again).
void QSSetURLOpener(std::shared_ptr<QSURLOpener> opener);
std::shared_ptr<QSURLOpener> QSGetURLOpener();
