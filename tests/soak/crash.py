#!/usr/bin/env python3
"""Crash: the soak's load (16 desks, new and copy cards, both store options
on), a `kill -9` at a random moment, a restart on the same folder, and the
checks; repeated --rounds times on the same folder. See tests/soak/README.md.

Exits 0 when after every restart `PRAGMA integrity_check` is ok, every
IssueCard answered 200 so far (in any round) has its record and, for a new
card, its room's time, every log line is a whole entry, and a ReadCard sent
as soon as the server listens again is answered 200.
"""
import argparse
import os
import random
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_peers import (DEFAULT_BUILD, READ_CARD, exchange,  # noqa
                           torn_lines, with_server)
from soak import RESULT, start_desks  # noqa: E402


def restart(server):
    """The server again on the same folder, as after a power cut. The
    seconds from the start of the process to listening and to its first
    answered ReadCard, and that reply's code."""
    started = time.time()
    if not server.start():
        return None, 'not listening after 10 s', None
    listening = time.time() - started
    reply = exchange(server.port, READ_CARD, timeout=10)
    code = RESULT.search(reply or b'')
    return (listening, time.time() - started,
            code.group(1).decode() if code else repr(reply))


def card_in_encoder(build_dir, server_dir):
    """What the simulated encoder holds: "blank" when the kill fell between
    a card's erase and its write (a real encoder keeps the erased card too),
    and then a ReadCard rightly answers 500."""
    shown = subprocess.run([os.path.join(os.path.abspath(build_dir),
                                         'encoder-sim'), '--dir',
                            os.path.join(server_dir, 'encoder-state'),
                            'show'], capture_output=True, text=True,
                           check=True)
    return 'blank' if shown.stdout.strip() == 'blank' else 'written'


def check_store(path, answered):
    """What is wrong in the store, given every IssueCard answered 200."""
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    try:
        integrity = db.execute('pragma integrity_check').fetchall()
        records = {}
        for register, card, room, time_text in db.execute(
                'select RegisterId, CardNo, RoomNo, LastCheckInTime '
                'from T_IssueCardRecord'):
            records.setdefault(register, []).append((card, room, time_text))
        rooms = {}
        for room, time_text in db.execute(
                'select RoomNo, LastCheckInTime from T_Room'):
            rooms.setdefault(room, []).append(time_text)
    finally:
        db.close()
    faults = []
    if integrity != [('ok',)]:
        faults.append('integrity_check: %r' % integrity[:3])
    for outcome in answered:
        rows = records.get(outcome.register, [])
        if len(rows) != 1:
            faults.append('%s: %d records' % (outcome.register, len(rows)))
            continue
        card, key, card_time = rows[0]
        if card != outcome.card:
            faults.append('%s: card %s recorded, %s answered'
                          % (outcome.register, card, outcome.card))
        if outcome.copy:
            continue
        times = rooms.get(key, [])
        # The room keeps the start of its latest new card: never one older
        # than a card already answered.
        if len(times) != 1 or not times[0] or times[0] < card_time:
            faults.append('%s: room %s times %r, card %s'
                          % (outcome.register, key, times, card_time))
    twice = [room for room, times in rooms.items() if len(times) > 1]
    if twice:
        faults.append('rooms twice in T_Room: %s' % twice[:5])
    unanswered_records = sum(len(rows) for rows in records.values()) - len(
        answered)
    return faults, unanswered_records


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--build', default=DEFAULT_BUILD)
    parser.add_argument('--port', type=int, default=18888)
    parser.add_argument('--rounds', type=int, default=20)
    parser.add_argument('--min-load', type=float, default=0.5,
                        help='least seconds of load before the kill')
    parser.add_argument('--max-load', type=float, default=4,
                        help='most seconds of load before the kill')
    parser.add_argument('--clients', type=int, default=16)
    parser.add_argument('--rooms', type=int, default=200)
    parser.add_argument('--copy-share', type=float, default=0.3)
    parser.add_argument('--seed', type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    random.seed(seed)
    print('seed %d' % seed)
    return with_server(args, run)


def run(args, server):
    rooms = [101 + i for i in range(args.rooms)]
    answered, failed_rounds, blank_cards = [], 0, 0
    print('round  load s  replies  200s  in flight  records, no 200 (all)  '
          'listening s  ReadCard s  code  faults')
    for round_no in range(1, args.rounds + 1):
        load = random.uniform(args.min_load, args.max_load)
        stop, desks = start_desks(args.port, args.clients, rooms,
                                  args.copy_share, first=round_no * 1000)
        time.sleep(load)
        stop.set()  # no new requests; those in flight meet the kill
        server.process.kill()  # SIGKILL: nothing of the server runs on
        server.process.wait()
        for desk in desks:
            desk.join()
        outcomes = [o for desk in desks for o in desk.outcomes]
        ok_now = [o for o in outcomes if o.code == '200']
        answered += ok_now
        others = [o for o in outcomes
                  if o.code not in ('200', 'no reply', 'torn reply')]

        card = card_in_encoder(args.build, server.dir)
        listening, served, code = restart(server)
        faults, unanswered_records = check_store(
            os.path.join(server.dir, 'Client.db'), answered)
        torn = torn_lines(server.log())
        if listening is None:
            faults.append(served)
        elif code != ('500' if card == 'blank' else '200'):
            faults.append('ReadCard after restart: %s, card %s'
                          % (code, card))
        elif code == '500':
            blank_cards += 1
        if torn:
            faults.append('%d torn log lines, first %r'
                          % (len(torn), torn[0][:80]))
        if others:
            faults.append('%d replies neither 200 nor cut by the kill'
                          % len(others))
        if faults:
            failed_rounds += 1
        print('%5d  %6.2f  %7d  %4d  %9d  %21d  %11s  %10s  %4s  %s'
              % (round_no, load, len(outcomes), len(ok_now),
                 len(outcomes) - len(ok_now) - len(others),
                 unanswered_records,
                 '%.3f' % listening if listening is not None else '-',
                 '%.3f' % served if listening is not None else '-', code,
                 '; '.join(faults) or 'none'))
        if listening is None:
            break

    print('IssueCards answered 200 over all rounds: %d' % len(answered))
    print('ReadCard 500 on a card left blank by the kill: %d rounds'
          % blank_cards)
    if failed_rounds:
        print('failed rounds: %d' % failed_rounds)
    return not failed_rounds


if __name__ == '__main__':
    sys.exit(main())
