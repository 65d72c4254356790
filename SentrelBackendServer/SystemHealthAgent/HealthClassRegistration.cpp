#include "SentrelBackendServer/SystemHealthAgent/CustomScriptHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/FileCheckHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/InstalledAppHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/NetConnHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ServicesHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/SysInfo/SysInfoHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/USBDevicesHealthClassInfoFactory.h"
#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.HealthFactoryEx");

template <typename Class> void AddNative(CHealthFactoryEx& engine, const wchar_t* name)
{
    engine.RegisterNativeHealthClass(new Class(engine.getHealthClassInfoConfig()));
    QS_LOG_INFO(s_log, L"CHealthFactoryEx: Created " << name << L" Health Class Info Factory");
}

} // namespace

void RegisterHealthClasses(CHealthFactoryEx& engine)
{
    // The native classes in this order; the SDK set-up then creates the
    // SDK-backed ones (also when the SDK fails to start).
    AddNative<CSysInfoHealthClassInfoFactory>(engine, L"System Info");
    AddNative<CServicesHealthClassInfoFactory>(engine, L"Services");
    AddNative<CProcHealthClassInfoFactory>(engine, L"Proc");
    AddNative<CUSBDevicesHealthClassInfoFactory>(engine, L"USB Devices");
    AddNative<CNetConnHealthClassInfoFactory>(engine, L"Network Connections");
    AddNative<CCustomScriptHealthClassInfoFactory>(engine, L"CustomScript");
    AddNative<CInstalledAppHealthClassInfoFactory>(engine, L"InstalledApp");
    AddNative<CFileCheckHealthClassInfoFactory>(engine, L"FileCheck");
    engine.InitializeV4SDK();
}
