#!/usr/bin/env python3
"""Soak: 16 clients issue new and copy cards for random rooms for a set time,
both store options on. Then the replies, the store, the log and the resident
memory are checked. See tests/soak/README.md.

Exits 0 when every reply is 200 or a 500 the log explains, T_IssueCardRecord
has one row per request that reached the encoder, T_Room one row per room
that got a new card (and no room twice), the log holds only whole entries and
the resident memory after the run is within 10 % of after warm-up.
"""
import argparse
import os
import random
import re
import sqlite3
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_peers import (DEFAULT_BUILD, exchange, torn_lines,  # noqa
                           with_server)

STAMP = rb'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d '
# What the encoder step writes for each card it was asked to write.
ISSUED = re.compile(STAMP + '发卡成功,卡号为:'.encode() + rb'(\d+)\r\n')
FAILED = re.compile(STAMP + '发卡失败'.encode() + rb'(\d+)\r\n')
RESULT = re.compile(rb'<ResultCode>([^<]*)</ResultCode>')
CARD_NO = re.compile(rb'<CardNo>([^<]*)</CardNo>')


def room_key(room):
    """Building 1, the floor from the room number: the store's key is the
    three codes written one after the other."""
    return '1%d%d' % (room // 100, room)


def issue_card(room, copy, client, serial):
    """The RegisterId names the desk and the request, so the record of
    each one can be found."""
    return ('<DoorRequest type="IssueCard"><RequestID/><RegisterId>S%d-%d'
            '</RegisterId><BuildingCode>1</BuildingCode><FloorCode>%d'
            '</FloorCode><RoomCode>%d</RoomCode><GuestName>Guest %d'
            '</GuestName><StartDate>2024-05-01</StartDate><StartTime>12:00:00'
            '</StartTime><EndDate>2030-05-02</EndDate><EndTime>12:00:00'
            '</EndTime><IsCopy>%d</IsCopy></DoorRequest>\0'
            % (client, serial, room // 100, room, client, copy)).encode()


class Outcome:
    """One IssueCard as the client saw it."""
    __slots__ = ('register', 'room', 'copy', 'code', 'card', 'sent',
                 'answered')

    def __init__(self, register, room, copy, sent):
        self.register, self.room, self.copy = register, room, copy
        self.sent = sent
        self.code, self.card, self.answered = None, None, None


class Desk(threading.Thread):
    """A front desk: new cards and copies for random rooms, one at a time."""

    def __init__(self, port, number, rooms, copy_share, stop):
        super().__init__(daemon=True)
        self.port, self.number, self.rooms = port, number, rooms
        self.copy_share, self.stop = copy_share, stop
        self.outcomes = []
        self.random = random.Random(number)

    def run(self):
        while not self.stop.is_set():
            room = self.random.choice(self.rooms)
            copy = 1 if self.random.random() < self.copy_share else 0
            serial = len(self.outcomes)
            outcome = Outcome('S%d-%d' % (self.number, serial), room, copy,
                              time.time())
            self.outcomes.append(outcome)
            reply = exchange(self.port,
                             issue_card(room, copy, self.number, serial),
                             timeout=60)
            outcome.answered = time.time()
            if reply is None or not reply.endswith(b'</DoorResponse>\0'):
                outcome.code = 'no reply' if not reply else 'torn reply'
                continue
            code, card = RESULT.search(reply), CARD_NO.search(reply)
            outcome.code = code.group(1).decode() if code else '?'
            outcome.card = card.group(1).decode() if card else None


def start_desks(port, clients, rooms, copy_share, first=0):
    """Desks numbered from first, so each run of them names its requests
    afresh."""
    stop = threading.Event()
    desks = [Desk(port, first + n, rooms, copy_share, stop)
             for n in range(clients)]
    for desk in desks:
        desk.start()
    return stop, desks


def store_rows(path):
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    try:
        records = db.execute('select RoomNo, CardNo, IsCopy from '
                             'T_IssueCardRecord').fetchall()
        rooms = db.execute('select RoomNo, LastCheckInTime from T_Room'
                           ).fetchall()
        integrity = db.execute('pragma integrity_check').fetchall()
    finally:
        db.close()
    return records, rooms, integrity


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--build', default=DEFAULT_BUILD)
    parser.add_argument('--port', type=int, default=18887)
    parser.add_argument('--seconds', type=float, default=60)
    parser.add_argument('--warmup', type=float, default=10,
                        help='seconds of load before the first memory reading')
    parser.add_argument('--clients', type=int, default=16)
    parser.add_argument('--rooms', type=int, default=200,
                        help='rooms 101.. to choose from at random')
    parser.add_argument('--copy-share', type=float, default=0.3)
    parser.add_argument('--fail-every', type=float, default=2,
                        help='seconds between encoder write failures made '
                        'on purpose (0: none)')
    args = parser.parse_args()
    return with_server(args, run)


def make_failures(build_dir, state_dir, every, stop):
    """Now and then the encoder refuses the next card write (code 3), so
    the run has 500s whose cause the log must show."""
    def loop():
        while not stop.wait(every):
            subprocess.run([os.path.join(build_dir, 'encoder-sim'), '--dir',
                            state_dir, 'fail', 'issue', '3'], check=True)
    thread = threading.Thread(target=loop, daemon=True)
    thread.start()
    return thread


def run(args, server):
    rooms = [101 + i for i in range(args.rooms)]
    started = time.time()
    rss_start = server.status('VmRSS')
    stop, desks = start_desks(args.port, args.clients, rooms, args.copy_share)
    if args.fail_every > 0:
        make_failures(os.path.abspath(args.build),
                      os.path.join(server.dir, 'encoder-state'),
                      args.fail_every, stop)
    time.sleep(args.warmup)
    rss_warm = server.status('VmRSS')
    time.sleep(max(0, args.seconds - args.warmup))
    stop.set()
    for desk in desks:
        desk.join()
    elapsed = time.time() - started
    time.sleep(1)  # the last connection threads end
    rss_after = server.status('VmRSS')
    threads_after = server.threads()

    exit_code = server.stop()

    outcomes = [o for desk in desks for o in desk.outcomes]
    codes = {}
    for o in outcomes:
        codes[o.code] = codes.get(o.code, 0) + 1
    log = server.log()
    issued = ISSUED.findall(log)
    failed = FAILED.findall(log)
    failure_codes = {}
    for code in failed:
        failure_codes[code.decode()] = failure_codes.get(code.decode(), 0) + 1
    reached_encoder = len(issued) + len(failed)
    records, room_rows, integrity = store_rows(
        os.path.join(server.dir, 'Client.db'))

    # A 500 is explained when the encoder step logged a failure for it: the
    # log's failures and the 500 replies must match one to one.
    fives = codes.get('500', 0)
    others = {c: n for c, n in codes.items() if c not in ('200', '500')}
    new_rooms = {room_key(o.room) for o in outcomes
                 if o.code == '200' and not o.copy}
    copy_rooms = {room_key(o.room) for o in outcomes if o.copy}
    room_numbers = [r[0] for r in room_rows]
    twice = sorted({r for r in room_numbers if room_numbers.count(r) > 1})
    missing_rooms = sorted(new_rooms - set(room_numbers))
    # A copy for a room with no stored time adds the room's row too.
    stray_rooms = sorted(set(room_numbers) - new_rooms - copy_rooms)
    no_time = sorted(r for r, t in room_rows if r in new_rooms and not t)
    torn = torn_lines(log)

    print('load: %d clients, %.0f s, %d rooms, %.0f %% copies, a card write '
          'refused every %g s' % (args.clients, elapsed, len(rooms),
                                  args.copy_share * 100, args.fail_every))
    print('replies: %d  %s  (%.1f requests/s)'
          % (len(outcomes), codes, len(outcomes) / elapsed))
    print('encoder: %d written, %d failed %s' % (len(issued), len(failed),
          failure_codes))
    print('T_IssueCardRecord: %d rows for %d requests that reached the '
          'encoder' % (len(records), reached_encoder))
    print('T_Room: %d rows; %d rooms got a new card, %d of them missing, '
          '%d without a time; %d rooms twice; %d rows for no request'
          % (len(room_rows), len(new_rooms), len(missing_rooms), len(no_time),
             len(twice), len(stray_rooms)))
    print('integrity_check: %s' % integrity[0][0])
    print('log: %d bytes, %d torn lines' % (len(log), len(torn)))
    for line in torn[:5]:
        print('  %r' % line[:100])
    change = (rss_after - rss_warm) / rss_warm * 100 if rss_warm else 0
    print('rss: %d kB at start, %d kB after warm-up (%.0f s), %d kB after '
          'the run (%+.1f %%); %d threads after the run'
          % (rss_start, rss_warm, args.warmup, rss_after, change,
             threads_after))
    print('stop: exit code %s' % exit_code)

    return (not others and fives == len(failed) and
            reached_encoder == len(outcomes) - codes.get('no reply', 0) and
            len(records) == reached_encoder and
            not missing_rooms and not twice and not stray_rooms and
            not no_time and integrity == [('ok',)] and not torn and
            abs(change) <= 10 and exit_code == 0)


if __name__ == '__main__':
    sys.exit(main())
