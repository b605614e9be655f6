#!/usr/bin/python3
"""An RTU-over-TCP relay, as the Ethernet-to-RS-485 converters are: a TCP port on 127.0.0.1 whose bytes
go unchanged to a serial device (here the simulated sensor's pseudo-terminal) and back.

  rtu_tcp_relay.py DEVICE     listens on a free port, prints "listening PORT", relays one client at a
                              time until SIGTERM or its standard input closes
"""
import os
import select
import signal
import socket
import sys
import termios
import tty


def main():
    device = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(device)
    attrs = termios.tcgetattr(device)
    attrs[4] = attrs[5] = termios.B19200
    termios.tcsetattr(device, termios.TCSANOW, attrs)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    print("listening %d" % server.getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    client = None
    while True:
        watched = [server, device, sys.stdin] + ([client] if client else [])
        readable, _, _ = select.select(watched, [], [])
        if sys.stdin in readable and not sys.stdin.buffer.read1(4096):
            return  # the test that started it has gone
        if server in readable:
            if client:
                client.close()
            client, _ = server.accept()
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if device in readable:
            try:
                data = os.read(device, 4096)
            except BlockingIOError:
                data = b""
            if data and client:
                client.sendall(data)
        if client and client in readable:
            data = client.recv(4096)
            if not data:
                client.close()
                client = None
            else:
                os.write(device, data)


if __name__ == "__main__":
    main()
