// Calls on the system VPN configurations of the client's own VPN type
// (kTavioVPNPluginType). Every function logs through the client's logger and
// returns a status; none raises. Values named Copy or Create, and the
// retained results, are released by the caller.
#pragma once

#include <cstdint>

#include "platform/VPNConfiguration/VPNConfiguration.h"

// Enables the plug-in VPN type (once); true when it is enabled.
bool enableVPNPlugin();

// Creates, fills, names and enables a configuration; true when it was created
// and filled (a failed enable still counts). A configuration whose dictionary
// cannot be stored is removed again; one whose secrets are refused (below) is
// kept without them, and the result is false.
bool create_tavio_configuration(CFStringRef name, CFStringRef remoteAddress, CFStringRef authMethod,
                                CFStringRef account, CFStringRef password, CFDictionaryRef vendorData,
                                CFStringRef dnsSuffix);
// 1 when a configuration of the name was found (the first one) and its
// removal asked, else 0.
int delete_tavio_configuration(CFStringRef name);
// 1 when every configuration of the type was removed; 0 when the list cannot
// be read or a removal failed.
int delete_tavio_all_config();
// The first configuration of exactly that name, retained, or null; with
// enable set, a disabled one is enabled first.
VPNConfigurationRef get_tavio_config_byname(CFStringRef name, bool enable);

bool set_vpn_callbacks(VPNConfigurationRef config, VPNConfigurationCallBack statusCallback,
                       VPNConfigurationMessageCallBack messageCallback, VPNConfigurationContext* context);
int reset_vpn_callbacks(VPNConfigurationRef config);

// 0 when started; -1 without a configuration; else the platform's error code
// (never 0).
int start_vpn_connect(VPNConfigurationRef config);
int stop_vpn_connect(VPNConfigurationRef config);
// True without a list; false when nothing needed a stop; else the outcome of
// the last stop tried.
bool stop_active_vpn_connect();

int get_vpn_connection_status(VPNConfigurationRef config);
// The status's name (a constant), or null.
CFStringRef GetVPNConnectionStateInString(int status);

CFDictionaryRef get_vpn_configuration_dictionary(VPNConfigurationRef config);
CFDictionaryRef get_vpn_vendor_directory(VPNConfigurationRef config);
CFStringRef getCertCommonName(VPNConfigurationRef config);
// Retained for the caller.
CFDataRef GetVPNConfigurationLocalCertificate(VPNConfigurationRef config);
CFStringRef get_remote_address(VPNConfigurationRef config);
CFDataRef GetVPNConfigurationECCertificate(VPNConfigurationRef config);
CFStringRef GetVPNConfigurationECPassword(VPNConfigurationRef config);
CFStringRef get_auth_method(VPNConfigurationRef config);
bool get_ike_version(VPNConfigurationRef config, int* ikeVersion);
// Out values are retained for the caller.
int get_user_usernam_password(VPNConfigurationRef config, CFStringRef* userName, CFStringRef* password);
int get_max_session_timeout(VPNConfigurationRef config);

// VPNConfigurationSetVendorData and VPNConfigurationSet for every writer of
// this system. While the string cipher has no key set of a key file
// (VPNKeySetProtectsSecrets), the secrets ("xauthpassword", "psk_encrypted",
// "ecpass" and "eccert" of the vendor data, "AuthPassword" of the
// configuration dictionary) are left out with an error line, the rest is
// stored, and the result is false.
bool set_vpn_vendor_data(VPNConfigurationRef config, CFDictionaryRef vendorData);
bool set_vpn_configuration_data(VPNConfigurationRef config, CFDictionaryRef configuration);

bool update_vendor_data_for_config(VPNConfigurationRef config, CFStringRef key, CFTypeRef value);
CFStringRef copy_vpn_config_plugin_version();
CFStringRef copy_plugin_version_of_vpn_config(VPNConfigurationRef config);
bool set_vendor_data_in_all_config(CFDictionaryRef vendorData);
bool set_configuration_data_in_all_config(CFDictionaryRef configuration);
