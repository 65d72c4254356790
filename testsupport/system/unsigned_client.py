#!/usr/bin/env python3
"""An unsigned client of the system's local servers, for the refusal scenario.

    unsigned_client.py tcp <port>                 connects to 127.0.0.1:<port>
    unsigned_client.py named <socket> <operation> opens the connection as a
                                                  client does (hello, challenge,
                                                  confirm) and sends one request

Prints "pid <pid>" and, for tcp, "port <local port>", then "closed" once the
server closes the connection (or "open" after 20 s); for named, "reply <text>"
with the server's answer frame (empty when it closed without one).
"""
import json
import os
import socket
import sys


def whole_frame(data):
    head, colon, rest = data.partition(b":")
    return bool(colon) and head.isdigit() and len(rest) > int(head)


def wait_closed(sock, one_frame=False):
    sock.settimeout(20)
    data = b""
    try:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                return True, data
            data += chunk
            if one_frame and whole_frame(data):
                return False, data
    except socket.timeout:
        return False, data
    except OSError:
        return True, data


def frame(value):
    payload = json.dumps(value).encode()
    return str(len(payload)).encode() + b":" + payload + b","


def read_frame(sock):
    sock.settimeout(20)
    data = b""
    while not whole_frame(data):
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b":")
    return json.loads(rest[: int(head)])


def main():
    print("pid", os.getpid(), flush=True)
    if sys.argv[1] == "tcp":
        sock = socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=10)
        print("port", sock.getsockname()[1], flush=True)
        closed, _ = wait_closed(sock)
        print("closed" if closed else "open", flush=True)
        return 0
    folder, name = os.path.split(sys.argv[2])
    os.chdir(folder)  # the full path may be longer than a socket address holds
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(name)
    sock.sendall(frame({"hello": True}))
    challenge = read_frame(sock) or {}
    sock.sendall(frame({"confirm": challenge.get("challenge", "")}))
    read_frame(sock)
    sock.sendall(frame({"operation": sys.argv[3], "arguments": {"args": []}}))
    _, data = wait_closed(sock, one_frame=True)
    print("reply", data.decode(errors="replace"), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
