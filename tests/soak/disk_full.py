#!/usr/bin/env python3
"""Disk full: the real lockbridge with its state and log folder on a small
tmpfs of its own (a private mount namespace: the machine never sees it),
filled up while cards are issued. See tests/soak/README.md.

Phase 1 fills the disk with the spool's reserve in place; phase 2 takes the
reserve away too (as if used up) and fills the disk again; phase 3 frees
the disk and issues one more card, which writes the spool into Client.db.
Every IssueCard answered 200 must be in Client.db, in the spool
(Client.db.spool) or whole in a LOST line on standard error: the script
prints how many were recorded nowhere and exits 0 only when none was, and
when after phase 3 Client.db holds every card that was not LOST.
Needs root (a mount namespace and a tmpfs).
"""
import argparse
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_peers import DEFAULT_BUILD, exchange  # noqa: E402
from soak import RESULT, issue_card  # noqa: E402

NAMESPACE_MARK = 'LOCKBRIDGE_DISK_FULL_NS'


def fill(path):
    """Writes into path until the disk takes no more."""
    with open(path, 'ab', buffering=0) as f:
        for size in (65536, 4096, 1):
            try:
                while True:
                    f.write(b'f' * size)
            except OSError:
                pass


def issue(port, phase, count):
    """The RegisterIds of the cards answered 200, and the other codes."""
    answered, others = [], []
    for serial in range(count):
        room = 101 + serial
        reply = exchange(port, issue_card(room, 0, phase, serial), timeout=30)
        code = RESULT.search(reply or b'')
        code = code.group(1).decode() if code else repr(reply)
        if code == '200':
            answered.append('S%d-%d' % (phase, serial))
        else:
            others.append(code)
    return answered, others


def where(state_dir, stderr_path, answered):
    """How many of the answered cards are in Client.db, in the spool, in a
    LOST line, and nowhere."""
    db = sqlite3.connect('file:%s?mode=ro' % os.path.join(state_dir,
                                                            'Client.db'),
                         uri=True)
    try:
        in_db = {row[0] for row in db.execute(
            'select RegisterId from T_IssueCardRecord')}
    finally:
        db.close()
    spooled = set()
    spool = os.path.join(state_dir, 'Client.db.spool')
    if os.path.exists(spool):
        with open(spool, 'rb') as f:
            for line in f:
                if line.startswith(b'I\t'):
                    spooled.add(line.split(b'\t')[1].decode())
    with open(stderr_path, 'rb') as f:
        lost = set(m.decode() for m in re.findall(
            rb'is LOST: RegisterId="([^"]*)"', f.read()))
    counts = {'Client.db': 0, 'spool': 0, 'LOST': 0, 'nowhere': 0}
    for register in answered:
        if register in in_db:
            counts['Client.db'] += 1
        elif register in spooled:
            counts['spool'] += 1
        elif register in lost:
            counts['LOST'] += 1
        else:
            counts['nowhere'] += 1
    return counts, lost


def run(args):
    build = os.path.abspath(args.build)
    top = tempfile.mkdtemp(prefix='lockbridge-diskfull-')
    disk = os.path.join(top, 'disk')
    os.mkdir(disk)
    # The tmpfs exists in this namespace only, and goes with it.
    subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk' % args.disk_kib,
                    'tmpfs', disk], check=True)
    for name in ('lockbridge', 'lockbridge-encoder-host', 'libICDLL.so'):
        shutil.copy2(os.path.join(build, name), top)
    shutil.copy2(os.path.join(build, 'Client.db'), disk)
    with open(os.path.join(top, 'Folders.ini'), 'w') as ini:
        ini.write('[Folders]\nConfig=%s\nState=%s\nLogs=%s\n' % (top, disk, disk))
    with open(os.path.join(top, 'Option.ini'), 'w') as ini:
        ini.write('[SysOption]\nDoorlockPortNo=%d\n[DoorlockOption]\n'
                  'UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n' % args.port)
    # The simulated encoder's card stays off the full disk: the cards are
    # written, only their records meet the full disk.
    encoder = os.path.join(top, 'encoder-state')
    subprocess.run([os.path.join(build, 'encoder-sim'), '--dir', encoder,
                    'put'], check=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', NAMESPACE_MARK)}
    env['ICDLL_SIM_DIR'] = encoder
    stderr_path = os.path.join(top, 'stderr.txt')
    with open(stderr_path, 'w') as err, open(os.path.join(top, 'stdout.txt'),
                                             'w') as out:
        server = subprocess.Popen([os.path.join(top, 'lockbridge')], cwd=top,
                                  env=env, stdout=out, stderr=err)
    try:
        deadline = time.time() + 10
        while True:
            try:
                socket.create_connection(('127.0.0.1', args.port), 1).close()
                break
            except OSError:
                if time.time() > deadline:
                    print('the server did not listen within 10 s')
                    return False
                time.sleep(0.05)

        fill(os.path.join(disk, 'filler1'))
        first, others1 = issue(args.port, 1, args.cards)
        os.remove(os.path.join(disk, 'spool.reserve'))
        fill(os.path.join(disk, 'filler2'))
        second, others2 = issue(args.port, 2, args.cards)
        answered = first + second
        counts, lost = where(disk, stderr_path, answered)
        print('cards issued on the full disk: %d, answered 200: %d '
              '(phase 1, reserve in place: %d; phase 2, no reserve: %d); '
              'other replies: %r'
              % (2 * args.cards, len(answered), len(first), len(second),
                 others1 + others2))
        print('recorded in Client.db: %(Client.db)d, in the spool: %(spool)d, '
              'LOST on standard error: %(LOST)d, nowhere: %(nowhere)d'
              % counts)

        for name in ('filler1', 'filler2'):
            os.remove(os.path.join(disk, name))
        third, _ = issue(args.port, 3, 1)  # takes the spool in first
        after, _ = where(disk, stderr_path, [r for r in answered + third
                                             if r not in lost])
        print('after the disk was freed and one more card: in Client.db: '
              '%(Client.db)d, in the spool: %(spool)d, nowhere: %(nowhere)d'
              % after)
        with open(stderr_path, 'rb') as f:
            warned = b'THE DISK IS FULL' in f.read()
        print('disk-full warning on standard error: %s' % warned)
        return (counts['nowhere'] == 0 and after['nowhere'] == 0 and
                after['spool'] == 0 and warned)
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(15)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        subprocess.run(['umount', disk])
        shutil.rmtree(top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--build', default=DEFAULT_BUILD)
    parser.add_argument('--port', type=int, default=18889)
    parser.add_argument('--cards', type=int, default=30,
                        help='IssueCards in each of the two full phases')
    parser.add_argument('--disk-kib', type=int, default=2048,
                        help='size of the state and log folder\'s tmpfs')
    args = parser.parse_args()
    if os.environ.get(NAMESPACE_MARK) != '1':
        # Again, in a mount namespace of its own.
        env = dict(os.environ, **{NAMESPACE_MARK: '1'})
        return subprocess.run(['unshare', '-m', '--propagation', 'private',
                               sys.executable, os.path.abspath(__file__)] +
                              sys.argv[1:], env=env).returncode
    ok = run(args)
    print('RESULT: %s' % ('pass' if ok else 'FAIL'))
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
