#!/usr/bin/env python3
"""Signals roadtrk-export in its first milliseconds, to count what the runs leave.

Each run writes -o out.gpx over an old document and is sent SIGTERM or SIGINT (in turn) at a
random moment from 0 to --within milliseconds after it is started. Afterwards the run folder must
hold no temporary file (.out.gpx.XXXXXX), and a run that ended with a status other than 0 must
have left the old document: the new one in place means the run had done its work.

  bench/signal_stress.py build/default/roadtrk-export --runs 1000 --within 4
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

OLD = b"the old document\n"


def track(points):
    head = (b"H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  R DATUM\r\n"
            b"M  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 "
            b"+6.805070e+02\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n\r\n"
            b"H  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n")
    lines = b"".join(b"T  N35.%07d E139.%07d\r\n" % (1000000 + 97 * i, 2000000 + 53 * i)
                     for i in range(points))
    return head + lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--within", type=float, default=4.0, help="milliseconds")
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=28)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="roadtrk-signal-") as folder:
        out = os.path.join(folder, "out.gpx")
        with open(os.path.join(folder, "a.trk"), "wb") as f:
            f.write(track(args.points))
        new = subprocess.run([program, "a.trk"], cwd=folder, capture_output=True, check=True).stdout
        left = killed = completed = wrong = 0
        for n in range(args.runs):
            with open(out, "wb") as f:
                f.write(OLD)
            sig = (signal.SIGTERM, signal.SIGINT)[n % 2]
            delay = rng.uniform(0, args.within) / 1000
            started = time.monotonic()
            p = subprocess.Popen([program, "-o", "out.gpx", "a.trk"], cwd=folder,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 restore_signals=True)
            rest = delay - (time.monotonic() - started)
            if rest > 0:
                time.sleep(rest)
            p.send_signal(sig)
            status = p.wait()
            temporaries = [x for x in os.listdir(folder) if x.startswith(".out.gpx.")]
            left += len(temporaries)
            for x in temporaries:
                os.remove(os.path.join(folder, x))
            with open(out, "rb") as f:
                document = f.read()
            if status == 0:
                completed += 1
            else:
                killed += 1
            if status != 0 and document == new:
                wrong += 1
            if document not in (OLD, new):
                wrong += 1
        print(f"{args.runs} runs signalled 0-{args.within:g} ms after start: "
              f"{killed} ended by the signal, {completed} completed with status 0; "
              f"temporary files left: {left}; "
              f"non-zero with the new document in place (or a document neither old nor new): "
              f"{wrong}")
        return 1 if left or wrong else 0


if __name__ == "__main__":
    sys.exit(main())
