#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/): for the
statement-of-health readers the golden vectors of the unit tests (the worked
request and response lists, their compressed forms and the golden network
packets), for the other readers small hand-made inputs."""
import base64
import json
import os
import plistlib
import struct
import zlib

from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

HERE = os.path.dirname(os.path.abspath(__file__))


def h(text):
    return bytes.fromhex(text)


def tlv(kind, value):
    return kind.to_bytes(2, "big") + len(value).to_bytes(2, "big") + value


HEADER = h("0002000400635302 000A000444415A41 0006000401000000 0009000101")
REQUEST_CLASS = h("0008000106 0007001B00006353FFFF000101FFFE000102FFFD000341707000010002 6162")
RESPONSE_CLASS = h("0008000106 0004000400000005 "
                   "0007002300006353FFFF000101FFFE000103FFFD0003417070FFFC00040000000500010002 6162")
QUARANTINE = h("0007000B00006353FFFB0003466978")
REQUEST = HEADER + REQUEST_CLASS
RESPONSE = HEADER + QUARANTINE + RESPONSE_CLASS
ID = HEADER[:8]


def vendor(payload):
    return tlv(7, h("00006353") + payload)


COMPRESSED_REQUEST = ID + vendor(zlib.compress(REQUEST[8:]))
COMPRESSED_RESPONSE = ID + tlv(4, h("00000005")) + vendor(zlib.compress(RESPONSE[8:]))

CORR = bytes(range(24))


def packet(request, sohs, codes=b""):
    ms = h("00000137") + bytes([3, 0x11 if request else 0x01])
    ms += bytes([1]) + h("00000001 00000000 00000000 0000 0000 0000")
    ms += bytes([5]) + h("0004") + b"abc\0" + bytes([6]) + CORR
    ms += bytes([2, 0, 9]) + b"\xff" * 8 + h("0001") + b"\0"
    ms += bytes([8]) + h("00000000") + b"\x01"
    if codes:
        ms += bytes([4 if request else 7]) + len(codes).to_bytes(2, "big") + codes
    ssoh = tlv(2, h("00013700")) + tlv(7, ms)
    sub = h("0007001E00000137") + CORR + bytes([1 if request else 0, 0])
    body = sub + ssoh + b"".join(sohs)
    return h("0007") + (len(body) + 8).to_bytes(2, "big") + h("00000137 0002") + \
        len(body).to_bytes(2, "big") + body


SEEDS = {
    "soh_reader": {
        "request": REQUEST,
        "response": RESPONSE,
        "compressed_request": COMPRESSED_REQUEST,
        "kinds": ID + tlv(1, b"\1") + tlv(3, h("7F000001")) + tlv(5, bytes(16)) + tlv(12, bytes(8)) +
                 tlv(13, h("80000008")) + tlv(14, b"\2") + tlv(15, bytes(16)) + tlv(16, b"\0"),
    },
    "soh_decoder": {
        "request": b"\0" + REQUEST,
        "response": b"\1" + RESPONSE,
        "compressed_request": b"\2" + COMPRESSED_REQUEST,
        "compressed_response": b"\3" + COMPRESSED_RESPONSE,
        "two_classes": b"\1" + HEADER + RESPONSE_CLASS + RESPONSE_CLASS,
    },
    # A flags byte (bit 0: remediate), then the packet.
    "network_soh": {
        "golden_request": b"\0" + packet(True, []),
        "request_with_soh": b"\0" + packet(True, [REQUEST], h("00000001")),
        "response_with_soh": b"\1" + packet(False, [tlv(2, h("00635301")) + tlv(10, b"x"), RESPONSE],
                                             h("00000005")),
    },
}

# The data cipher with its default key set: IV in front, plain text with its
# NUL, zero fill to the block. A fixed IV keeps the seeds reproducible.
KEY = h("b5674521fea1f35c32fa75a6bc0f34e27781aa16cfe56c1d")
IV = h("0001020304050607")


def encipher(content):
    plain = json.dumps(content, separators=(",", ":"), sort_keys=True).encode() + b"\0"
    plain += b"\0" * (-len(plain) % 8)
    enc = Cipher(TripleDES(KEY), modes.CBC(IV)).encryptor()
    return base64.b64encode(IV + enc.update(plain) + enc.finalize()).decode()


def frame(name, content=None, ident=3):
    envelope = {"id": ident, "name": name}
    if content is not None:
        envelope["content"] = encipher(dict(content, MessageTimeStamp="1700000000", id="18bcfe56800-a-00ff"))
    text = json.dumps(envelope, separators=(",", ":"), sort_keys=True).encode()
    return str(len(text)).encode() + b":" + text + b","


def byte_array(text):
    return [b - 256 if b > 127 else b for b in text]


def plain(kind, content):
    return bytes([0x80, kind]) + json.dumps(content, separators=(",", ":")).encode()


PLIST_HEAD = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n'

SEEDS.update({
    "loopback_message": {
        "banner_and_ping": b"\x40" + frame("Banner", {"os": "macOS", "server": "Quillgate Agent",
                                                       "version": "1.0.0.0"}) + frame("PingRequest"),
        "bounce_interface": b"\x10" + frame("BounceInterfaceRequest", {"ifName": byte_array(b"en0")}, 5),
        "bad_length": b"\x7f" + frame("PingRequest") + b"12x:{}",
        "interface_list": plain(11, {"ifList": [{"ifName": byte_array(b"en0"), "ifType": "WIRED",
                                                 "ipAddress": "10.0.0.2", "macAddress": "aa:bb:cc:dd:ee:ff",
                                                 "isIPv6": False}]}),
        "agent_script": plain(28, {"Name": byte_array(b"check"), "Command": byte_array(b"/bin/true"),
                                   "Path": byte_array(b"/tmp/x.sh"), "ScriptExecutionTimeOut": 30,
                                   "OutputKeysList": ["a", "b"], "DownloadURL": "https://h/x.sh"}),
    },
    "plist": {
        "dict": PLIST_HEAD + b"<dict><key>_items</key><array><dict><key>_name</key><string>a</string>"
                             b"<key>platform_UUID</key><string>U-1</string><key>version</key>"
                             b"<integer>12</integer></dict></array></dict>\n</plist>\n",
        "kinds": PLIST_HEAD + b"<array><real>1.5</real><true/><false/><data>AAE=</data>"
                              b"<date>2024-01-01T00:00:00Z</date><string>a&amp;b<b>x</b></string>"
                              b"</array>\n</plist>\n",
        "unclosed": PLIST_HEAD + b"<dict><key>Volumes</key><array><string>x",
    },
    "properties": {
        "agent_conf": b"# agent\nServerName = server.example\nPort=8443\n\nMode=${HOME}/x\nMode=second\n",
        "malformed": b"a=1\nno equals here\n=empty key\n#c\r\nb = 2 \r\n",
    },
    "strings_file": {
        "quoted": b'/* c */ "key" = "value";\n// line\n"esc" = "a\\"b\\n\\U00e9";\n"alone";\nbare_key = "v";\n',
        "utf16": b"\xff\xfe" + '"k" = "\u00e9";\n'.encode("utf-16-le"),
        "broken": b'"k" = "v"\n"unterminated = ',
    },
    "cf_property_list": {'every_kind': b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n<dict>\n\t<key>a &amp; b</key>\n\t<string>&lt;x&gt; \xc3\xa9&#13;</string>\n\t<key>n</key>\n\t<integer>-9223372036854775808</integer>\n\t<key>r</key>\n\t<real>1.5</real>\n\t<key>t</key>\n\t<true/>\n\t<key>f</key>\n\t<false/>\n\t<key>d</key>\n\t<date>2024-02-29T23:59:58Z</date>\n\t<key>b</key>\n\t<data>\n\tAAH/\n\t</data>\n\t<key>l</key>\n\t<array>\n\t\t<dict/>\n\t\t<array/>\n\t</array>\n</dict>\n</plist>\n', 'entities': b'<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;">]><plist><dict><key>k</key><string>&b;</string></dict></plist>', 'array_root': b'<plist><array><string>a</string></array></plist>', 'binary': b'bplist00\xd0\x08\x00\x00'},
    "html_text": {'styled': b'b>Bold</b> <i>it</i> <u>u</u><br><p>para</p><div>d<span>s</span></div><ul><li>x</li></ul><ol><li>y</li></ol>', 'links': b'a href="https://example.com/x?a=1&amp;b=2">web</a> <a href="mailto:a@example.com">mail</a> <a href="javascript:x()">js</a>', 'dropped': b'script>alert(1)</script><style>p{}</style><img src="http://x/y.png"><head><title>t</title></head>text', 'broken': b'!-- unterminated <b><i></b>'},
    "proc_stat": {
        "plain": b"1234 (sh) S 77 1234 1234 0 -1 4194560 120 0 0 0 1 0 0 0 20 0 1 0 300 1000 50\n",
        "odd_name": b"9 (a) b) (c\ny) R 1 9 9 0",
        "short": b"9 (x) S",
    },
    "proc_net_tcp": {
        "table": b"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                 b"   0: 0100007F:6A43 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12345 1 0000000000000000 100 0 0 10 0\n"
                 b"   1: 0100007F:6A43 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 23456 1 0000000000000000 20 4 30 10 -1\n"
                 b"   2: bad line\n",
    },
    "log_config": {
        "rolling": b'<?xml version="1.0"?>\n<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">'
                   b'<appender name="A" class="RollingFileAppender"><param name="file" value="/tmp/a.log"/>'
                   b'<rollingPolicy><param name="FileNamePattern" value="/tmp/a.%i.log"/>'
                   b'<param name="MaxIndex" value="3"/></rollingPolicy><triggeringPolicy>'
                   b'<param name="MaxFileSize" value="2kb"/></triggeringPolicy><layout>'
                   b'<param name="ConversionPattern" value="%m%n"/></layout></appender>'
                   b'<appender name="A"/><root/></log4j:configuration>\n',
        "undeclared_prefix": b'<log4j:configuration><appender name="A"><param value="k" name="v"/>'
                             b'<param name="only"/></appender></log4j:configuration>',
        "broken": b'<log4j:configuration><appender name="A"><param name="x" value="',
        "doctype": b'<!DOCTYPE a [<!ENTITY e "x">]><log4j:configuration><appender name="&e;"/></log4j:configuration>',
    },
})

NS = "urn:quillgate:sentrel:webauth:v2"


def health_item(records, name="AgentHealthStateInfo"):
    text = json.dumps({"content": {"ifList": records}, "id": 0, "name": name},
                      separators=(",", ":"), sort_keys=True).encode()
    return str(len(text)).encode() + b":" + text + b","


HEALTH_RECORD = {"displayName": byte_array("Wi-Fi \u00e9".encode()), "ifName": byte_array(b"en0"),
                 "ifType": "WIRELESS", "ipAddress": "10.0.0.2", "macAddress": "00:1a:2b:3c:4d:5e",
                 "opaqueAuthState": "op", "healthyDateTime": "2018-Jan-05 14:03:21",
                 "healthyTimeStamp": "1515161001", "enfProfileHQCP": 4}

SEEDS.update({
    "webauth_reply": {
        "auth_status": ('<?xml version="1.0" encoding="UTF-8"?>\n<AuthStatus xmlns="%s"><Status>SUCCESS</Status>'
                        '<StatusMessage>ok &amp; on</StatusMessage><Sohr>0a1B</Sohr>'
                        '<OpaqueAuthState>00ff</OpaqueAuthState><EnfAttributes Name="a" Value="1"/>'
                        '<EnfAttributes Value="2"/></AuthStatus>' % NS).encode(),
        "prefixed": ('<r:Any xmlns:r="%s"><r:Status>3</r:Status><r:Sohr>0</r:Sohr></r:Any>' % NS).encode(),
        "notify": ('<PostureNotifyResponse xmlns="%s"><statusQueryUrlPath>/q?a=1</statusQueryUrlPath>'
                   '</PostureNotifyResponse>' % NS).encode(),
        "reeval": ('<PostureReevalResponse xmlns="%s"><Sohr>00FF10</Sohr></PostureReevalResponse>' % NS).encode(),
        "doctype": ('<!DOCTYPE a [<!ENTITY e "x">]><a xmlns="%s"><Status>&e;</Status></a>' % NS).encode(),
    },
    "health_state_info": {
        "one_record": health_item([HEALTH_RECORD]),
        "two_items": health_item([HEALTH_RECORD]) + b"\n" + health_item([dict(HEALTH_RECORD, opaqueAuthState="x")]),
        "null_names": health_item([dict(HEALTH_RECORD, displayName=None, ifName=None)], "AgentHealthStatus"),
        "bad_types": health_item([dict(HEALTH_RECORD, enfProfileHQCP="4"), 7]) + b"3:abc,",
    },
})


# Agent notices: a type selector byte (index into 0-7, 67-77) and the plain
# body, which the entry enciphers itself.
NOTICE_INDEX = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 7: 7, 67: 8, 68: 9, 69: 10, 70: 11, 71: 12, 72: 13,
                74: 15, 75: 16, 76: 17, 77: 18}


def notice(kind, content):
    return bytes([NOTICE_INDEX[kind]]) + json.dumps(content, separators=(",", ":")).encode()


SEEDS["agent_notices"] = {
    "status": notice(67, {"AgentHealthStatus": {"id": 3, "name": "AgentHealthStatus", "content": {
        "ifName": byte_array(b"en0"), "messages": [byte_array(b"a"), 7, None], "healthStatus": 3,
        "infoUrl": byte_array(b"https://x/"), "isError": True, "message": byte_array(b"e")}},
        "AgentButtonsState": {"content": {"ifName": byte_array(b"en0"), "buttonsState": 5}},
        "AgentNotifyMessage": "x"}),
    "upgrade": notice(70, {"ifName": byte_array(b"en0"), "version": "1.2.3.4", "upgradeAction": "AutoUpdate",
                           "infoUrl": byte_array(b"u")}),
    "display": notice(4, {"level": "INFO", "message": byte_array(b"a\0\0\0b\0\0")}),
    "interface_up": notice(1, {"ifName": byte_array(b"en0"), "ifType": "WIRED", "ipAddress": "",
                               "macAddress": "aa:bb:cc:dd:ee:ff"}),
    "reload": notice(7, {"WaitTime": -5}),
    "service_down": notice(75, {"ifName": byte_array(b"en1"), "serviceMessageType": 4}),
    "settings": notice(74, {"ifName": byte_array(b"en0"), "isHealthOnly": 1, "usernameLabel": "User"}),
    "not_json": bytes([16]) + b"{\"ifName\":[1,",
}

AH_NS = "urn:quillgate:sentrel:agenthelper:v1"
AH_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n'
AH_VM = ('<vmInfoList><userFriendlyName>a &amp; b</userFriendlyName><nameLocation>/vm/a</nameLocation>'
         '<state>1</state><hypervisorType>2</hypervisorType><osType>3</osType><osVersion>12</osVersion>'
         '<osDistName></osDistName><productName>p</productName><productVersion>4.0</productVersion>'
         '<productId>7</productId><vmId>x</vmId></vmInfoList>')

SEEDS["agent_helper_reply"] = {
    "helper": (AH_HEAD + '<agentHelperResponse xmlns="%s">\n\t<status>SUCCESS</status>\n\t<errorCode>0</errorCode>'
               '\n</agentHelperResponse>' % AH_NS).encode(),
    "enum": (AH_HEAD + '<enumVMsResponse xmlns="%s"><status>0</status><errorCode>-1</errorCode>%s%s'
             '</enumVMsResponse>' % (AH_NS, AH_VM, AH_VM.replace("<productId>7</productId>", ""))).encode(),
    "stop": ('<stopVMsResponse xmlns="%s"><errorCode>2</errorCode><status>FAILED</status>'
             '<guestVMNotStopped>g&#xA;1</guestVMNotStopped><guestVMNotStopped/></stopVMsResponse>' % AH_NS).encode(),
    "pause": ('<p:pauseVMsResponse xmlns:p="%s"><p:status>1</p:status><p:errorCode>0</p:errorCode>'
              '<p:guestVMNotPaused>x</p:guestVMNotPaused></p:pauseVMsResponse>' % AH_NS).encode(),
    "doctype": ('<!DOCTYPE a [<!ENTITY e "x">]><a xmlns="%s"><status>&e;</status></a>' % AH_NS).encode(),
}

# Tunnel plug-in messages: a native (little-endian) 64-bit type, then its payload.
def plugin_message(kind, payload=b""):
    return struct.pack("<Q", kind) + payload


def session_info(user, mode=3):
    return struct.pack("<QQQq", 0x0A000102, 0xFFFFFF00, 0x0A000001, mode) + user.ljust(256, b"\0")[:256]


SEEDS["tunnel_plugin"] = {
    "session": plugin_message(1, session_info(b"alice")),
    "tunnel_type": plugin_message(8, session_info(b"", 2)),
    "long_user": plugin_message(1, session_info(b"u" * 256)),
    "stats": plugin_message(2, struct.pack("<QQ", 7, 9)),
    "error": plugin_message(4, struct.pack("<q", -14983)),
    "short_session": plugin_message(1, session_info(b"bob")[:100]),
    "unknown": plugin_message(3, b"\0" * 8),
    "reason": b"-14970",
}

# The notification stand-in's user-info codec: tag byte, then 'S' text and
# 'D' data as 4-byte big-endian length and bytes, 'N' number type (4: signed
# 64-bit) and 8 bytes, 'A' array and 'M' dictionary as count and items.
def cf(value):
    if isinstance(value, str):
        b = value.encode()
        return b"S" + struct.pack(">I", len(b)) + b
    if isinstance(value, bytes):
        return b"D" + struct.pack(">I", len(value)) + value
    if isinstance(value, int):
        return b"N\x04" + struct.pack(">q", value)
    if isinstance(value, list):
        return b"A" + struct.pack(">I", len(value)) + b"".join(cf(v) for v in value)
    return b"M" + struct.pack(">I", len(value)) + b"".join(cf(k) + cf(v) for k, v in value.items())


SEEDS["ui_message"] = {
    "auth_success": cf({"MessageType": 5, "AuthState": 1, "ZARNMsgList": ["a", "b"], "ZARNMsgURL": "",
                        "HealthState": 3}),
    "download_failed": cf({"MessageType": 19, "AutoUpdateFileDownloadError": {
        "NSLocalizedDescription": "No network", "NSLocalizedFailureReason": "Offline",
        "NSLocalizedRecoveryOptions": "Try again"}}),
    "wrong_kinds": cf({"MessageType": "5", "ZARNMsg": 7, "ZARNMsgList": ["x", 1], "HealthState": b"\x01",
                       "ReloadWaitTime": -(2 ** 63)}),
    "nested_deep": cf({"AutoUpdateFileDownloadError": {"a": {"b": {"c": [[[{}]]]}}}}),
    "cut_short": cf({"MessageType": 12, "ZARNMsg": "notice"})[:-3],
    # Numbers near 2^30 whose sum overflowed a signed counter in the entry.
    "number_sum_wraps": base64.b64decode("TQAAAAJTAAAAC01lc3NhZ2VUeXBlTgQAAAAAQAAADFMAAAAHWkFSTk1zZ1MAAAAGbm90AE1z"),
}


def control(chunk, *frames):
    return bytes([chunk]) + b"".join(str(len(f)).encode() + b":" + f + b"," for f in frames)


def control_frame(name, ident, content):
    return json.dumps({"id": ident, "name": name, "content": content}, separators=(",", ":")).encode()


SEEDS["control_channel"] = {
    "requests": control(255, control_frame("Bounce", 3, {"message": "m", "infoUrl": "https://ps.example.com/x"}),
                        control_frame("Notification", 5, {"message": "n", "infoUrl": "http://evil.example/"}),
                        control_frame("RestartSession", 7, {}), control_frame("RegisterAck", 9, ""),
                        control_frame("KeepAliveAck", 11, "")),
    "split": control(3, control_frame("Notification", 3, {"message": "split", "infoUrl": "https://[::1]/"})),
    "even_ids": control(255, control_frame("Register", 4, {"ip": "1.2.3.4", "os": "Darwin", "type": "Sentrel",
                                                           "host_id": "h", "opaqueAuthState": "", "requestAck": True}),
                        control_frame("KeepAlive", 6, {"requestAck": True})),
    "bad_types": control(255, control_frame("Bounce", 3, {"message": 5, "infoUrl": "x"}),
                         control_frame("Banner", 5, {}), control_frame("Register", 8, {"ip": 1})),
    "junk": bytes([255]) + b"5:hello,3:[1],99999999:",
}


def netlink(kind, fixed, attributes=b""):
    body = fixed + b"\0" * ((-len(fixed)) % 4) + attributes
    return struct.pack("=IHHII", 16 + len(body), kind, 0, 0, 0) + body


def rtattr(kind, value):
    data = struct.pack("=HH", 4 + len(value), kind) + value
    return data + b"\0" * ((-len(data)) % 4)


SEEDS["netlink_route"] = {
    "address_and_link": netlink(20, struct.pack("=BBBBI", 2, 24, 0, 0, 3), rtattr(3, b"eth0\0"))
    + netlink(16, struct.pack("=BBHiII", 0, 0, 1, 3, 0, 0), rtattr(3, b"eth0\0")),
    "ipv6_no_label": netlink(21, struct.pack("=BBBBI", 10, 64, 0, 0, 4)),
    "truncated": netlink(20, struct.pack("=BBBBI", 2, 24, 0, 0, 3), rtattr(3, b"eth0\0"))[:22],
    "long_attribute": netlink(17, struct.pack("=BBHiII", 0, 0, 1, 6, 0, 0), struct.pack("=HH", 400, 3) + b"wl"),
}

VPN_RECORD = (b'{"id": "A1", "type": "com.example.vpn", "name": "Gateway", "enabled": true, "status": 0, '
              b'"configuration": {"RemoteAddress": {"string": "vpn.example.com"}}, '
              b'"vendorData": {"eccert": {"data": "MIIB"}, "maxsessiontime": {"string": "60"}, '
              b'"domains": {"array": [{"string": ".corp"}, {"integer": 1}, {"real": 0.5}, {"bool": true}]}, '
              b'"inner": {"dictionary": {"k": {"string": "v"}}}}}')
SEEDS["vpn_state_file"] = {
    "one_configuration": b'{"version": 1, "enabledTypes": ["com.example.vpn"], "configurations": [' + VPN_RECORD + b"]}",
    "twice_the_same_id": b'{"version": 1, "configurations": [' + VPN_RECORD + b", " + VPN_RECORD + b"]}",
    "bad_base64": b'{"version": 1, "configurations": [{"id": "A", "type": "t", "name": "n", "enabled": true, '
    b'"vendorData": {"k": {"data": "A=B="}}}]}',
    "cut_short": b'{"version": 1, "configurations": [' + VPN_RECORD[:90],
    # Two ids that only stray bytes tell apart; a name that is UTF-8.
    "stray_bytes_in_ids": b'{"version": 1, "enabledTypes": ["t"], "configurations": ['
    b'{"id": "A0\xca", "type": "t", "name": "Caf\xc3\xa9", "enabled": true}, '
    b'{"id": "A0\xc1", "type": "t", "name": "n", "enabled": true}]}',
    "deep": b'{"version": 1, "configurations": [{"id": "A", "type": "t", "name": "n", "enabled": true, '
    b'"configuration": {"k": ' + b'{"array": [' * 40 + b'{"string": "x"}' + b"]}" * 40 + b"}}]}",
}

def agent_request(operation, arguments):
    payload = b'{"operation": "' + operation + b'", "arguments": ' + arguments + b"}"
    return str(len(payload)).encode() + b":" + payload + b","


SEEDS["vpn_agent_requests"] = {
    "every_operation": agent_request(b"start", b'{"id": "5F0C"}')
    + agent_request(b"stop", b'{"id": "5F0C"}')
    + agent_request(b"sendMessage", b'{"id": "5F0C", "type": 9}')
    + agent_request(b"failsCall", b'{"call": "VPNConfigurationSet"}')
    + agent_request(b"connectionError", b'{"id": "5F0C"}')
    + agent_request(b"journal", b"{}"),
    "bad_arguments": agent_request(b"sendMessage", b'{"id": "../x", "type": -1}')
    + agent_request(b"start", b"[1]")
    + agent_request(b"launch", b"{}"),
    "other_user": b"!" + agent_request(b"journal", b"{}"),
    "oversize_frame": b"99999999999:",
    "not_json": b"8:not json," + agent_request(b"journal", b"{}"),
}

SEEDS["korvel_hex"] = {
    "empty_text": b"00112233445566778899aabbccddeeff",
    "upper_case": b"00112233445566778899AABBCCDDEEFF0011223344556677",
    "odd_length": b"00112233445566778899aabbccddeeff0",
    "not_hex": b"zz11g233-4+5 6778899aabbccddeeffxyz0",
    "short": b"0011223344556677001122334455667",
    "misaligned": b"0011223344556677001122334455667788",
    "one_digit": b"7",
    "zero_inside": b"0011\x002233445566778899aabbccddeeff",
}

# Stored VPN profiles (property lists) and VPN cipher texts.
PLIST = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">%s</plist>'
CONTROLLERS = (b"<key>controllers</key><array><dict><key>address</key><string>gw.example.com</string>"
               b"<key>internal_ip</key><string>10.0.0.1</string></dict><string>odd</string></array>")
AUTH = b"<key>auth_profiles</key><array><dict><key>name</key><string>staff</string></dict></array>"
SEEDS["tavio_profile"] = {
    "stored": PLIST % (b"<dict><key>name</key><string>Corp</string>" + CONTROLLERS + AUTH +
                       b"<key>login</key><dict><key>tavio_save_passwords</key><string>1</string></dict>"
                       b"<key>password</key><string>00112233445566778899aabbccddeeff</string>"
                       b"<key>default_controller</key><dict><key>address</key><string>gw.example.com</string>"
                       b"</dict><key>on_demand_enabled</key><true/></dict>"),
    "wrong_types": PLIST % (b"<dict><key>controllers</key><array><dict><key>address</key><integer>1</integer>"
                            b"</dict></array>" + AUTH + b"<key>username</key><real>2.5</real>"
                            b"<key>default_auth_profile</key><array/></dict>"),
    "legacy": PLIST % (b"<dict><key>controller_list</key><dict><key>controller_list</key><array><dict><key>c"
                       b"</key><dict><key>address</key><string>a</string><key>description</key><string>A"
                       b"</string></dict></dict></array></dict><key>UserDefault</key><dict><key>UserDefault"
                       b"</key><string>A</string></dict></dict>"),
    "no_controllers": PLIST % (b"<dict>" + AUTH + b"</dict>"),
    "cipher_text": b"00112233445566778899aabbccddeeff0011223344556677",
    "cipher_odd": b"00112233445566778899AABBCCDDEEFF7",
}

# Gateway configuration and version documents.
GATEWAY = (b"<tavio_profile><name>Corp</name><tavio_controllers_load_balance>1</tavio_controllers_load_balance>"
           b"<num_controllers>2</num_controllers><controllers><controller><address>gw1</address><description>"
           b"Gateway</description></controller><controller><address>gw2</address><internal_ip>10.0.0.2"
           b"</internal_ip><description>Gateway</description></controller></controllers>"
           b"<num_auth_profiles>1</num_auth_profiles><auth_profiles><auth_profile><name>staff</name>"
           b"</auth_profile></auth_profiles><login><tavio_save_passwords>1</tavio_save_passwords></login>"
           b"<ike><ishex_psk>true</ishex_psk><hash>SHA</hash></ike><ipsec><num_transforms>1</num_transforms>"
           b"<transform_sets><transform_set><name>t</name></transform_set></transform_sets></ipsec>"
           b"<num_split_tunnels>1</num_split_tunnels><split_tunnels><split_tunnel><address>192.0.2.0</address>"
           b"</split_tunnel></split_tunnels></tavio_profile>")
SEEDS["gateway_document"] = {
    "profile": b'<?xml version="1.0" encoding="UTF-8"?>\n' + GATEWAY,
    "versions": b"<tavio_versions><tavio><platform>osx</platform><version> 4.2 </version></tavio></tavio_versions>",
    "entities": b'<!DOCTYPE tavio_profile [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><tavio_profile>'
                b"<name>&b;</name><num_controllers>1</num_controllers><controllers><controller><address>&b;"
                b"</address></controller></controllers></tavio_profile>",
    "broken": b"<tavio_profile><num_controllers>9</num_controllers><controllers><controller><address>gw",
    "no_controllers": b"<other><name>x</name></other>",
}

# Profile store files: the current layout and the legacy one.
SEEDS["profile_store"] = {
    "current": PLIST % (b"<dict><key>profiles</key><array><dict><key>tavio_profile</key><dict><key>name</key>"
                        b"<string>A</string>" + CONTROLLERS + AUTH + b"</dict></dict><dict><key>tavio_profile</key>"
                        b"<dict><key>name</key><string>B</string>" + CONTROLLERS + AUTH + b"</dict></dict>"
                        b"<string>odd</string><dict><key>tavio_profile</key><dict/></dict></array>"
                        b"<key>default_profile</key><string>B</string><key>Version</key><string>2.0</string>"
                        b"</dict>"),
    "legacy": SEEDS["tavio_profile"]["legacy"],
    "wrong_types": PLIST % b"<dict><key>profiles</key><dict/><key>default_profile</key><integer>1</integer></dict>",
}

# Server lists of the agent parameters: domain, override and non-domain
# servers of both families, node details for the name modes, load balance on.
SEEDS["agent_settings"] = {
    "server_lists.json": json.dumps({
        "nodeIp": ["192.0.2.1", "192.0.2.2", " 192.0.2.3 ", ""],
        "nodeIpv6": ["2001:db8::1", "2001:db8::2"],
        "domain": "corp",
        "nodes": {"corp": ["192.0.2.2"], "other": ["192.0.2.1"]},
        "nodesIpv6": {"corp": ["2001:db8::2"]},
        "domainNodes": {"corp": [" 192.0.2.9 ", "2001:db8::9", "name.example", ""]},
        "nodeDetails": [{"192.0.2.1": {"hostName": "srv1", "fqdn": "srv1.corp.example"},
                         "192.0.2.2": {"hostName": "", "fqdn": ""}}],
        "nodeDetailsIpv6": [{"2001:db8::1": {"hostName": "srv6", "fqdn": ""}}],
        "EnableClientLoadBalance": "TRUE",
        "ServerCommunicationMode": "HostName",
    }, sort_keys=True).encode(),
}

# Enforcement attributes of a reply, one "name=value" a line: every known
# name, repeats, bad numbers, out-of-range delays, unknown and empty names.
SEEDS["enf_attrs"] = {
    "every_attribute": b"SessionTimeout=3600\nBounceClient=true\nBounceDelay=15\nAgentScript={\"name\":\"s.sh\"}\n"
                       b"HideRetryButton=TRUE\nHideLogoutButton=false\nHideQuitOption=true\nMessage=Welcome\n"
                       b"Message=Gr\xc3\xbc\xc3\x9fe\nHealthCheckQuietPeriod=24\nSDKType=V4\n"
                       b"ShowCustomRemediationUI=true\nAutoUpdateAgentLibrary=true\n"
                       b"ShowPostureResultsInGuestPage=true\nEnableEvilTwinDetection=true",
    "bad_numbers": b"SessionTimeout=3600\nSessionTimeout=x\nSessionTimeout=60s\nSessionTimeout=\n"
                   b"BounceDelay=4294967301\nBounceDelay=2147483648\nBounceDelay=-2147483649\n"
                   b"HealthCheckQuietPeriod=0\nHealthCheckQuietPeriod=-3\nHealthCheckQuietPeriod=99999999999",
    "unknown_names": b"sessiontimeout=5\n=5\nnovalue\n\nMessage\nMessage=\xff\xfe",
}

# Disk listings as diskutil prints them (plistlib writes the same form): a
# disk with partitions, one without a BSD name, mixed-case roles, a container
# without volumes, and wrong types where arrays and dictionaries belong.
def disk_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML)


SEEDS["disk_list"] = {
    "list": disk_plist({"AllDisksAndPartitions": [
        {"Content": "GUID_partition_scheme", "DeviceIdentifier": "disk0", "Partitions": [
            {"Content": "EFI", "DeviceIdentifier": "disk0s1", "VolumeName": "EFI"},
            {"Content": "Apple_APFS", "DeviceIdentifier": "disk0s2"}]},
        {"Content": "", "Partitions": [{"DeviceIdentifier": "disk1s1", "MountPoint": "/", "VolumeName": "Mac"}]},
        "not a disk", {"Partitions": "not an array"}]}),
    "apfs": disk_plist({"Containers": [
        {"Volumes": [{"DeviceIdentifier": "disk1s1", "Name": "Mac", "Roles": ["System", "SYSTEM", 7]},
                     {"DeviceIdentifier": "disk1s2", "Roles": ["Preboot"]}, "volume"]},
        {"Name": "no volumes"}, {"Volumes": {"not": "an array"}}]}),
    "wrong_root": disk_plist(["AllDisksAndPartitions", "Containers"]),
}

# Location lists of the disk-encryption class: a 16-bit big-endian byte count
# before each item; short counts and trailing bytes.
SEEDS["locations_list"] = {
    "two": struct.pack(">H", 12) + b"Macintosh HD" + struct.pack(">H", 6) + "Caf\u00e9 ".encode(),
    "empty_item": struct.pack(">H", 0),
    "long_count": struct.pack(">H", 7) + b"abcde",
    "odd_byte": b"\x00",
}

# Stored credentials: Base64 of the data cipher's lower-case hex text of the
# JSON record; a valid record of another machine, and broken layers.
def stored_hex(text):
    plain = text + b"\0"
    plain += b"\0" * (-len(plain) % 8)
    enc = Cipher(TripleDES(KEY), modes.CBC(IV)).encryptor()
    return (IV + enc.update(plain) + enc.finalize()).hex().encode()


SENTREL_RECORD = json.dumps({"username": "alice", "password": "cGFzcw==", "hash": "00" * 32,
                             "host_id": "5d41402abc4b2a76b9719d911017c592", "TimeStamp": 1797201575},
                            separators=(",", ":")).encode()
SEEDS["sentrel_info"] = {
    "record": base64.b64encode(stored_hex(SENTREL_RECORD)),
    "cut_cipher": base64.b64encode(stored_hex(SENTREL_RECORD)[:-21]),
    "bad_json": base64.b64encode(stored_hex(b'{"username":"alice",')),
    "wrong_types": base64.b64encode(stored_hex(b'{"username":1,"password":[],"hash":{},"host_id":true}')),
    "bad_base64": b"!!!!not base64",
}

# Keychain items: a 0 byte and DER certificate bytes, or another first byte
# and the text of an access-list file.
SEED_CERT = bytes.fromhex(
    "308201df30820184a00302010202145f74715d5553fc39e01854779a4c487216a79d5b300a06082a8648ce3d04030230"
    "263112301006035504030c095365656420557365723110300e060355040a0c074578616d706c65301e170d3236313231"
    "363035323433395a170d3336313231333035323433395a30263112301006035504030c09536565642055736572311030"
    "0e060355040a0c074578616d706c653059301306072a8648ce3d020106082a8648ce3d03010703420004b8c7574022cf"
    "2644dc21ec81de63e7f862e1b4362889b6472685818c8889581ff3fc172ab9f185de75b475781094f0b7dcca1dc7e61d"
    "556a7a6eed8b8e1a3efba3818f30818c301d0603551d0e041604143a2758810827a1a83eca90584c9d5893c9894a9e30"
    "1f0603551d230418301680143a2758810827a1a83eca90584c9d5893c9894a9e300f0603551d130101ff040530030101"
    "ff30390603551d1104323030820b76706e2e6578616d706c65a021060a2b060104018237140203a0130c117573657240"
    "636f72702e6578616d706c65300a06082a8648ce3d04030203490030460221008d62b815381029f62631f62e1ce9d482"
    "b0c4b3ae3a4de408981774ecb481d4e5022100ec5b3d75eb0484bad8c0be775b5ecd15099391c944b32a872e4174533e"
    "e99d42")
SEEDS["keychain"] = {
    "certificate": b"\x00" + SEED_CERT,
    "truncated_certificate": b"\x00" + SEED_CERT[:200],
    "access": b"\x01" + b'{"acls":[{"authorizations":["ACLAuthorizationDecrypt","ACLAuthorizationSign"],'
              b'"applications":["/usr/libexec/neagent"],"description":"user","prompt":0},'
              b'{"authorizations":["ACLAuthorizationChangeACL"],"description":"user","prompt":1}]}',
    "wrong_types": b"\x01" + b'{"acls":[{"authorizations":"ACLAuthorizationDecrypt","applications":[1],"prompt":-1}]}',
    "deep": b"\x01" + b'{"acls":' + b"[" * 64 + b"]" * 64 + b"}",
}

# vpnkeeperd's requests: netstring frames of {"operation", "arguments":
# {"args": [null or {"plist": XML}]}}.
def vpn_request(operation, *args):
    import json
    items = [None if a is None else {"plist": '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">'
             + a + "</plist>\n"} for a in args]
    payload = json.dumps({"operation": operation, "arguments": {"args": items}}).encode()
    return str(len(payload)).encode() + b":" + payload + b","


SEEDS["remote_vpn_request"] = {
    "status": vpn_request("getVPNStatusForAdaptor:", "<string>gw1</string>"),
    "create": vpn_request(
        "createConfigurationWithAdaptorName:accountName:password:server:authMethod:dnsSuffix:vendorData:",
        "<string>gw1</string>", "<string>alice</string>", "<string>pw</string>",
        "<string>vpn.example.com</string>", "<string>password</string>", None,
        "<dict><key>maxsessiontime</key><string>60</string></dict>"),
    "set_vendor": vpn_request("setVendorData:forAdaptor:", "<dict><key>k</key><data>AAEC</data></dict>",
                              "<string>gw1</string>"),
    "array": vpn_request("createConfigurations:", "<array><string>a</string></array>"),
    "wrong_kind": vpn_request("createConfigurations:", "<string>a</string>"),
    "unknown": vpn_request("launch:", "<string>a</string>"),
    "two": vpn_request("enableVPNConfigurations") + vpn_request("removeAllConfigurations"),
}

# Gateway login pages: a list of profiles, "N/A" alone, a list line too short
# to hold one, no marker, bytes that are not UTF-8.
GATEWAY_MARKER = b"var tavio_auth_profiles = new Array("
SEEDS["gateway_page"] = {
    "profiles": b"<script>\n" + GATEWAY_MARKER + b'"Staff/staff/x","N/A",Guests/guests,bare);//list\n</script>',
    "none": GATEWAY_MARKER + b'"N/A");//list\n',
    "short": GATEWAY_MARKER + b");//list",
    "no_marker": b"<html><body>login</body></html>\n",
    "not_utf8": b"\xff\xfe" + GATEWAY_MARKER + b"a/\xc3(/b,\xe2\x82/c/d);//list\r\n",
}

SEEDS["banner_navigation"] = {
    "web": b"10.0.0.1\nhttps://user@vendor.example:8443/a?b#c",
    "anchor": b"10.0.0.1\n10.0.0.1#terms",
    "script": b"about:blank\njavascript:alert(1)",
    "hostless": b"10.0.0.1\nhttps:///path",
    "bracket": b"10.0.0.1\nhttps://[2001:db8::1",
    "controls": b"10.0.0.1\nhttps://vendor.example/\x00\x7f",
}

# Notification-bus frames as a connecting process writes them: "QSDN", the
# payload length (4 bytes, big-endian), the payload: version 1, flags (1
# object, 2 user info), then name, object and user info, each a 4-byte
# big-endian length and bytes.
def bus_payload(name, obj=None, info=None, flags=None):
    counted = lambda b: struct.pack(">I", len(b)) + b
    if flags is None:
        flags = (1 if obj is not None else 0) | (2 if info is not None else 0)
    return bytes([1, flags]) + counted(name) + (counted(obj) if obj is not None else b"") + \
        (counted(info) if info is not None else b"")


def bus(name, obj=None, info=None, flags=None):
    payload = bus_payload(name, obj, info, flags)
    return b"QSDN" + struct.pack(">I", len(payload)) + payload


SEEDS["notification_bus"] = {
    "restart_sessions": bus(b"com.korvelnetworks.sentrel.notificationcenter", b"RestartSentrelSessions", cf({})),
    "activate": bus(b"QSActivateApplication", b"4242"),
    "auto_update": bus(b"sentrleAutoUpdateNotificationUI", None,
                       cf({"MessageType": 19, "DownloadProgress": 40, "ZARNMsgList": ["a", "b"]})),
    "name_only": bus(b"n"),
    "not_utf8": bus(b"\xc3(", b"\xff", cf({"k": b"\x00"})),
    "bad_user_info": bus(b"n", b"o", b"\x07"),
    "unknown_flag": bus(b"n", b"o", None, 5),
    "trailing_in_payload": b"QSDN\x00\x00\x00\x08" + bus_payload(b"n") + b"x",
    "after_the_frame": bus(b"n", b"o") + bus(b"second"),
    "bad_magic": b"QSDM" + bus(b"n")[4:],
    "over_the_cap": b"QSDN\x00\x04\x00\x01" + bus_payload(b"n"),
    "short_frame": bus(b"name", b"object")[:-3],
}


# Class response list values: a selector byte (FuzzClassResponses), then the
# attribute's value; texts are counted by a 2-byte big-endian length.
def counted(text):
    return len(text).to_bytes(2, "big") + text


SCRIPT = {"Name": "check", "Path": "/Library/Scripts/check.sh", "Command": "/bin/sh check.sh",
          "ExecutionLevel": "System", "OSType": "macOS", "SHA256": "ab12", "WaitTime": "5",
          "ScriptExecutionTimeOut": "60", "OutputFormat": "JSON", "OutputKeysList": ["a", "b"],
          "HealthCollectionInterval": "300", "GracePeriod": "600", "SuccessMsg": "ok",
          "FailureMsg": "bad"}
SEEDS["class_responses"] = {
    "services": b"\0" + counted(b"com.apple.screensharing") + counted(b"org.example.agent \xc3\xa9"),
    "services_cut": b"\0" + counted(b"com.apple.ftp")[:-3],
    "apps": b"\1" + counted(b"Safari") + counted(b"") + counted(b"Firefox"),
    "apps_regex": b"\2" + counted(b"^Zoom.*") + counted(b"\1") + counted(b"Slack") + counted(b"\0"),
    "apps_message": b"\3" + counted(b"Skype") + counted(b"Remove Skype, please."),
    "files": b"\4" + counted(b"/etc/hosts") + counted(b"$HOME/Library/x.plist") + b"\0",
    "net_types": b"\5" + bytes([1, 2, 3, 4, 0, 9]),
    "procs": b"\6" + counted(b"Safari") + counted(b"Web browser") + counted(b"/Applications/Safari.app") +
             counted(b"x") + counted(b"X") + counted(b""),
    "scripts": b"\7" + json.dumps([SCRIPT, dict(SCRIPT, Name="other", ExecutionLevel="User"), 5,
                                   {"Name": "bad"}]).encode(),
    "remediation": b"\x08" + json.dumps(dict(SCRIPT, DownloadURL="https://ps.example.com/fix.sh",
                                            SignerName="Signer")).encode(),
}

# The agent readers: the first byte names the reader (AgentReadersFuzzEntry.h).
AGENT_SCRIPT = {"Name": "disk_check", "Path": "/Library/Scripts/disk_check.sh", "Command": "/bin/sh /Library/Scripts/disk_check.sh -v",
          "ExecutionLevel": "System", "OSType": "Mac", "SHA256": "ab" * 32, "WaitTime": "5", "PassResults": "true",
          "SuccessMsg": "ok", "FailureMsg": "failed", "ProgressMsg": "checking", "Description": "disk",
          "DownloadURL": "https://ps.example.com/scripts/disk_check.sh", "ValidateURLCert": "true",
          "ScriptExecutionTimeOut": "60", "SignerName": "", "OutputFormat": "keyValuePair",
          "OutputKeysList": ["free", "used"], "HealthCollectionInterval": "300", "GracePeriod": "0"}


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


MONITOR_INFO = {"id": 0, "name": "HealthMonitorInfo", "content": {
    "DateTime": "2026-12-17 10:00:00", "TimeStamp": "1797501600",
    "SystemMonitorInfo": {"UserNotification": True, "CollectHealth": True},
    "ServicesMonitorInfo": {"UserNotification": False, "CollectHealth": True, "InfoList": ["sshd", "cron"]},
    "ProcessesMonitorInfo": {"UserNotification": True, "CollectHealth": True, "InfoList": [
        {"Name": "Finder", "MD5CheckSumList": ["0123456789abcdef0123456789abcdef"]}, {"Name": "Dock"}]},
    "PatchManagementMonitorInfo": {"UserNotification": True, "CollectHealth": True, "InfoList": {
        "AppName": "Software Update", "SearchCriteria": 1, "MissingPatchesList": ["KB1", "KB2"],
        "LastScanDateTime": "2026-12-16", "LastScanTimeStamp": "1797400000", "GracePeriod": 3600,
        "ScanInterval": 86400}},
    "DiskEncMonitorInfo": {"UserNotification": True, "CollectHealth": True, "InfoList": [
        {"AppName": "FileVault", "InfoList": [{"Location": "/", "State": 1}, {"Location": "/data", "State": 0}]}]},
    "InstalledAppMonitorInfo": {"UserNotification": True, "CollectHealth": False, "InfoList": [
        {"AppName": "Safari", "RegexEnabled": False}, {"AppName": "^Zoom.*", "RegexEnabled": True}]},
    "FileCheckMonitorInfo": {"UserNotification": True, "CollectHealth": True, "InfoList": ["/etc/hosts"]},
    "CustomScriptMonitorInfo": {"UserNotification": True, "CollectHealth": True, "InfoList": [
        {"id": 0, "name": "AgentScriptRequest", "content": AGENT_SCRIPT}]},
}}
MONITOR_TEXT = compact(MONITOR_INFO)
SERVICES_TEXT = compact({"id": 0, "name": "HealthMonitorInfo", "content": {
    "ServicesMonitorInfo": {"UserNotification": False, "CollectHealth": True, "InfoList": ["sshd"]}}})

PS_COMMANDS = (b"    PID COMMAND\n      1 /sbin/launchd\n     88 /System/Library/CoreServices/loginwindow.app/"
               b"Contents/MacOS/loginwindow console\n    412 /System/Library/CoreServices/Finder.app/Contents/"
               b"MacOS/Finder\n")
PS_USERS = b"    1     0 launchd\n   88   501 loginwindow\n  412   501 Finder\n 1201   502 loginwindow\n"
PORTS = (b"\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: 00:1c:42:aa:bb:cc\n"
         b"\nHardware Port: Wi-Fi\nDevice: en1\nEthernet Address: 8c:85:90:11:22:33\n"
         b"\nHardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: N/A\n"
         b"\nVLAN Configurations\n===================\n")
APPS = (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<array>\n\t<dict>\n'
        b"\t\t<key>_dataType</key>\n\t\t<string>SPApplicationsDataType</string>\n\t\t<key>_items</key>\n"
        b"\t\t<array>\n\t\t\t<dict>\n\t\t\t\t<key>_name</key>\n\t\t\t\t<string>Safari</string>\n"
        b"\t\t\t\t<key>path</key>\n\t\t\t\t<string>/Applications/Safari.app</string>\n"
        b"\t\t\t\t<key>version</key>\n\t\t\t\t<string>17.1</string>\n"
        b"\t\t\t\t<key>app_store</key>\n\t\t\t\t<string>no</string>\n"
        b"\t\t\t\t<key>has64BitIntelCode</key>\n\t\t\t\t<string>yes</string>\n"
        b"\t\t\t\t<key>runtime_environment</key>\n\t\t\t\t<string>arch_x86</string>\n"
        b"\t\t\t</dict>\n\t\t\t<dict>\n\t\t\t\t<key>_name</key>\n\t\t\t\t<string>Safari</string>\n"
        b"\t\t\t\t<key>path</key>\n\t\t\t\t<string>/Volumes/Old/Safari.app</string>\n"
        b"\t\t\t\t<key>version</key>\n\t\t\t\t<integer>16</integer>\n\t\t\t</dict>\n"
        b"\t\t</array>\n\t</dict>\n</array>\n</plist>\n")
CODESIGN = (b"Executable=/Applications/QuillgateSentrel.app/Contents/MacOS/QuillgateSentrel\n"
            b"Identifier=QuillgateSentrel\nFormat=bundle\n"
            b"CodeDirectory v=1 size=1466 flags=0x0(none) hashes=12 location=detached\n"
            b"Hash type=sha256 size=32\nCDHash=" + b"3f" * 32 + b"\nSignature size=1466\n"
            b"Authority=Developer ID Application: Example Maker (AB12CD34EF)\n"
            b"Authority=Developer ID Certification Authority\nAuthority=Example Root CA\n"
            b"Sealed Resources=files=12\n")
PKGUTIL = (b'Package "QuillgateSentrel.pkg":\n   Status: signed by a certificate trusted by the system\n'
           b"   Certificate Chain:\n    1. Developer ID Installer: Example Maker (AB12CD34EF)\n"
           b"       Expires: 2031-02-01 12:00:00 +0000\n       SHA256 Fingerprint:\n"
           b"           " + b" ".join([b"A1"] * 16) + b"\n           " + b" ".join([b"B2"] * 16) + b"\n"
           b"       ------------------------------------------------------------------------\n"
           b"    2. Developer ID Certification Authority\n       Expires: 2031-02-01 12:00:00 +0000\n")
SEEDS["agent_readers"] = {
    "script_request": b"0" + compact(AGENT_SCRIPT),
    "script_request_json_output": b"0" + compact(dict(AGENT_SCRIPT, OutputFormat="json", WaitTime=5, Name=7)),
    "script_request_missing_command": b"0" + b'{"Path":"/p","ExecutionLevel":"User"}',
    "script_list": b"1" + compact([7, AGENT_SCRIPT, {"Name": "dup", "Path": "/first", "Command": "/first",
                                               "ExecutionLevel": "User"}, {"Path": "/unnamed"}]),
    "script_list_not_array": b"1" + compact(AGENT_SCRIPT),
    "monitor_info": b"2" + MONITOR_TEXT,
    "monitor_info_counted": b"2" + str(len(SERVICES_TEXT)).encode() + b":" + SERVICES_TEXT + b",",
    "monitor_info_wrong_types": b"2" + compact({"id": 0, "name": "HealthMonitorInfo", "content": {
        "DateTime": 5, "ServicesMonitorInfo": {"UserNotification": "no", "InfoList": {}},
        "ProcessesMonitorInfo": {"InfoList": [1, {"Name": 2}]}, "DiskEncMonitorInfo": {"InfoList": [{}]},
        "PatchManagementMonitorInfo": {"InfoList": []}, "CustomScriptMonitorInfo": {"InfoList": [None, 3]}}}),
    "monitor_info_unknown_name": b"2" + compact({"id": 0, "name": "NoSuchMessage", "content": {}}),
    "key_value_output": b"3free,used,total\nfree = 10G\n# comment\nused=2G\nfree=11G\n=x\ntotal\n",
    "key_value_no_pairs": b"3free\nno pairs here\n",
    "json_output": b'4free,used,list,obj\n{"free":"10G","used":2,"list":[1,2],"obj":{"a":null},"x":1}\n',
    "json_output_not_object": b"4free\n[1,2,3]",
    "ps_commands": b"5" + PS_COMMANDS,
    "ps_users": b"5" + PS_USERS,
    "ps_bad_lines": b"5  PID COMMAND\n0 kernel\nabc def\n-1 x\n99999999999999999999 big\n   7\n",
    "applications": b"6" + APPS,
    "applications_no_items": b"6" + APPS.replace(b"_items", b"_other"),
    "hardware_ports": b"7" + PORTS,
    "hardware_ports_unpaired": b"7Device: en9\nHardware Port: Orphan\nhardware port: VPN (IPSec)\ndevice: utun3\n",
    "codesign": b"8" + CODESIGN,
    "codesign_no_authority": b"8Executable=/x\nIdentifier=x\n",
    "pkgutil": b"9" + PKGUTIL,
    "pkgutil_untrusted": b'9Package "x.pkg":\n   Status: signed by untrusted certificate\n',
    "pkgutil_no_chain": b"9   Status: signed by a developer certificate issued by Apple\n   Certificate Chain:\n",
}


# The agent's framed message handler: the chunk size less one, then the bytes
# a local service sends (netstring frames of the message envelope).
SEEDS["agent_frames"] = {
    "banner_and_response": b"\xff" + frame("Banner", {"os": "macOS", "server": "Quillgate Agent",
                                                      "version": "1.0.0.0"}) + frame("PingResponse", None, 4),
    "split_notice": b"\x02" + frame("DisplayMessageRequest", {"level": "INFO", "message": byte_array(b"hi")}, 7),
    "bad_length_then_frame": b"\x10" + b"99999999:" + frame("PingRequest"),
    "not_json": b"\x40" + b"5:{[1,,3:abc,",
}


# keeperd's remote service: the peer and download byte (RemoteServiceFuzzEntry.h:
# 1 uid 501, 2 untrusted peer, 4 the transfer succeeds, 8 the image is signed),
# then netstring frames of {"operation", "arguments"}; the download URL's
# fragment holds the image and the signature ("#<image>#<signature>").
def remote(operation, arguments, raw=lambda text: text):
    payload = raw(compact({"operation": operation, "arguments": arguments}))
    return str(len(payload)).encode() + b":" + payload + b","


AUTO_UPDATE = "handleAutoUpdateMessage:"
RELAUNCH = "relaunchUIAgentForUser:ReloadDelay:"
DOWNLOAD = {"MessageType": 17, "ZARNMsgURL": "https://updates.example.test/agent.dmg",
            "QSInstallerVersion": "5.1.2"}
# "@root/" stands for the target's root folder.
INSTALL = {"MessageType": 16, "ZARNMsgURL": "@root/var/tmp/QuillgateSentrel/QuillgateSentrel.dmg"}
SEEDS["remote_service"] = {
    "download": b"\x00" + remote(AUTO_UPDATE, {"message": DOWNLOAD}),
    "download_twice_then_install": b"\x00" + remote(AUTO_UPDATE, {"message": DOWNLOAD})
    + remote(AUTO_UPDATE, {"message": dict(DOWNLOAD, QSInstallerVersion="5.1.3")})
    + remote(AUTO_UPDATE, {"message": INSTALL}),
    "download_not_https": b"\x00" + remote(AUTO_UPDATE, {"message": dict(DOWNLOAD, ZARNMsgURL="http://x/a.dmg")}),
    "message_wrong_kinds": b"\x00" + remote(AUTO_UPDATE, {"message": {
        "MessageType": "17", "ZARNMsgURL": [1], "QSInstallerVersion": {"a": 1}, "\xff": True, "k": "\xff"}},
        lambda text: text.replace(b"\\u00ff", b"\xff")),
    "message_not_object": b"\x00" + remote(AUTO_UPDATE, {"message": 17}),
    "install_elsewhere": b"\x00" + remote(AUTO_UPDATE, {"message": dict(INSTALL, ZARNMsgURL="/tmp/x.dmg")}),
    "relaunch": b"\x00" + remote(RELAUNCH, {"user": "fuzzuser", "delay": 5}),
    "relaunch_other_user": b"\x00" + remote(RELAUNCH, {"user": "alice", "delay": 99999999}),
    "untrusted_peer": b"\x02" + remote(AUTO_UPDATE, {"message": DOWNLOAD}),
    "other_uid": b"\x01" + remote(RELAUNCH, {"user": "fuzzuser", "delay": 0}),
    "unknown_and_broken": b"\x00" + remote("launch:", {}) + b"5:[1,2],3:abc,x:",
    "download_signed_installs": b"\x0c" + remote(AUTO_UPDATE, {"message": dict(
        DOWNLOAD, ZARNMsgURL="https://u.test/a#image bytes")}),
    "download_bad_signature": b"\x04" + remote(AUTO_UPDATE, {"message": dict(
        DOWNLOAD, ZARNMsgURL="https://u.test/a#image#0\x82\x01")}),
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
