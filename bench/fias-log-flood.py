#!/usr/bin/env python3
"""How much a hostile PMS grows the gateway's log.

Plays the PMS side of the FIAS link on loopback to each lockbridge-fias named
on the command line, one after the other, with the same flood: unknown 8 KB
records and oversized ones, MEGABYTES in all, as fast as the gateway reads.
Prints, for each program, the bytes sent, the seconds taken and how many
bytes its day's log grew by: from the link's start to the gateway's answer
to an LS sent after the flood (so everything sent has been read), and again
once the gateway has stopped (what it held back is written then).

usage: fias-log-flood.py [--megabytes N] lockbridge-fias...
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

STX, ETX = b"\x02", b"\x03"


def framed(body):
    return STX + body + ETX


def wait_for(sock, marker, seconds):
    """Reads until marker arrived; the bytes read."""
    sock.settimeout(seconds)
    got = b""
    while marker not in got:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the gateway closed the link")
        got += chunk
    return got


def log_bytes(work):
    return sum(os.path.getsize(os.path.join(work, n))
               for n in os.listdir(work) if n.endswith("-fias.LOG"))


def flood_one(program, megabytes):
    work = tempfile.mkdtemp(prefix="fias-flood-")
    try:
        exe = os.path.join(work, "lockbridge-fias")
        shutil.copy(program, exe)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        with open(os.path.join(work, "Option.ini"), "w") as ini:
            ini.write("[SysOption]\nDoorlockPortNo=1\n[Fias]\n"
                      "PmsHost=127.0.0.1\nPmsPort=%d\n" % port)
        child = subprocess.Popen([exe], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            listener.settimeout(20)
            conn, _ = listener.accept()
            conn.sendall(framed(b"LS|DA000101|TI000000|"))
            wait_for(conn, b"LA|", 10)
            before = log_bytes(work)
            unknown = framed(b"ZZ|AB" + b"x" * (8 * 1024 - 8))
            oversized = framed(b"ZY|AB" + b"y" * (16 * 1024))
            batch = unknown * 7 + oversized
            total, start = 0, time.monotonic()
            while total < megabytes * 1000 * 1000:
                conn.sendall(batch)
                total += len(batch)
            conn.sendall(framed(b"LS|DA000101|TI000001|"))
            wait_for(conn, b"LD|", 120)
            seconds = time.monotonic() - start
            after = log_bytes(work)
        finally:
            child.send_signal(signal.SIGTERM)
            child.wait(timeout=30)
        stopped = log_bytes(work)
        conn.close()
        return total, seconds, after - before, stopped - before
    finally:
        shutil.rmtree(work)


def main(argv):
    megabytes = 191
    if len(argv) > 2 and argv[1] == "--megabytes":
        megabytes = int(argv[2])
        argv = argv[2:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for program in argv[1:]:
        sent, seconds, grown, stopped = flood_one(program, megabytes)
        print("%s: sent %d bytes in %.1f s, log grew by %d bytes "
              "(%d once stopped)" % (program, sent, seconds, grown, stopped))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
