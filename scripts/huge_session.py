#!/usr/bin/env python3
"""A scripted session on huge generated files: edits in a function of N lines, then definitions.

The module, written into a temporary folder, holds `big.go` (one function of N lines, about 15
bytes a line: 1,000,000 lines make about 15 MB, past the size above which a file gets syntax
features only), `decls.go` (524,288 package-level declarations, about 50 MB) and `small.go`, an
ordinary file whose function calls `Big` and reads a constant of decls.go.

The session opens small.go and big.go as soon as the modules are synchronised and asks a
selection range in small.go: it reads only syntax, so its time is how long a request waits
behind the state thread. It then asks a definition in each file (timed from the opening), formats
big.go (its time and peak resident memory), then runs rounds: a line is inserted inside big.go's
function body, and at once definitions are asked of the local `v` in big.go below the edit, of
`Big` in small.go (to big.go) and of the constant in small.go (to decls.go). Each answer's wall
time is reported (its own, and since the edit), with the server's VmHWM (peak resident memory
since start) and VmRSS from /proc/<pid>/status after it. With --cpus the server is pinned
(taskset). The wait, the opening, the first definitions and the formatting are reported beside
their goals at the end. Standard library only.

  python3 scripts/huge_session.py --bin build/release/zorvantic-ls \\
      --cpus 4,5 --lines 1000000 --rounds 5
"""
import argparse, json, os, shutil, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak import Server, uri  # noqa: E402

DECLS = 524288


def make_module(root, lines, decls):
    """Writes the module; returns facts about big.go (0-based lines)."""
    big = ['package huge\n\n// Big is one very long function.\nfunc Big() int {\n\tv := 0\n']
    for i in range(lines):
        if i % 16 == 15:
            big.append('\tv = v + C%06d\n' % ((i * 4) % decls))
        else:
            big.append('\tv = v + %d\n' % (i % 10000))
    big.append('\treturn v\n}\n')
    kinds = [('C', 'constant of the table, kept as it was', 'const', ' = %d\n'),
             ('V', 'variable of the table, set at start', 'var', ' int = %d\n'),
             ('F', 'function of the table, pure and small', 'func',
              '(a, b int) int { return a*%d + b }\n'),
             ('T', 'type of the table, a pair of ints', 'type', ' struct{ A, B int }\n')]
    out = ['package huge\n\n']
    for i in range(decls):
        letter, what, kw, tail = kinds[i % 4]
        out.append('// %c%06d is a generated %s.\n%s %c%06d' % (letter, i, what, kw, letter, i))
        out.append(tail % i if '%d' in tail else tail)
    small = ('package huge\n\n// Small reads the huge files.\nfunc Small() int {\n'
             '\treturn Big() + C000004\n}\n')
    files = {'go.mod': 'module example.com/huge\n\ngo 1.19\n', 'big.go': ''.join(big),
             'decls.go': ''.join(out), 'small.go': small}
    for name, text in files.items():
        with open(os.path.join(root, name), 'w') as f:
            f.write(text)
    return {'big': files['big.go'], 'small': small, 'local_decl': 4, 'first_stmt': 5,
            'mid': 5 + lines // 2}


def status(pid):
    out = {}
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                key, _, val = line.partition(':')
                if key in ('VmHWM', 'VmRSS'):
                    out[key] = int(val.split()[0]) // 1024
    except OSError:
        pass
    return out


def reset_peak(pid):
    """Starts VmHWM again from the present resident size."""
    try:
        with open('/proc/%d/clear_refs' % pid, 'w') as f:
            f.write('5')
    except OSError:
        pass


def pos(u, line, col):
    return {'textDocument': {'uri': u}, 'position': {'line': line, 'character': col}}


def describe(result):
    """The first location of a definition answer, as file:line, or null."""
    if not result:
        return 'null'
    loc = result[0] if isinstance(result, list) else result
    u = loc.get('uri') or loc.get('targetUri', '')
    r = loc.get('range') or loc.get('targetSelectionRange', {})
    return '%s:%d' % (os.path.basename(u), r.get('start', {}).get('line', -1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--bin', required=True)
    ap.add_argument('--cpus', default='4,5')
    ap.add_argument('--lines', type=int, default=1000000)
    ap.add_argument('--decls', type=int, default=DECLS)
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--log', help='server log file (debug spans of the project)')
    ap.add_argument('--json', help='write the rows here as JSON')
    a = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix='huge_session_')
    rows = []
    goals = []  # (figure, measured, goal)
    srv = None
    try:
        m = make_module(tmp, a.lines, a.decls)
        env = dict(os.environ)
        if a.log:
            env.setdefault('ZORVANTIC_LOG', 'info,qelvish_go_proj=debug,qelvish_go_ls::server=debug')
            env['ZORVANTIC_LOG_FILE'] = a.log
        cmd = [os.path.abspath(a.bin)]
        if a.cpus:
            cmd = ['taskset', '-c', a.cpus] + cmd
        srv = Server(cmd, env, open(os.devnull, 'wb'))
        pid = srv.p.pid

        def row(what, t0, edit_t0=None, answer=None):
            now = time.monotonic()
            r = {'what': what, 'ms': round((now - t0) * 1000, 1)}
            if edit_t0 is not None:
                r['since_edit_ms'] = round((now - edit_t0) * 1000, 1)
            if answer is not None:
                if 'error' in answer:
                    r['answer'] = 'error %s' % answer['error'].get('message', '')[:60]
                else:
                    r['answer'] = describe(answer.get('result'))
            r.update(status(pid))
            rows.append(r)
            print('%-28s %9.1f ms %s %-16s VmHWM %5s MiB  VmRSS %5s MiB' % (
                what, r['ms'],
                ('(%8.1f since edit)' % r['since_edit_ms']) if 'since_edit_ms' in r else ' ' * 20,
                r.get('answer', ''), r.get('VmHWM', '?'), r.get('VmRSS', '?')), flush=True)

        t0 = time.monotonic()
        srv.call('initialize', {'processId': os.getpid(), 'rootUri': uri(tmp),
                                'capabilities': {'workspace': {'configuration': True},
                                                 'experimental': {'qelvishMethods':
                                                                  ['qelvish.go/mods-synced']}},
                                'workspaceFolders': [{'uri': uri(tmp), 'name': 'huge'}]})
        srv.notify('initialized', {})
        if not srv.wait_note('qelvish.go/mods-synced', 600):
            sys.exit('no module synchronisation')
        row('synced', t0)
        big_uri, small_uri = uri(os.path.join(tmp, 'big.go')), uri(os.path.join(tmp, 'small.go'))
        # Opened at once after the synchronisation: the first answers also show how long a
        # request waits for what the state thread still does then.
        t0 = time.monotonic()
        for u, text in ((small_uri, m['small']), (big_uri, m['big'])):
            srv.notify('textDocument/didOpen', {'textDocument': {
                'uri': u, 'languageId': 'go', 'version': 1, 'text': text}})
        # A request that reads only the syntax of an open document needs nothing of the project:
        # its time is how long a request waits behind the state thread after the synchronisation.
        t1 = time.monotonic()
        sel = srv.call('textDocument/selectionRange', {
            'textDocument': {'uri': small_uri}, 'positions': [{'line': 4, 'character': 8}]}, 600)
        row('open: selection range', t1)
        rows[-1]['answer'] = 'error' if not sel or 'error' in sel else 'ok'
        goals.append(('wait behind the state thread, ms', rows[-1]['ms'], 1000))
        row('open: def big.go', t0,
            answer=srv.call('textDocument/definition', pos(big_uri, m['mid'], 1), 600))
        goals.append(('open + definition in big.go, ms', rows[-1]['ms'], 1000))
        t0 = time.monotonic()
        row('open: def small.go Big', t0,
            answer=srv.call('textDocument/definition', pos(small_uri, 4, 8), 600))
        goals.append(('then a definition in small.go, ms', rows[-1]['ms'], 1000))
        reset_peak(pid)
        t0 = time.monotonic()
        fmt = srv.call('textDocument/formatting', {
            'textDocument': {'uri': big_uri},
            'options': {'tabSize': 8, 'insertSpaces': False}}, 600)
        row('format big.go', t0)
        rows[-1]['answer'] = 'error' if 'error' in fmt else '%d edits' % len(fmt.get('result') or [])
        goals.append(('format big.go, ms', rows[-1]['ms'], 2000))
        goals.append(('format big.go, peak MiB', rows[-1].get('VmHWM'), 1024))

        line = m['mid']
        for v in range(2, 2 + a.rounds):
            at = {'line': line, 'character': 0}
            e0 = time.monotonic()
            srv.notify('textDocument/didChange', {
                'textDocument': {'uri': big_uri, 'version': v},
                'contentChanges': [{'range': {'start': at, 'end': at}, 'text': '\tv = v + 1\n'}]})
            for what, u, p in (('def big.go v', big_uri, (line + 2, 1)),
                               ('def small.go Big', small_uri, (4, 8)),
                               ('def small.go C000004', small_uri, (4, 16))):
                t0 = time.monotonic()
                ans = srv.call('textDocument/definition', pos(u, *p), 600)
                row('edit %d: %s' % (v - 1, what), t0, e0, ans)
            line += 1000
        # The edits' settling and checks, once the typing stopped.
        time.sleep(3)
        row('after 3 s idle', time.monotonic())
        worst = max((r['since_edit_ms'] for r in rows if 'since_edit_ms' in r), default=0)
        print('slowest answer since its edit: %.1f ms; peak RSS %s MiB' % (
            worst, max(r.get('VmHWM', 0) for r in rows)))
        for what, got, goal in goals:
            print('%-36s %9s   goal <= %d  %s' % (
                what, got, goal, 'met' if got is not None and got <= goal else 'MISSED'))
        # A change of a document that is not open is logged as a warning, which writes out the
        # buffered debug lines before the server exits.
        srv.notify('textDocument/didChange', {
            'textDocument': {'uri': uri(os.path.join(tmp, 'none.go')), 'version': 1},
            'contentChanges': [{'text': ''}]})
        srv.call('shutdown', None, 60)
        srv.notify('exit', None)
        if a.json:
            with open(a.json, 'w') as f:
                json.dump(rows, f, indent=1)
    finally:
        if srv and srv.p.poll() is None:
            srv.p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
