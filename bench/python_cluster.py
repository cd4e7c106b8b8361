"""analyze_files on a dask LocalCluster of N worker processes with one
thread each, against one such worker, on a batch of sound files.

    /usr/bin/python3 bench/python_cluster.py [--workers 2,4,8,12,15] [--rounds 3] [--repeat 12] [FILE ...]
    /usr/bin/python3 bench/python_cluster.py --before DIR --workers 8,15    # old module beside the new

Without files the batch is the WAV files of /work/data/ds1 and /work/data/ds2
(real instruments, about 25 s each; see /work/shared/data), each listed
--repeat times: by default 528 files, 14169 s of sound, about 17 to 20 s
of work for one worker, so that what a round costs whatever its length
(sending the tasks, the last results, the slowest worker's last file)
stays small beside the work even on 15 workers (about 1.5 s a round).

The clusters are set up as docs/python.md says: dask.config.set(
morvik.dask_config()) while each one starts. A one-worker cluster stays up
for the whole run; the counts of workers are taken in a shuffled order
(--seed), and for each count a cluster is started, every worker imports
morvik and analyses one file (no round pays for starting up), and then
--rounds rounds on one worker and on N alternate, in an order shuffled
for every pair. So each N is divided by one-worker rounds of the same
minutes: the speed of a core here moves by a fifth between minutes with
what else the host runs. Printed for each N: the one-worker and N-worker
seconds (median, least and most), the speed-up of the medians and that
divided by N (the target: at least 0.7), and the CPU seconds of one N round
(medians) spent by the workers' analysis threads, by the workers' other
threads (event loop, monitors) and by this process (client, scheduler and
nannies: a LocalCluster runs them here). The results of every round are
checked against the first one's.

--before DIR runs, beside this checkout's module, the module of another
checkout (DIR/python/morvik, loaded as morvik_before, with the settings it
documents: dask_config() where it has one, else the malloc settings alone),
on clusters of its own, its rounds interleaved with the new ones in the
same shuffled pairs. Both use the libraries MORVIK_LIBRARY names (by
default this checkout's build/).
"""
import argparse
import collections
import glob
import importlib.util
import os
import random
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))
os.environ.setdefault("MORVIK_LIBRARY", str(ROOT / "build" / "libmorvik.so"))

import numpy as np  # noqa: E402

import morvik  # noqa: E402

# What docs/python.md asked for before dask_config() existed.
_MALLOC_ONLY = {"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": str(2 ** 31 - 1),
                "distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": str(2 ** 28)}
_TICK = os.sysconf("SC_CLK_TCK")


def load_before(directory):
    """DIR/python/morvik as the package morvik_before (in this process, or
    in a worker through client.run)."""
    init = Path(directory) / "python" / "morvik" / "__init__.py"
    if "morvik_before" not in sys.modules:
        spec = importlib.util.spec_from_file_location("morvik_before", init,
                                                      submodule_search_locations=[str(init.parent)])
        module = importlib.util.module_from_spec(spec)
        sys.modules["morvik_before"] = module
        spec.loader.exec_module(module)
    return sys.modules["morvik_before"]


def _warm(path, before=None):
    module = load_before(before) if before else __import__("morvik")
    module.analyze_file(path, spectrum=False)


def _threads():
    import threading

    return os.getpid(), {t.native_id: t.name for t in threading.enumerate()}


def _cpu(pid, tid=None):
    where = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    try:
        with open(where) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / _TICK


def cpu_split(client):
    """CPU seconds so far: the workers' analysis threads, their other
    threads, and this process."""
    analysis = other = 0.0
    for pid, names in client.run(_threads).values():
        for tid in map(int, os.listdir("/proc/%d/task" % pid)):
            if names.get(tid, "").startswith("Dask-Default-Threads"):  # the worker's task thread
                analysis += _cpu(pid, tid)
            else:
                other += _cpu(pid, tid)
    return np.array([analysis, other, _cpu(os.getpid())])


class Variant:
    def __init__(self, name, module, config, before=None):
        self.name, self.module, self.config, self.before = name, module, config, before
        self.clusters = {}

    def cluster(self, distributed, n, paths):
        if n not in self.clusters:
            import dask

            with dask.config.set(self.config):
                cluster = distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                                   host="127.0.0.1", dashboard_address=None,
                                                   worker_dashboard_address=None)
                client = distributed.Client(cluster)
            client.wait_for_workers(n)
            client.run(_warm, paths[0], self.before)
            self.clusters[n] = (cluster, client)
        return self.clusters[n][1]

    def close(self, n):
        cluster, client = self.clusters.pop(n)
        client.close()
        cluster.close()

    def round(self, client, batch):
        before = cpu_split(client)
        start = time.perf_counter()
        results = self.module.analyze_files(batch, client=client, spectrum=False)
        seconds = time.perf_counter() - start
        return seconds, cpu_split(client) - before, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--workers", default=None, help="comma-separated worker counts (default 2,4,8,... cores)")
    parser.add_argument("--repeat", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of one worker and of N for each N")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--before", metavar="DIR", help="also run DIR/python/morvik, interleaved")
    args = parser.parse_args()

    import distributed

    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    shuffle = random.Random(seed).shuffle
    paths = args.files or sorted(glob.glob("/work/data/ds1/*.wav") + glob.glob("/work/data/ds2/*.wav"))
    if not paths:
        sys.exit("no files: give some, or build /work/data/ds1 with /work/shared/data/make_dataset.sh")
    batch = paths * args.repeat
    cores = len(os.sched_getaffinity(0))
    if args.workers:
        counts = [int(n) for n in args.workers.split(",") if int(n) > 1]
    else:
        counts, n = [], 2
        while n < cores:
            counts.append(n)
            n *= 2
        counts += [c for c in (cores - 3, cores) if c > counts[-1]]
    shuffle(counts)
    variants = [Variant("new", morvik, morvik.dask_config())]
    if args.before:
        old = load_before(args.before)
        variants.append(Variant("before", old, old.dask_config() if hasattr(old, "dask_config") else _MALLOC_ONLY,
                                before=str(Path(args.before).resolve())))
    seconds_of_sound = sum(morvik._files._soundfile().info(p).duration for p in paths) * args.repeat
    print("batch: %d files, %.0f s of sound; %d cores; load average %.1f; counts in the order %s (seed %d); "
          "library %s" % (len(batch), seconds_of_sound, cores, os.getloadavg()[0], counts, seed,
                          os.environ["MORVIK_LIBRARY"]), flush=True)

    reference = None
    rows = []
    for n in counts:
        load_before_n = os.getloadavg()[0]
        times = collections.defaultdict(list)
        cpu = collections.defaultdict(list)
        for _ in range(args.rounds):
            order = [(v, k) for v in variants for k in (1, n)]
            shuffle(order)
            for variant, k in order:
                client = variant.cluster(distributed, k, paths)
                seconds, used, results = variant.round(client, batch)
                pitches = [r.pitch_cents for r in results]
                if reference is None:
                    reference = pitches
                assert all(np.array_equal(a, b) for a, b in zip(pitches, reference)), "results differ"
                times[variant.name, k].append(seconds)
                if k == n:
                    cpu[variant.name].append(used)
        for variant in variants:
            variant.close(n)
            one, many = times[variant.name, 1], times[variant.name, n]
            speedup = statistics.median(one) / statistics.median(many)
            split = np.median(np.array(cpu[variant.name]), axis=0)
            rows.append((n, variant.name, one, many, speedup, split))
            print("  %2d workers (%s): one worker %.2f s [%.2f..%.2f], %d workers %.2f s [%.2f..%.2f]; "
                  "speed-up %.2f, / N %.2f; CPU s of a round: analysis %.2f, workers' other threads %.2f, "
                  "this process %.2f; load average %.1f before, %.1f after"
                  % (n, variant.name, statistics.median(one), min(one), max(one), n, statistics.median(many),
                     min(many), max(many), speedup, speedup / n, split[0], split[1], split[2], load_before_n,
                     os.getloadavg()[0]), flush=True)
    for variant in variants:
        variant.close(1)

    print("%8s %7s %22s %22s %9s %6s %9s %8s %8s" % ("workers", "module", "one worker s (range)",
                                                      "N workers s (range)", "speed-up", "/ N", "analysis",
                                                      "loops", "client"))
    for n, name, one, many, speedup, split in sorted(rows):
        print("%8d %7s %6.2f (%5.2f..%5.2f) %6.2f (%5.2f..%5.2f) %9.2f %6.2f %9.2f %8.2f %8.2f"
              % (n, name, statistics.median(one), min(one), max(one), statistics.median(many), min(many),
                 max(many), speedup, speedup / n, split[0], split[1], split[2]))


if __name__ == "__main__":
    main()
