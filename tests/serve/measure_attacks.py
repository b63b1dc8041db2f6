#!/usr/bin/env python3
"""What hostile clients cost `orvane serve`: its peak resident memory
(VmHWM) and CPU time under each attack, one fresh server per attack.

    python3 tests/serve/measure_attacks.py [--tool build/bin/orvane]
        [headers] [replies] [jpeg] [addresses]

headers    4 clients at once, each a request head of 6 million `a:b` lines
           (30 MB, under the 32 MB request cap)
replies    an 8192 x 4096 layer, then 24 clients asking for it stored
           (134 MB each) and never reading
jpeg       an 8192 x 4096 progressive JPEG of 100 scans (as many as the
           reader takes) that refine every block, the client gone after a
           second: the CPU the server and its decoders spend after that
addresses  8 slow connections from each of 40 loopback addresses, then 17
           requests from 127.0.0.1: how many are answered

Loopback only. Not part of the test suites: the figures go to
docs/reliability.md.
"""

import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Server:
    def __init__(self, tool):
        self.proc = subprocess.Popen([tool, "serve", "--port", "0"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline()
        found = re.search(r"127\.0\.0\.1:(\d+)/", line)
        if not found:
            raise SystemExit("the server did not start: " + line + self.proc.stderr.read())
        self.port = int(found.group(1))

    def status(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])  # kB
        return 0

    def cpu_seconds(self):
        """The server's CPU time and its children's, ended or running."""
        def times(pid, children):
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            used = int(fields[11]) + int(fields[12])
            return used + (int(fields[13]) + int(fields[14]) if children else 0)
        ticks = os.sysconf("SC_CLK_TCK")
        total = times(self.proc.pid, True)
        # Each thread's children: a connection's thread starts its decoder.
        for task in os.listdir(f"/proc/{self.proc.pid}/task"):
            try:
                with open(f"/proc/{self.proc.pid}/task/{task}/children") as f:
                    children = f.read().split()
                for child in children:
                    total += times(child, False)
            except FileNotFoundError:
                pass
        return total / ticks

    def head(self, line):
        return f"{line}\r\nHost: 127.0.0.1:{self.port}\r\n"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def connect(port, source="127.0.0.1"):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def answer_status(sock, within=30):
    sock.settimeout(within)
    try:
        data = sock.recv(64)
    except (socket.timeout, ConnectionError):
        return "none"
    return data[:12].decode("latin-1") if data else "closed"


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def flat_png(width, height):
    row = b"\0" + b"\x80\x40\x20\xff" * width
    raw = zlib.compress(row * height, 1)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", raw)
            + png_chunk(b"IEND", b""))


def upload(server, body, content_type):
    sock = connect(server.port)
    sock.sendall((server.head("POST /layer HTTP/1.1") +
                  f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n"
                  "Connection: close\r\n\r\n").encode() + body)
    status = answer_status(sock, 120)
    sock.close()
    return status


def attack_headers(server):
    lines = b"a:b\r\n" * 6_000_000
    results = []

    def flood():
        sock = connect(server.port)
        try:
            sock.sendall(server.head("GET /params HTTP/1.1").encode())
            sock.sendall(lines)
            sock.sendall(b"\r\n")
        except OSError:
            pass
        results.append(answer_status(sock, 120))
        sock.close()

    threads = [threading.Thread(target=flood) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return "answers: " + ", ".join(sorted(results))


def attack_replies(server):
    print("  upload:", upload(server, flat_png(8192, 4096), "image/png"))
    socks = []
    for _ in range(24):
        sock = connect(server.port)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.sendall(server.head("GET /render?png=stored HTTP/1.1").encode() + b"\r\n")
        socks.append(sock)
    time.sleep(25)  # the server's write timeout is 10 s; renders take turns
    statuses = [answer_status(s, 1) for s in socks]
    for s in socks:
        s.close()
    return "first bytes: " + ", ".join(sorted(set(statuses)))


def progressive_jpeg(width, height, scans):
    """A progressive grey JPEG: a first DC scan, then `scans` - 1 scans
    that refine the AC coefficients of every block and carry no data."""
    def segment(marker, data):
        return bytes([0xFF, marker]) + struct.pack(">H", len(data) + 2) + data
    quant = segment(0xDB, b"\x00" + bytes([1] * 64))
    frame = segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    # A DC table of one code (category 0), an AC table of one code (EOB).
    dc = segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    ac = segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    first = segment(0xDA, b"\x01\x01\x00" + bytes([0, 0, 0x01]))
    refine = segment(0xDA, b"\x01\x01\x00" + bytes([1, 63, 0x10]))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    data_first = b"\x00" * (blocks // 8 + 1)
    return (b"\xFF\xD8" + quant + frame + dc + ac + first + data_first
            + (refine + b"\x00") * (scans - 1) + b"\xFF\xD9")


def attack_jpeg(server):
    body = progressive_jpeg(8192, 4096, 100)
    sock = connect(server.port)
    sock.sendall((server.head("POST /layer HTTP/1.1") +
                  f"Content-Type: image/jpeg\r\nContent-Length: {len(body)}\r\n\r\n").encode()
                 + body)
    time.sleep(1)
    sock.close()
    gone = server.cpu_seconds()
    time.sleep(15)
    after = server.cpu_seconds() - gone
    return f"{len(body)} bytes; CPU after the client left: {after:.2f} s in 15 s"


def attack_addresses(server):
    slow = []
    for a in range(40):
        for _ in range(8):
            try:
                sock = connect(server.port, f"127.0.1.{a + 1}")
                sock.sendall(b"GET /par")
                slow.append(sock)
            except OSError:
                pass
    answered = 0
    for _ in range(17):
        sock = connect(server.port)
        sock.sendall((server.head("GET /params HTTP/1.1") + "Connection: close\r\n\r\n").encode())
        answered += answer_status(sock, 30).startswith("HTTP/1.1 200")
        sock.close()
    for s in slow:
        s.close()
    return f"{answered} of 17 real requests answered"


ATTACKS = {"headers": attack_headers, "replies": attack_replies,
           "jpeg": attack_jpeg, "addresses": attack_addresses}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "orvane"))
    parser.add_argument("attacks", nargs="*", default=list(ATTACKS))
    args = parser.parse_args()
    for name in args.attacks:
        server = Server(args.tool)
        try:
            outcome = ATTACKS[name](server)
            print(f"{name}: {outcome}; peak resident {server.status('VmHWM') / 1024:.0f} MB, "
                  f"CPU {server.cpu_seconds():.1f} s")
        finally:
            server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
