#!/usr/bin/env python3
"""A stand-in for a program under test, for the driver's own tests: it connects to the port given
with "--e2e-test-port=", answers every valid command with success (echoing its arguments as data),
ignores anything else and exits 0 after answering "quit"."""

import json
import socket
import struct
import sys
import uuid

HEADER = struct.Struct("<II")
MAGIC = 0x30061990


def read_exactly(link, size):
    data = b""
    while len(data) < size:
        chunk = link.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    port = next(int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--e2e-test-port="))
    link = socket.create_connection(("127.0.0.1", port))
    while True:
        header = read_exactly(link, HEADER.size)
        if header is None:
            return 0
        magic, length = HEADER.unpack(header)
        if magic != MAGIC:
            return 0
        payload = read_exactly(link, length)
        if payload is None:
            return 0
        try:
            command = json.loads(payload.decode("utf-8"))
            command_uuid = uuid.UUID(command["uuid"])
        except (ValueError, KeyError, TypeError):
            continue
        answer = {"type": "response", "uuid": str(command_uuid), "success": True}
        if isinstance(command.get("args"), dict) and command["args"]:
            answer["data"] = command["args"]
        text = json.dumps(answer).encode("utf-8")
        link.sendall(HEADER.pack(MAGIC, len(text)) + text)
        if command.get("type") == "quit":
            return 0


if __name__ == "__main__":
    sys.exit(main())
