#include "Tavio/taviovpn-bundle/CodeSignAlert.h"

#include <cstdio>

#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "platform/AppKit/NSAlert.h"

namespace Tavio {

int VerifyCodeSignedAndShowError(const std::string& path, const std::string& signer,
                                 const std::string& applicationName)
{
    const int status =
        static_cast<int>(VELMAR_COMMON::CheckCodeSignWithLeafValidity(path, signer, true, true));
    if (status == 0)
        return 0;
    TAVIO_LOG(kTavioLogError, "Codesign verification failed with status %d for application - %s", status,
              path.c_str());
    char informative[2048];
    std::snprintf(
        informative, sizeof informative,
        LocalizedText("Can't verify the integrity of %s application.\nContact your Administrator.").c_str(),
        applicationName.c_str());
    NSAlert alert;
    alert.setAlertStyle(NSAlertStyleInformational);
    alert.setMessageText(LocalizedText("Codesign verification failed"));
    alert.addButtonWithTitle(LocalizedText("OK"));
    alert.setInformativeText(informative);
    alert.runModal();
    return status;
}

} // namespace Tavio
