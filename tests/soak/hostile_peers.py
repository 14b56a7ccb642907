#!/usr/bin/env python3
"""Hostile peers against a real lockbridge, while one well-behaved PMS keeps
asking: 16 KiB without a NUL, resets in the middle of a request, a peer that
never reads its reply, random bytes, a flood of idle connections from many
addresses that reconnect whenever closed, and 21,000 idle connections from
one admitted address that each send 16,000 bytes and no NUL. Then SIGTERM
with the idle connections still open. See tests/soak/README.md.

Exits 0 when every request of the well-behaved client was answered (during
the reconnecting flood, at least 99 % of them), the stop ended cleanly
within the listener's 5 s, and the log holds only whole lines.
"""
import argparse
import os
import random
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

READ_CARD = b'<DoorRequest type="ReadCard"/>\0'


def issue_card(room):
    return ('<DoorRequest type="IssueCard"><RequestID/><RegisterId>R%d'
            '</RegisterId><BuildingCode>1</BuildingCode><FloorCode>1'
            '</FloorCode><RoomCode>%d</RoomCode><GuestName>Guest</GuestName>'
            '<StartDate>2024-05-01</StartDate><StartTime>12:00:00</StartTime>'
            '<EndDate>2030-05-02</EndDate><EndTime>12:00:00</EndTime>'
            '<IsCopy>0</IsCopy></DoorRequest>\0' % (room, room)).encode()


class Server:
    """A copy of the built server in a scratch directory, run headless."""

    def __init__(self, build_dir, port, sys_options=''):
        """sys_options: more [SysOption] lines, such as caps."""
        self.dir = tempfile.mkdtemp(prefix='lockbridge-hostile-')
        for name in ('lockbridge', 'lockbridge-encoder-host', 'libICDLL.so',
                     'Client.db'):
            shutil.copy2(os.path.join(build_dir, name), self.dir)
        with open(os.path.join(self.dir, 'Option.ini'), 'w') as ini:
            ini.write('[SysOption]\nDoorlockPortNo=%d\n%s[DoorlockOption]\n'
                      'UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n'
                      % (port, sys_options))
        subprocess.run([os.path.join(build_dir, 'encoder-sim'), '--dir',
                        os.path.join(self.dir, 'encoder-state'), 'put'],
                       check=True)
        self.port = port
        self.out = open(os.path.join(self.dir, 'stdout.txt'), 'w')
        self.err = open(os.path.join(self.dir, 'stderr.txt'), 'w')
        if not self.start():
            raise SystemExit('the server did not listen within 10 s')

    def start(self):
        """Starts the server in its folder (again, after a crash); whether it
        listens within 10 s."""
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'ICDLL_SIM_DIR')}
        self.process = subprocess.Popen([os.path.join(self.dir, 'lockbridge')],
                                        cwd=self.dir, env=env,
                                        stdout=self.out, stderr=self.err)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(('127.0.0.1', self.port), 1).close()
                return True
            except OSError:
                time.sleep(0.01)
        return False

    def status(self, field):
        """A number from /proc/PID/status: 'Threads', 'VmRSS' (kB)."""
        with open('/proc/%d/status' % self.process.pid) as status:
            for line in status:
                if line.startswith(field + ':'):
                    return int(line.split()[1])
        return 0

    def threads(self):
        return self.status('Threads')

    def stop(self):
        """SIGTERM; the exit code, or a note that it had to be killed."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return 'killed after 15 s'

    def log(self):
        text = b''
        for name in os.listdir(self.dir):
            if name.endswith('.LOG'):
                with open(os.path.join(self.dir, name), 'rb') as f:
                    text += f.read()
        return text


def exchange(port, request, timeout=15, half_close=False, gap=0.0,
             early=False):
    """The reply bytes, or None when there was none in time. half_close ends
    the sending side after the request, so a request without a NUL ends at
    once instead of at the server's request deadline. gap > 0: the request
    goes in two segments that many seconds apart (a slow PMS), or with early,
    whole, that long after the connection was opened."""
    try:
        with socket.create_connection(('127.0.0.1', port), timeout) as s:
            s.settimeout(timeout)
            if gap > 0:
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                first = 0 if early else len(request) // 2
                s.sendall(request[:first])
                time.sleep(gap)
                request = request[first:]
            s.sendall(request)
            if half_close:
                s.shutdown(socket.SHUT_WR)
            reply = b''
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    return reply
                reply += chunk
    except OSError:
        return None


class GoodClient(threading.Thread):
    """A PMS that keeps asking and notes every answer and its latency."""

    def __init__(self, port, gap=0.0, early=False):
        super().__init__(daemon=True)
        self.port, self.stop, self.room = port, threading.Event(), 1000
        self.gap, self.early = gap, early
        self.answered, self.unanswered, self.latencies = 0, [], []
        self.outcomes = []  # (answered, latency) of each request, in order
        self.excused = 0  # unanswered ones in the reconnecting flood

    def run(self):
        while not self.stop.is_set():
            self.room += 1
            # Room codes have three digits at most.
            request = (issue_card(100 + self.room % 800) if self.room % 2
                       else READ_CARD)
            started = time.time()
            reply = exchange(self.port, request, gap=self.gap,
                             early=self.early)
            self.latencies.append(time.time() - started)
            answered = bool(reply and reply.endswith(b'</DoorResponse>\0'))
            self.outcomes.append((answered, self.latencies[-1]))
            if answered:
                self.answered += 1
            else:
                self.unanswered.append((time.strftime('%H:%M:%S'), reply))
            time.sleep(0.02)


FLOOD_SOURCE = '127.0.0.2'  # an admitted peer other than the PMS (127.0.0.1)


def idle_flood(port, count, payload):
    """Connections from FLOOD_SOURCE that send payload bytes (no NUL) and
    then nothing, held open; the review's attack. Returns the sockets and
    how many the server had closed by the time the last was opened."""
    sockets = []
    for _ in range(count):
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        except OSError as error:
            print('  idle connection %d: %s' % (len(sockets), error))
            break
        s.setblocking(False)
        try:
            s.bind((FLOOD_SOURCE, 0))
            s.connect(('127.0.0.1', port))
        except BlockingIOError:
            pass
        except OSError as error:
            print('  idle connection %d: %s' % (len(sockets), error))
            s.close()
            break
        sockets.append(s)
    # Connected by now, or turned away: each sends what its buffer takes.
    for s in sockets:
        try:
            s.send(payload)
        except OSError:
            pass
    closed = 0
    for s in sockets:
        try:
            if s.recv(1) == b'':
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    return sockets, closed


class ReconnectingFlood(threading.Thread):
    """Idle connections from many loopback addresses (127.0.0.2 onwards,
    none of them the PMS's), each opened again as soon as the server closes
    it, until stop is set: the review's flood. Each address keeps within
    the per-address cap, so only the cap in all can stop them."""

    def __init__(self, port, addresses, per_address):
        super().__init__(daemon=True)
        self.port, self.stop = port, threading.Event()
        self.sources = ['127.0.%d.%d' % divmod(2 + i, 256)
                        for i in range(addresses)]
        self.per_address = per_address
        self.selector = selectors.DefaultSelector()
        self.opened, self.closed_by_server, self.failed = 0, 0, 0

    def open_from(self, source):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.bind((source, 0))
            s.connect_ex(('127.0.0.1', self.port))
        except OSError:
            s.close()
            self.failed += 1
            return
        self.selector.register(s, selectors.EVENT_READ, source)
        self.opened += 1

    def run(self):
        for source in self.sources:
            for _ in range(self.per_address):
                self.open_from(source)
        while not self.stop.is_set():
            for key, _ in self.selector.select(0.2):
                try:
                    if key.fileobj.recv(4096):
                        continue  # nothing is ever sent; ignore it
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                self.closed_by_server += 1
                self.open_from(key.data)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()

    def held(self):
        return len(self.selector.get_map())


def many_address_flood(args, good):
    """The reconnecting flood for args.flood_seconds while the PMS keeps
    asking; whether at least 99 % of its requests were answered."""
    first = len(good.outcomes)
    flood = ReconnectingFlood(args.port, args.flood_addresses,
                              args.flood_per_address)
    started = time.time()
    flood.start()
    time.sleep(args.flood_seconds)
    held = flood.held()
    flood.stop.set()
    flood.join()
    outcomes = good.outcomes[first:]
    answered = sum(1 for ok, _ in outcomes if ok)
    latencies = sorted(latency for _, latency in outcomes)
    share = answered / len(outcomes) if outcomes else 0
    print('  %-34s %5d addresses x %d, %.1f s: %d opened, %d closed by the '
          'server and reopened, %d could not be opened, %d held at the end'
          % ('reconnecting flood', args.flood_addresses,
             args.flood_per_address, time.time() - started, flood.opened,
             flood.closed_by_server, flood.failed, held))
    if latencies:
        print('  PMS meanwhile: %d of %d answered (%.1f %%), latency p50 '
              '%.3f s, p99 %.3f s, max %.3f s'
              % (answered, len(outcomes), 100 * share,
                 latencies[len(latencies) // 2],
                 latencies[min(len(latencies) - 1,
                               int(len(latencies) * 0.99))],
                 latencies[-1]))
    return share >= 0.99


STAMP = re.compile(rb'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ')


def torn_lines(log):
    """Lines that are neither a whole entry (time stamp, blank, message) nor
    a later line of a received request, whose entry may span lines."""
    torn, in_request = [], False
    for line in log.split(b'\r\n')[:-1]:
        if STAMP.match(line):
            in_request = line[20:] == '收到消息: '.encode()
        elif not in_request:
            torn.append(line)
    if log and not log.endswith(b'\r\n'):
        torn.append(log.split(b'\r\n')[-1])
    return torn


def phase(name, action, rounds):
    started = time.time()
    outcomes = {}
    for i in range(rounds):
        outcome = action(i)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    print('  %-34s %5d rounds %6.1f s  %s' % (name, rounds,
          time.time() - started, outcomes))


def oversize(port):
    def action(_):
        reply = exchange(port, b'<' + b'x' * 16384, 10)
        return 'closed, no reply' if reply == b'' else 'reply %r' % reply[:40]
    return action


def reset_mid_request(port):
    def action(i):
        s = socket.create_connection(('127.0.0.1', port), 5)
        s.sendall(issue_card(5000 + i)[:random.randint(1, 200)])
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\1\0\0\0\0\0\0\0')
        s.close()  # linger 0: the kernel sends a reset
        return 'reset'
    return action


def never_reads(port, held):
    def action(_):
        s = socket.create_connection(('127.0.0.1', port), 5)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
        s.sendall(READ_CARD)
        held.append(s)  # kept open, never read
        return 'sent, never reads'
    return action


def random_bytes(port):
    def action(_):
        size = random.choice((1, 10, 100, 1000, 16384, 20000))
        data = random.randbytes(size)
        reply = exchange(port, data, 10, half_close=True)
        if reply is None:
            return 'no answer in time'
        return 'reply' if reply else 'closed, no reply'
    return action


DEFAULT_BUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             '..', '..', 'build')


def with_server(args, run):
    """run(args, server) against a fresh server in a scratch folder, with as
    many open files for this script as the hard limit allows. run says
    whether all passed; the folder is kept for a look when not. The server
    is killed if run leaves it running. The exit status for the script."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = max(hard, getattr(args, 'idle', 0) +
                 getattr(args, 'flood_addresses', 0) *
                 getattr(args, 'flood_per_address', 0) + 1000)
    try:  # root may raise the hard limit too
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, wanted))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print('open files for this script: %d'
          % resource.getrlimit(resource.RLIMIT_NOFILE)[0])
    if args.port == 0:  # a free one
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            args.port = probe.getsockname()[1]
    caps = ''
    if getattr(args, 'caps', None):
        per_peer, in_all = args.caps.split(',')
        caps = 'MaxConnectionsPerPeer=%d\nMaxConnections=%d\n' % (
            int(per_peer), int(in_all))
    server = Server(os.path.abspath(args.build), args.port, caps)
    print('server %d in %s' % (server.process.pid, server.dir))
    try:
        ok = run(args, server)
    finally:
        if server.process.poll() is None:
            server.process.kill()
            server.process.wait()
    print('RESULT: %s' % ('pass' if ok else 'FAIL'))
    if ok:
        shutil.rmtree(server.dir)
    return 0 if ok else 1


def slow_pms_table(args):
    """The reconnecting flood against each build in turn, once for each gap
    of a PMS that sends its request in two segments (or opens its connection
    that long before sending, with --pms-early): a table of the share of the
    PMS's requests answered, every build in the same run. Exit status 0 when
    every row reached 99 %."""
    builds = args.build or [DEFAULT_BUILD]
    gaps = [float(g) for g in args.pms_gaps.split(',')]
    rows = []
    for gap in gaps:
        for build in builds:
            print('== %s, PMS gap %.1f s' % (build, gap))
            row = {}

            def run_one(run_args, server, gap=gap, row=row):
                good = GoodClient(run_args.port, gap, run_args.pms_early)
                good.start()
                time.sleep(0.5)  # the PMS is on its way before the flood
                first = len(good.outcomes)
                ok = many_address_flood(run_args, good)
                outcomes = good.outcomes[first:]
                good.stop.set()
                good.join()
                server.stop()
                row['answered'] = sum(1 for answered, _ in outcomes if answered)
                row['asked'] = len(outcomes)
                return ok

            # A port of its own per run, below the ephemeral range: the
            # flood's closed connections linger there in TIME_WAIT (with
            # --port 0, a free one: fine for a single run).
            run_args = argparse.Namespace(**vars(args))
            run_args.build = build
            run_args.port = args.port + len(rows) + 1 if args.port else 0
            with_server(run_args, run_one)
            rows.append((gap, build, row.get('answered', 0), row.get('asked', 0)))
    print()
    print('| PMS %s | build | answered | share |' %
          ('opens, then sends after' if args.pms_early else
           'sends in two segments, apart'))
    print('|---:|---|---:|---:|')
    for gap, build, answered, asked in rows:
        print('| %.1f s | %s | %d / %d | %.1f %% |'
              % (gap, build, answered, asked,
                 100.0 * answered / asked if asked else 0))
    return 0 if all(asked and answered >= 0.99 * asked
                    for _, _, answered, asked in rows) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--build', action='append',
                        help='the build folder (default: build/); with '
                        '--pms-gaps, give it once per build to compare')
    parser.add_argument('--port', type=int, default=18886)
    parser.add_argument('--idle', type=int, default=21000,
                        help='idle connections from %s' % FLOOD_SOURCE)
    parser.add_argument('--idle-bytes', type=int, default=16000,
                        help='bytes each idle connection sends (no NUL)')
    parser.add_argument('--hold', type=float, default=10,
                        help='seconds to hold the idle connections')
    parser.add_argument('--flood-addresses', type=int, default=199,
                        help='addresses of the reconnecting flood')
    parser.add_argument('--flood-per-address', type=int, default=11,
                        help='connections each of them holds')
    parser.add_argument('--flood-seconds', type=float, default=30,
                        help='how long the reconnecting flood lasts')
    parser.add_argument('--caps', metavar='PER_PEER,IN_ALL',
                        help='MaxConnectionsPerPeer and MaxConnections for '
                        'the server (default: its own defaults)')
    parser.add_argument('--flood-only', action='store_true',
                        help='only the reconnecting flood, then the stop')
    parser.add_argument('--pms-gaps', metavar='SECONDS,...',
                        help='only the reconnecting flood, once per gap and '
                        'build, with a PMS that sends its request in two '
                        'segments that far apart; a table at the end')
    parser.add_argument('--pms-early', action='store_true',
                        help='with --pms-gaps: the PMS opens its connection '
                        'the gap before it sends its whole request')
    args = parser.parse_args()
    if args.pms_gaps:
        return slow_pms_table(args)
    args.build = (args.build or [DEFAULT_BUILD])[0]
    return with_server(args, run)


def run(args, server):
    good = GoodClient(args.port)
    good.start()

    print('phases:')
    held, silent = [], []
    if not args.flood_only:
        phase('16 KiB + 1 without NUL', oversize(args.port), 50)
        phase('reset mid-request', reset_mid_request(args.port), 500)
        phase('sends, never reads', never_reads(args.port, held), 200)
        phase('random bytes', random_bytes(args.port), 300)
    unanswered_before = len(good.unanswered)
    flood_ok = many_address_flood(args, good)
    # The flood may cost the PMS a request in a hundred, no more.
    good.excused = len(good.unanswered) - unanswered_before
    if not args.flood_only:
        started = time.time()
        answered_before = good.answered
        silent, closed = idle_flood(args.port, args.idle,
                                    b'<' * args.idle_bytes)
        print('  %-34s %5d opened %6.1f s, %d closed by the server at once'
              % ('idle connections from ' + FLOOD_SOURCE, len(silent),
                 time.time() - started, closed))
        time.sleep(args.hold)
        print('  server threads while they are held: %d' % server.threads())
        print('  rss of the server: %d kB' % server.status('VmRSS'))
        print('  requests answered meanwhile: %d'
              % (good.answered - answered_before))

    good.stop.set()
    good.join()
    stop_started = time.time()
    code = server.stop()
    stopped_in = time.time() - stop_started
    for s in silent + held:
        s.close()

    latencies = sorted(good.latencies)
    print('well-behaved client: %d answered, %d unanswered, latency p50 '
          '%.3f s, max %.3f s' % (good.answered, len(good.unanswered),
                                  latencies[len(latencies) // 2],
                                  latencies[-1]))
    for when, reply in good.unanswered[:10]:
        print('  unanswered at %s: %r' % (when, reply))
    stderr = open(os.path.join(server.dir, 'stderr.txt')).read()
    print('stop: exit code %s after %.2f s; stderr: %r'
          % (code, stopped_in, stderr))
    log = server.log()
    torn = torn_lines(log)
    print('log: %d bytes, %d lines that are neither an entry nor part of a '
          'received request' % (len(log), len(torn)))
    for line in torn[:5]:
        print('  %r' % line[:100])

    return (flood_ok and len(good.unanswered) == good.excused and
            code == 0 and stopped_in < 5.5 and
            'Terminate Thread Timeout' not in stderr and not torn)


if __name__ == '__main__':
    sys.exit(main())
