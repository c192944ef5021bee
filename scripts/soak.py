#!/usr/bin/env python3
"""A scripted editing session against the server, for tail latencies late in a session.

The session runs on a copy of the Go toolchain's `cmd` module (`go env GOROOT`/src/cmd, copied
into a temporary folder so that disk changes touch nothing of the toolchain). With one seed the
script is the same every run (the timing of the server is not):

- typing: inside function bodies of the open files, statements are typed one character at a
  time (`_ = name.Sel(`, then deleted again), about 3.3 edits a second;
- requests, about 1.4 a second: completion at the cursor while typing, signatureHelp after `(`,
  definition, references, selectionRange and workspace/symbol on names of the open files;
- every ~37 s a document is closed and another opened (24 in 15 minutes), and every ~43 s a file
  changes on disk (a new file in a package folder, an edit or the removal of one), announced with
  workspace/didChangeWatchedFiles (21 in 15 minutes).

The report gives, per minute and per method, the number of answers, p50, p99 and max in
milliseconds, then the same over minutes 10-14, the requests slower than 2 s, and errors. It
also gives the server's resident memory (VmRSS, MiB) at marks: once the first documents are open
and checked (after open), at the end of every minute, at the end of the edits, and 30 s after
every document was closed (after close), with after close against after open beside its goal
(at most +20%). With --cpus the server is pinned (taskset). Standard library only.

  python3 scripts/soak.py --bin build/bench/go/lang_server/bin/zorvantic-ls --cpus 2,3 \\
      --minutes 15 --seed 1 --out /tmp/soak.json

Several seeds (--seed 1-5, or 1,3,4) run one after the other, or side by side when --cpus names
one core set per session, separated by '/' (--cpus 0,1/2,3/4,5); a table of the memory marks
of every seed ends the report.
"""
import argparse, json, os, random, shutil, subprocess, sys, tempfile, threading, time

# After close may be at most this much above after open.
RSS_GOAL = 1.20
# How long the server gets after every document was closed before after close is read.
CLOSE_WAIT_S = 30

METHODS = ['textDocument/completion', 'textDocument/signatureHelp', 'textDocument/definition',
           'textDocument/references', 'textDocument/selectionRange', 'workspace/symbol']

# Package folders of `cmd` whose files the session opens, by path under cmd/.
FOLDERS = ['compile/internal/types2', 'go/internal/load', 'compile/internal/ssagen',
           'compile/internal/noder', 'link/internal/ld', 'go/internal/modload',
           'compile/internal/ir', 'internal/obj/x86']


class Server:
    """The server over stdio: requests are sent without waiting, answers are timed by a reader."""

    def __init__(self, cmd, env, stderr):
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=stderr, env=env)
        self.lock = threading.Lock()
        self.cv = threading.Condition(self.lock)
        self.next_id = 1
        self.pending = {}   # id -> (method, t0)
        self.done = []      # (method, t0, ms, error)
        self.answers = {}   # id -> message, for calls waited on
        self.notes = []     # (method, params) of notifications
        self.eof = False
        threading.Thread(target=self.read_loop, daemon=True).start()

    def write(self, obj):
        body = json.dumps(obj).encode()
        with self.lock:
            self.p.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
            self.p.stdin.flush()

    def read_loop(self):
        f = self.p.stdout
        while True:
            length = None
            while True:
                line = f.readline()
                if not line:
                    with self.cv:
                        self.eof = True
                        self.cv.notify_all()
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b'content-length:'):
                    length = int(line.split(b':')[1])
            msg = json.loads(f.read(length))
            now = time.monotonic()
            if 'id' in msg and 'method' in msg:
                self.answer_server_request(msg)
                continue
            with self.cv:
                if 'id' in msg:
                    entry = self.pending.pop(msg['id'], None)
                    if entry:
                        method, t0 = entry
                        self.done.append((method, t0, (now - t0) * 1000.0, msg.get('error')))
                    self.answers[msg['id']] = msg
                    self.cv.notify_all()
                else:
                    self.notes.append((msg.get('method'), msg.get('params')))
                    self.cv.notify_all()

    def answer_server_request(self, msg):
        if msg['method'] == 'workspace/configuration':
            result = [{} for _ in msg['params'].get('items', [])]
        else:
            result = None
        self.write({'jsonrpc': '2.0', 'id': msg['id'], 'result': result})

    def request(self, method, params):
        with self.lock:
            rid = self.next_id
            self.next_id += 1
            self.pending[rid] = (method, time.monotonic())
        self.write({'jsonrpc': '2.0', 'id': rid, 'method': method, 'params': params})
        return rid

    def call(self, method, params, timeout=120):
        rid = self.request(method, params)
        deadline = time.monotonic() + timeout
        with self.cv:
            while rid not in self.answers and not self.eof and time.monotonic() < deadline:
                self.cv.wait(deadline - time.monotonic())
            return self.answers.pop(rid, None)

    def notify(self, method, params):
        self.write({'jsonrpc': '2.0', 'method': method, 'params': params})

    def wait_note(self, method, timeout):
        deadline = time.monotonic() + timeout
        with self.cv:
            while not any(m == method for m, _ in self.notes) and time.monotonic() < deadline:
                self.cv.wait(deadline - time.monotonic())
            return any(m == method for m, _ in self.notes)

    def wait_diags(self, uris, timeout):
        """Waits until diagnostics were published for each of `uris`; false on the timeout."""
        deadline = time.monotonic() + timeout
        want = set(uris)

        def seen():
            return {p.get('uri') for m, p in self.notes
                    if m == 'textDocument/publishDiagnostics' and p} >= want

        with self.cv:
            while not seen() and time.monotonic() < deadline:
                self.cv.wait(deadline - time.monotonic())
            return seen()


def rss_mib(pid):
    """The resident size of a process in MiB (VmRSS), none once it is gone."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return round(int(line.split()[1]) / 1024)
    except OSError:
        pass
    return None


def uri(path):
    return 'file://' + path


def utf16_col(line, byte_col):
    return len(line[:byte_col].encode('utf-16-le')) // 2


class Doc:
    def __init__(self, path):
        self.path = path
        with open(path, encoding='utf-8', errors='surrogateescape') as f:
            self.lines = f.read().split('\n')
        self.version = 1
        # Lines that sit inside a function body: they start with a tab and are not the closing
        # brace of a top-level declaration.
        self.body_lines = [i for i, l in enumerate(self.lines)
                           if l.startswith('\t') and not l.startswith('\t}') and i > 0]
        self.names = sorted({w for l in self.lines for w in split_words(l) if len(w) > 2})

    def text(self):
        return '\n'.join(self.lines)


def split_words(line):
    word, out = [], []
    for c in line:
        if c.isalnum() or c == '_':
            word.append(c)
        else:
            if word and not word[0].isdigit():
                out.append(''.join(word))
            word = []
    if word and not word[0].isdigit():
        out.append(''.join(word))
    return out


class Session:
    def __init__(self, srv, root, rnd, minutes):
        self.srv, self.root, self.rnd = srv, root, rnd
        self.minutes = minutes
        self.files = []
        for folder in FOLDERS:
            d = os.path.join(root, folder)
            if os.path.isdir(d):
                self.files += sorted(os.path.join(d, n) for n in os.listdir(d)
                                     if n.endswith('.go') and not n.endswith('_test.go'))
        self.open_docs = {}
        self.typing = None  # (doc, line, column, text still to type, typed so far)
        self.counts = {'edits': 0, 'requests': 0, 'opens': 0, 'closes': 0, 'disk': 0}
        self.disk_files = []
        self.rss_minutes = []  # the server's VmRSS at the end of each minute

    def open(self, path):
        if path in self.open_docs:
            return
        d = Doc(path)
        self.open_docs[path] = d
        self.srv.notify('textDocument/didOpen', {'textDocument': {
            'uri': uri(path), 'languageId': 'go', 'version': 1, 'text': d.text()}})
        self.counts['opens'] += 1

    def close(self, path):
        d = self.open_docs.pop(path)
        if self.typing and self.typing[0] is d:
            self.typing = None
        self.srv.notify('textDocument/didClose', {'textDocument': {'uri': uri(path)}})
        self.counts['closes'] += 1

    def change(self, d, line, col, end_col, text):
        old = d.lines[line]
        d.lines[line] = old[:col] + text + old[end_col:]
        d.version += 1
        rng = {'start': {'line': line, 'character': utf16_col(old, col)},
               'end': {'line': line, 'character': utf16_col(old, end_col)}}
        self.srv.notify('textDocument/didChange', {
            'textDocument': {'uri': uri(d.path), 'version': d.version},
            'contentChanges': [{'range': rng, 'text': text}]})
        self.counts['edits'] += 1

    def pos(self, d, line, col):
        return {'line': line, 'character': utf16_col(d.lines[line], col)}

    def ask(self, method, params):
        self.srv.request(method, params)
        self.counts['requests'] += 1

    # One keystroke of the statement being typed, with the requests an editor sends then.
    def type_step(self):
        if not self.typing:
            d = self.open_docs[self.rnd.choice(sorted(self.open_docs))]
            if not d.body_lines:
                return
            line = self.rnd.choice(d.body_lines)
            # A new line after `line`, indented like it, holding `_ = x.Sel(` typed key by key.
            indent = d.lines[line][:len(d.lines[line]) - len(d.lines[line].lstrip('\t'))]
            d.lines.insert(line + 1, '')
            d.version += 1
            self.srv.notify('textDocument/didChange', {
                'textDocument': {'uri': uri(d.path), 'version': d.version},
                'contentChanges': [{'range': {'start': {'line': line + 1, 'character': 0},
                                              'end': {'line': line + 1, 'character': 0}},
                                    'text': '\n'}]})
            self.counts['edits'] += 1
            d.body_lines = [b if b <= line else b + 1 for b in d.body_lines]
            self.change(d, line + 1, 0, 0, indent)
            a, b = self.rnd.choice(d.names), self.rnd.choice(d.names)
            self.typing = [d, line + 1, len(indent), '_ = %s.%s(' % (a, b), '']
            return
        d, line, col, todo, typed = self.typing
        if todo:
            c, rest = todo[0], todo[1:]
            self.change(d, line, col + len(typed), col + len(typed), c)
            typed += c
            self.typing = [d, line, col, rest, typed]
            at = self.pos(d, line, col + len(typed))
            doc = {'uri': uri(d.path)}
            if c == '(':
                self.ask('textDocument/signatureHelp', {'textDocument': doc, 'position': at})
            elif c == '.' or (c.isalnum() and self.rnd.random() < 0.25):
                self.ask('textDocument/completion', {'textDocument': doc, 'position': at})
            return
        # Done: the line goes again (the text stays what it was, apart from the blank line).
        self.change(d, line, 0, len(d.lines[line]), '')
        self.typing = None

    def request_step(self):
        d = self.open_docs[self.rnd.choice(sorted(self.open_docs))]
        line = self.rnd.randrange(len(d.lines))
        words = split_words(d.lines[line])
        col = d.lines[line].find(words[0]) + 1 if words else 0
        doc = {'uri': uri(d.path)}
        at = self.pos(d, line, min(col, len(d.lines[line])))
        r = self.rnd.random()
        if r < 0.35:
            self.ask('textDocument/definition', {'textDocument': doc, 'position': at})
        elif r < 0.55:
            self.ask('textDocument/selectionRange', {'textDocument': doc, 'positions': [at]})
        elif r < 0.75:
            self.ask('workspace/symbol', {'query': self.rnd.choice(d.names)[:4]})
        else:
            self.ask('textDocument/references', {'textDocument': doc, 'position': at,
                                                 'context': {'includeDeclaration': True}})

    def swap_doc(self):
        closed = [f for f in self.files if f not in self.open_docs]
        if len(self.open_docs) > 3:
            self.close(self.rnd.choice(sorted(self.open_docs)))
        if closed:
            self.open(self.rnd.choice(closed))

    def disk_step(self):
        folder = os.path.join(self.root, self.rnd.choice(FOLDERS))
        if not os.path.isdir(folder):
            return
        changes = []
        if self.disk_files and self.rnd.random() < 0.4:
            path = self.disk_files.pop(self.rnd.randrange(len(self.disk_files)))
            os.remove(path)
            changes.append({'uri': uri(path), 'type': 3})
        else:
            pkg = None
            for n in sorted(os.listdir(folder)):
                if n.endswith('.go') and not n.endswith('_test.go'):
                    for l in open(os.path.join(folder, n), encoding='utf-8', errors='replace'):
                        if l.startswith('package '):
                            pkg = l.split()[1]
                            break
                    break
            if not pkg:
                return
            path = os.path.join(folder, 'zz_soak_%d.go' % self.counts['disk'])
            with open(path, 'w') as f:
                f.write('package %s\n\nfunc soak%d() int { return %d }\n'
                        % (pkg, self.counts['disk'], self.counts['disk']))
            self.disk_files.append(path)
            changes.append({'uri': uri(path), 'type': 1})
        self.srv.notify('workspace/didChangeWatchedFiles', {'changes': changes})
        self.counts['disk'] += 1

    def run(self):
        start = time.monotonic()
        end = start + self.minutes * 60
        # Event clocks: typing every 0.3 s, requests every 1.6 s, a document swap every 37 s,
        # a disk change every 43 s.
        next_type, next_req, next_swap, next_disk = start, start + 0.8, start + 37, start + 43
        next_minute = start + 60
        while time.monotonic() < end and not self.srv.eof:
            now = time.monotonic()
            if now >= next_minute:
                self.rss_minutes.append(rss_mib(self.srv.p.pid))
                next_minute += 60
            if now >= next_type:
                self.type_step()
                next_type += 0.3
            if now >= next_req:
                self.request_step()
                next_req += 1.6
            if now >= next_swap:
                self.swap_doc()
                next_swap += 37
            if now >= next_disk:
                self.disk_step()
                next_disk += 43
            time.sleep(max(0.0, min(next_type, next_req, next_swap, next_disk, next_minute)
                                - time.monotonic()))
        return start

    def close_all(self):
        for path in sorted(self.open_docs):
            self.close(path)


def pct(xs, p):
    if not xs:
        return None
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p / 100))]


def report(done, start, minutes, pending):
    rows = {}
    for method, t0, ms, err in done:
        minute = int((t0 - start) // 60)
        rows.setdefault((minute, method), []).append(ms)
    out = {'per_minute': [], 'late': {}, 'slow': [], 'errors': 0, 'unanswered': len(pending)}
    for (minute, method), xs in sorted(rows.items()):
        out['per_minute'].append({'minute': minute, 'method': method, 'n': len(xs),
                                  'p50': pct(xs, 50), 'p99': pct(xs, 99), 'max': max(xs)})
    for method in METHODS:
        xs = [ms for m, t0, ms, _ in done if m == method and 10 <= (t0 - start) / 60 < 14]
        if xs:
            out['late'][method] = {'n': len(xs), 'p50': pct(xs, 50), 'p99': pct(xs, 99),
                                   'max': max(xs)}
    out['slow'] = [{'method': m, 'at_s': round(t0 - start, 1), 'ms': round(ms)}
                   for m, t0, ms, _ in done if ms > 2000]
    out['errors'] = sum(1 for *_, err in done if err and err.get('code') != -32800)
    return out


def run_session(a, seed, cpus, log_path):
    """One session with one seed; returns its report."""
    goroot = subprocess.check_output(['go', 'env', 'GOROOT'], text=True).strip()
    tmp = tempfile.mkdtemp(prefix='soak.')
    root = os.path.join(tmp, 'cmd')
    shutil.copytree(os.path.join(goroot, 'src', 'cmd'), root, symlinks=True)
    env = dict(os.environ, FULL_LSP='1', GOPROXY='off',
               ZORVANTIC_LOG=os.environ.get('ZORVANTIC_LOG', 'warn'))
    cmd = [os.path.abspath(a.bin)]
    if cpus:
        cmd = ['taskset', '-c', cpus] + cmd
    log_path = log_path or tmp + '.server.log'
    srv = Server(cmd, env, open(log_path, 'wb'))
    pid = srv.p.pid  # taskset runs the server in its own process
    rss = {}
    try:
        caps = {'textDocument': {'completion': {'completionItem': {'snippetSupport': True}}},
                'workspace': {'configuration': True},
                # the synchronisation report waited for below goes only to an editor that takes it
                'experimental': {'qelvishMethods': ['qelvish.go/mods-synced']}}
        srv.call('initialize', {'processId': os.getpid(), 'rootUri': uri(root), 'capabilities': caps,
                                'workspaceFolders': [{'uri': uri(root), 'name': 'cmd'}]})
        srv.notify('initialized', {})
        srv.wait_note('qelvish.go/mods-synced', 300)
        rnd = random.Random(seed)
        s = Session(srv, root, rnd, a.minutes)
        for f in rnd.sample(s.files, 4):
            s.open(f)
        # After open: the first documents checked, and a moment for what that left to settle.
        srv.wait_diags([uri(f) for f in s.open_docs], 120)
        time.sleep(2)
        rss['after_open'] = rss_mib(pid)
        start = s.run()
        # Answers still on their way get ten seconds.
        deadline = time.monotonic() + 10
        while srv.pending and time.monotonic() < deadline:
            time.sleep(0.1)
        rss['end_of_edits'] = rss_mib(pid)
        with srv.lock:
            done, pending = list(srv.done), dict(srv.pending)
        s.close_all()
        time.sleep(CLOSE_WAIT_S)
        rss['after_close'] = rss_mib(pid)
        rss['minutes'] = s.rss_minutes
        rep = report(done, start, a.minutes, pending)
        rep['seed'] = seed
        rep['counts'] = s.counts
        rep['rss_mib'] = rss
        rep['server_alive'] = srv.p.poll() is None
        try:
            srv.call('shutdown', None, timeout=10)
            srv.notify('exit', None)
        except OSError:
            pass
    finally:
        try:
            srv.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            srv.p.kill()
        shutil.rmtree(tmp, ignore_errors=True)
    rep['log'] = log_path
    return rep


def rss_ratio(rep):
    r = rep.get('rss_mib', {})
    if not r.get('after_open') or r.get('after_close') is None:
        return None
    return r['after_close'] / r['after_open']


def print_report(rep):
    print('seed %d, server log: %s' % (rep['seed'], rep['log']))
    print('counts', json.dumps(rep['counts']))
    print('%-6s %-28s %6s %9s %9s %9s' % ('minute', 'method', 'n', 'p50', 'p99', 'max'))
    for r in rep['per_minute']:
        print('%-6d %-28s %6d %9.1f %9.1f %9.1f' % (r['minute'], r['method'], r['n'], r['p50'],
                                                     r['p99'], r['max']))
    print('minutes 10-14:')
    for m, r in rep['late'].items():
        print('  %-28s n=%d p50=%.1f p99=%.1f max=%.1f' % (m, r['n'], r['p50'], r['p99'], r['max']))
    print('slower than 2 s:', len(rep['slow']), ' errors:', rep['errors'],
          ' unanswered:', rep['unanswered'], ' alive:', rep['server_alive'])
    rss = rep['rss_mib']
    print('VmRSS MiB: after open %s, by minute %s, end of edits %s, %d s after close %s' % (
        rss.get('after_open'), rss.get('minutes'), rss.get('end_of_edits'), CLOSE_WAIT_S,
        rss.get('after_close')))
    ratio = rss_ratio(rep)
    if ratio is not None:
        print('after close / after open: %+.0f%% (goal: at most %+.0f%%)' % (
            (ratio - 1) * 100, (RSS_GOAL - 1) * 100))


def print_summary(reps):
    print('%-5s %10s %10s %10s %12s %12s %8s %6s' % (
        'seed', 'after open', 'peak min', 'end edits', 'after close', 'close/open', 'goal', 'alive'))
    for rep in reps:
        rss = rep['rss_mib']
        ratio = rss_ratio(rep)
        print('%-5d %10s %10s %10s %12s %12s %8s %6s' % (
            rep['seed'], rss.get('after_open'),
            max(filter(None, rss.get('minutes') or []), default=None),
            rss.get('end_of_edits'), rss.get('after_close'),
            '%+.0f%%' % ((ratio - 1) * 100) if ratio is not None else '?',
            'met' if ratio is not None and ratio <= RSS_GOAL else 'MISSED', rep['server_alive']))


def parse_seeds(text):
    seeds = []
    for part in text.split(','):
        lo, _, hi = part.partition('-')
        seeds += range(int(lo), int(hi or lo) + 1)
    return seeds


def run_seeds(a, seeds):
    """Runs each seed in a process of its own (this script again), as many side by side as
    --cpus names core sets; returns their reports in seed order."""
    pools = (a.cpus or '').split('/')
    todo = list(seeds)
    running = {}  # core set -> (seed, process, report path)
    reps = []
    tmp = tempfile.mkdtemp(prefix='soak_seeds.')
    try:
        while todo or running:
            for cpus in pools:
                if cpus not in running and todo:
                    seed = todo.pop(0)
                    out = os.path.join(tmp, 'seed%d.json' % seed)
                    cmd = [sys.executable, os.path.abspath(__file__), '--bin', a.bin,
                           '--minutes', str(a.minutes), '--seed', str(seed), '--out', out]
                    if cpus:
                        cmd += ['--cpus', cpus]
                    if a.log:
                        cmd += ['--log', '%s.seed%d' % (a.log, seed)]
                    running[cpus] = (seed, subprocess.Popen(cmd), out)
            for cpus, (seed, proc, out) in list(running.items()):
                if proc.poll() is None:
                    continue
                del running[cpus]
                try:
                    with open(out) as f:
                        reps.append(json.load(f))
                except (OSError, ValueError):
                    print('seed %d: no report (exit status %d)' % (seed, proc.returncode))
            time.sleep(1)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return sorted(reps, key=lambda r: r['seed'])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--bin', required=True)
    ap.add_argument('--minutes', type=float, default=15)
    ap.add_argument('--seed', default='1', help='a seed, or several: 1-5, 1,3,4')
    ap.add_argument('--cpus', help="pin the server to these cores (taskset -c); several seeds "
                                   "run side by side on core sets separated by '/'")
    ap.add_argument('--out', help='write the report as JSON here')
    ap.add_argument('--log', default=None, help="the server's standard error (default: temp)")
    a = ap.parse_args()

    seeds = parse_seeds(a.seed)
    if len(seeds) > 1:
        reps = run_seeds(a, seeds)
        print_summary(reps)
        if a.out:
            with open(a.out, 'w') as f:
                json.dump(reps, f, indent=1)
        ok = len(reps) == len(seeds) and all(
            r['server_alive'] and not r['unanswered'] for r in reps)
        return 0 if ok else 1

    rep = run_session(a, seeds[0], a.cpus, a.log)
    print_report(rep)
    if a.out:
        with open(a.out, 'w') as f:
            json.dump(rep, f, indent=1)
    return 0 if rep['server_alive'] and not rep['unanswered'] else 1


if __name__ == '__main__':
    sys.exit(main())
