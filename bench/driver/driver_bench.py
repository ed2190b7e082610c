#!/usr/bin/env python3
"""Times the driver's `rooms` command as a whole process against a canned homeserver.

  driver_bench.py CLI PAYLOAD_WRITER [--runs N] [--js DIR]

Initial: an empty cache, the whole canned initial sync parsed, modelled and stored.
Cached: the cache of a previous run, an empty incremental sync. Prints one line per figure
(name value unit): median wall time and peak memory of the runs.
--js DIR: also times DIR/rooms.mjs (matrix-js-sdk's initial sync and room list, installed in DIR
beforehand with `npm ci`) on the same payload, plain and with the SDK's Rust crypto set up first
(js_sdk_crypto_*), and how many times faster our initial start is than each.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def run_timed(cmd, env, what="driver"):
    """Runs a command under /usr/bin/time; answers (wall s, cpu s, peak MB, stdout)."""
    with tempfile.NamedTemporaryFile(mode="r") as t:
        r = subprocess.run(["/usr/bin/time", "-o", t.name, "-f", "%e %U %S %M"] + cmd, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit("%s failed (%d): %s" % (what, r.returncode, r.stderr[-2000:]))
        wall, user, system, rss = t.read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss) / 1024.0, r.stdout


def room_ids(listing):
    """The room ids of a listing, one room a line with its id first."""
    return sorted(line.split("\t", 1)[0] for line in listing.splitlines())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("cli")
    p.add_argument("payload_writer")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--js", metavar="DIR", help="also time matrix-js-sdk from DIR (after npm ci there)")
    args = p.parse_args()
    if args.js:
        js_script = os.path.join(args.js, "rooms.mjs")
        if not shutil.which("node"):
            sys.exit("--js: node is not installed")
        if not os.path.isdir(os.path.join(args.js, "node_modules", "matrix-js-sdk")):
            sys.exit("--js: matrix-js-sdk is not installed in %s (npm ci --prefix %s)" % (args.js, args.js))

    work = tempfile.mkdtemp(prefix="quillo-driver-bench-")
    try:
        payload = os.path.join(work, "sync.json")
        subprocess.run([args.payload_writer, payload], check=True)
        server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "canned_hs.py"), payload],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip().split("=", 1)[1]
        token = os.path.join(work, "token.json")
        with open(os.open(token, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            json.dump({"homeserver": url, "user_id": "@u0:bench.example", "access_token": "bench", "device_id": "BENCH"}, f)
        # No credential store: the driver runs without encryption, as it says on standard error.
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env["QT_LOGGING_RULES"] = "*.info=false"
        data = os.path.join(work, "data")
        cmd = [args.cli, "--token-file", token, "--data", data, "rooms"]
        js_args = [url, "@u0:bench.example", "bench"]
        js_variants = {"js_sdk": ["node", js_script] + js_args,
                       "js_sdk_crypto": ["node", js_script, "--crypto"] + js_args} if args.js else {}

        figures = {"initial": [], "cached": []}
        js_runs = {name: [] for name in js_variants}
        for i in range(args.runs + 1):  # the first run of each kind warms caches and is not counted
            shutil.rmtree(data, ignore_errors=True)
            initial = run_timed(cmd, env)
            cached = run_timed(cmd, env)
            if initial[3].count("\n") != cached[3].count("\n") or initial[3].count("\n") < 1:
                sys.exit("the cached start listed other rooms than the initial sync")
            for name, js_cmd in js_variants.items():
                js = run_timed(js_cmd, env, name)
                ours, theirs = room_ids(initial[3]), room_ids(js[3])
                if ours != theirs:
                    sys.exit("%s listed other rooms than the driver (%d rooms, %d of them also ours; "
                             "the driver listed %d)" % (name, len(theirs), len(set(ours) & set(theirs)), len(ours)))
                if i:
                    js_runs[name].append(js)
            if i:
                figures["initial"].append(initial)
                figures["cached"].append(cached)
        server.stdin.close()
        server.wait(timeout=30)
        for kind, runs in figures.items():
            print("driver_rooms_%s_wall %.3f s" % (kind, statistics.median(r[0] for r in runs)))
            print("driver_rooms_%s_cpu %.3f s" % (kind, statistics.median(r[1] for r in runs)))
            print("driver_rooms_%s_peak_memory %.0f MB" % (kind, statistics.median(r[2] for r in runs)))
        ours = statistics.median(r[0] for r in figures["initial"])
        for name, runs in js_runs.items():
            js_wall = statistics.median(r[0] for r in runs)
            print("%s_rooms_initial_wall %.3f s" % (name, js_wall))
            print("%s_rooms_initial_cpu %.3f s" % (name, statistics.median(r[1] for r in runs)))
            print("%s_rooms_initial_peak_memory %.0f MB" % (name, statistics.median(r[2] for r in runs)))
        for name, runs in js_runs.items():
            print("driver_rooms_initial_speedup_over_%s %.1f x" % (name, statistics.median(r[0] for r in runs) / ours))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
