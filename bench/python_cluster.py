"""analyze_files on a dask LocalCluster of N worker processes with one
thread each, against one such worker, on a batch of sound files.

    /usr/bin/python3 bench/python_cluster.py [--workers 1,2,4,8] [--repeat 12] [FILE ...]

Without files the batch is the WAV files of /work/data/ds1 and /work/data/ds2
(real instruments, about 25 s each; see /work/shared/data), each listed
--repeat times: by default 528 files, about 20 s of work for one worker,
so that what each round costs whatever its length (sending the tasks, the
last results) stays small beside the work even on 15 workers. For every N:
a cluster on 127.0.0.1 is started, every worker imports morvik and analyses
one file (so no round pays for starting up), then the batch is timed
(--rounds times; the results are checked against the first cluster's).
Prints seconds, the speed-up over one worker and that speed-up divided by
N (the target: at least 0.7), by median and by best rounds (other jobs on
a shared machine only slow a round down), and the load average before and
after each N. --local adds the same
batch on N threads of this process (client=None).
"""
import argparse
import glob
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

import numpy as np  # noqa: E402

import morvik  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--workers", default=None, help="comma-separated worker counts (default 1,2,4,... to cores)")
    parser.add_argument("--repeat", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--spectrum", action="store_true", help="bring the spectra back too (more data to move)")
    parser.add_argument("--dask-malloc", action="store_true",
                        help="keep dask's MALLOC_TRIM_THRESHOLD_=65536 for the workers (by default the workers get "
                             "the settings docs/python.md recommends)")
    parser.add_argument("--local", action="store_true",
                        help="also time client=None with workers=N threads in this process")
    args = parser.parse_args()

    import dask
    import distributed

    if not args.dask_malloc:
        # Large working buffers from the heap and kept there, as without
        # dask; see "On a real cluster" in docs/python.md.
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": str(2 ** 31 - 1),
                         "distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": str(2 ** 28)})

    paths = args.files or sorted(glob.glob("/work/data/ds1/*.wav") + glob.glob("/work/data/ds2/*.wav"))
    if not paths:
        sys.exit("no files: give some, or build /work/data/ds1 with /work/shared/data/make_dataset.sh")
    batch = paths * args.repeat
    cores = len(os.sched_getaffinity(0))
    if args.workers:
        counts = [int(n) for n in args.workers.split(",")]
    else:
        counts, n = [], 1
        while n < cores:
            counts.append(n)
            n *= 2
        counts.append(cores)
    seconds_of_sound = sum(morvik._files._soundfile().info(p).duration for p in paths) * args.repeat
    print("batch: %d files, %.0f s of sound; %d cores, load average %.1f; spectrum %s; %s malloc settings"
          % (len(batch), seconds_of_sound, cores, os.getloadavg()[0], "kept" if args.spectrum else "left out",
             "dask's" if args.dask_malloc else "recommended"))

    reference = None
    rows = []
    for n in counts:
        with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None, worker_dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(n)
            client.run(_warm, paths[0])  # on every worker: import morvik, load the libraries, one file
            load_before = os.getloadavg()[0]
            times = []
            for _ in range(args.rounds):
                start = time.perf_counter()
                results = morvik.analyze_files(batch, client=client, spectrum=args.spectrum)
                times.append(time.perf_counter() - start)
            pitches = [r.pitch_cents for r in results]
            if reference is None:
                reference = pitches
            assert all(np.array_equal(a, b) for a, b in zip(pitches, reference)), "results differ between clusters"
        local = float("nan")
        if args.local:
            local_times = []
            for _ in range(args.rounds):
                start = time.perf_counter()
                results = morvik.analyze_files(batch, workers=n, spectrum=args.spectrum)
                local_times.append(time.perf_counter() - start)
            assert all(np.array_equal(r.pitch_cents, p) for r, p in zip(results, reference))
            local = statistics.median(local_times)
        rows.append((n, statistics.median(times), min(times), local))
        print("  %2d workers: %.2f s, best %.2f s (threads: %.2f s); rounds %s; load average %.1f before, %.1f after"
              % (rows[-1] + (" ".join("%.2f" % t for t in times), load_before, os.getloadavg()[0])), flush=True)

    # By medians, and by best rounds: other jobs on a shared machine only
    # ever slow a round down.
    one, one_best, one_local = rows[0][1:] if rows[0][0] == 1 else (None, None, None)
    print("%8s %9s %9s %9s %9s %9s %14s %9s" % ("workers", "median s", "speed-up", "/ N", "best s", "/ N",
                                                "threads: s", "/ N"))
    for n, seconds, best, local in rows:
        speedup = one / seconds if one else float("nan")
        best_speedup = one_best / best if one_best else float("nan")
        local_speedup = one_local / local if one_local else float("nan")
        print("%8d %9.2f %9.2f %9.2f %9.2f %9.2f %14.2f %9.2f" % (n, seconds, speedup, speedup / n, best,
                                                                 best_speedup / n, local, local_speedup / n))


def _warm(path):
    import morvik as loaded

    loaded.analyze_file(path, spectrum=False)


if __name__ == "__main__":
    main()
