#!/usr/bin/env python3
"""Peak memory of `vel_service run` while a booking server streams one huge reply.

usage: bench/large_reply_memory.py PROGRAM [MIB]

A loopback server answers the first POST with MIB mebibytes (default 1024) of body without a
Content-Length, then answers every later POST with an empty reply. The script reports the
program's peak resident memory (VmHWM), its resident memory once the huge reply is over, and
the size of the "sess" field the next request carried (what of the reply was dispatched).
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def serve(listener, mib, seen):
    piece = b"x" * (1024 * 1024)
    first = True
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        with connection:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                request += chunk
            head, _, rest = request.partition(b"\r\n\r\n")
            body = bytearray(rest)
            found = re.search(rb"Content-Length: (\d+)", head)
            if found is None:
                continue
            length = int(found.group(1))
            while len(body) < length:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                body += chunk
            start = body.find(b'name="sess"\r\n\r\n')
            if start < 0:
                seen.append(0)
            else:
                start += len(b'name="sess"\r\n\r\n')
                seen.append(body.find(b"\r\n--", start) - start)
            del body
            try:
                if first:
                    first = False
                    connection.sendall(b"HTTP/1.0 200 OK\r\n\r\nS1&nomer&")
                    for _ in range(mib):
                        connection.sendall(piece)
                else:
                    connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass


def memory(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    return -1


def main():
    program = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    seen = []
    threading.Thread(target=serve, args=(listener, mib, seen), daemon=True).start()
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, VELSERVER2_STORE=os.path.join(folder, "status.db"))
        for name, value in (("path", folder), ("id", "1"), ("pass", "p"),
                            ("server", f"http://127.0.0.1:{port}")):
            subprocess.run([program, "set", name, value], env=env, check=True)
        service = subprocess.Popen([program, "run"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.time() + 600
        while len(seen) < 3 and time.time() < deadline and service.poll() is None:
            time.sleep(0.2)
        peak = memory(service.pid, "VmHWM")
        after = memory(service.pid, "VmRSS")
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=60)
    print(f"reply {mib} MiB: peak {peak} MiB, resident afterwards {after} MiB, "
          f"sess sent back {seen[1] if len(seen) > 1 else -1} bytes")


if __name__ == "__main__":
    main()
