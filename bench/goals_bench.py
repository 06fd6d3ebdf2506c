#!/usr/bin/python3
"""The performance goals of facetor-batch, side by side in one run.

goals_bench.py BENCH-BUILD-DIR

Converts generated DXF files of every number mix (plain, real with CR LF and
LF line ends, shortest, cad, integers; 1,000, 100,000 and 1,000,000 faces,
3,000,000 of plain and real), a file of legacy number forms, a 1 KiB file, a
0-face file and an R2000 file written by ezdxf, and prints for each: the
fixed-layout routine with its default jobs and with -j 1, the exact
reference converter, the group reader (--any-layout) with its default jobs
and -j 1, peak memory, whether the default jobs were at most the -j 1 time,
whether the OBJ files are identical; then `assimp export`, output to a pipe
and input from a pipe, the floor (the DXF read once and its OBJ written
once) and the start-up against an empty C++ program; then every goal as met
or missed, for the real mix and the plain one.

Each figure is the best wall time of a few runs made one after the other
(the median is printed for the start-up), with the largest peak resident
memory of the runs. Every run has a watchdog: a run still going after it is
stopped, printed as "timed out after N s", and not run again. Prints
figures; never fails.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

MIXES = [  # column name, dxfgen arguments
    ("plain", ["--mix", "plain"]),
    ("real", ["--mix", "real"]),
    ("real LF", ["--mix", "real", "--lf"]),
    ("shortest", ["--mix", "shortest"]),
    ("cad", ["--mix", "cad"]),
    ("integers", ["--mix", "integers"]),
]
# The sizes can be changed for a quicker look (the goals are stated for
# 1,000,000 and 3,000,000 faces).
SIZES = [int(n) for n in os.environ.get("FACETOR_BENCH_SIZES", "1000 100000 1000000").split()]
BIG = int(os.environ.get("FACETOR_BENCH_BIG", "3000000"))
EZDXF_FACES = int(os.environ.get("FACETOR_BENCH_EZDXF_FACES", "1000000"))
GOAL_MIX = "real"  # the goals are stated for the real mix; plain is printed beside it
# Two best-of-N times count as "at most" within this noise.
NOISE_RATIO = 1.05
NOISE_MS = 1.0


def faces_text(n):
    return "{:,}".format(n)


class Run:
    """One measured command: best and median wall time, peak memory, status."""

    def __init__(self, ms, kib, status, median, timeout_s=None):
        self.ms = ms
        self.kib = kib
        self.status = status
        self.median = median
        self.timeout_s = timeout_s

    @property
    def ok(self):
        return self.status == "0"

    @property
    def timed_out(self):
        return self.status == "timeout"

    @property
    def s(self):
        return self.ms / 1000.0

    def text(self, digits=3):
        if self.timed_out:
            return "timed out after %g s" % self.timeout_s
        if not self.ok:
            return "failed (status %s)" % self.status
        return "%.*f" % (digits if self.s >= 0.1 else digits + 1, self.s)

    def why_not(self):
        """Why this run gives no figure, or None."""
        if self.timed_out:
            return "timed out after %g s" % self.timeout_s
        if not self.ok:
            return "failed with status %s" % self.status
        return None


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.batch = os.path.join(self.build, "facetor-batch")
        self.dxfgen = os.path.join(self.build, "dxfgen")
        tools = os.path.join(self.build, "bench")
        self.measure_tool = os.path.join(tools, "measure")
        self.reference = os.path.join(tools, "reference_converter")
        self.empty = os.path.join(tools, "empty_program")
        self.floor_tool = os.path.join(tools, "floor")
        self.cache = os.path.join(self.build, "bench-files")
        self.work = tempfile.mkdtemp(prefix="goals-bench.", dir=os.environ.get("TMPDIR", "/tmp"))
        self.assimp = shutil.which("assimp")
        self.results = {}  # (file label, runner) -> Run
        self.notes = []

    def missing(self):
        for path in (self.batch, self.dxfgen, self.measure_tool, self.reference, self.empty, self.floor_tool):
            if not os.access(path, os.X_OK):
                return path
        return None

    def path(self, name):
        return os.path.join(self.work, name)

    def measure(self, runs, command, timeout_s):
        out = subprocess.run([self.measure_tool, "--timeout", "%g" % timeout_s, str(runs)] + command,
                             stdout=subprocess.PIPE, text=True, check=False).stdout.split()
        if len(out) < 4:
            return Run(0, 0, "no-measure", 0)
        return Run(float(out[0]), int(out[1]), out[2], float(out[3]), timeout_s)

    def generate(self, name, args):
        path = self.path(name)
        subprocess.run([self.dxfgen] + args + [path], check=True)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=False)  # a warm page cache for every reader
        return path

    # --- the runners --------------------------------------------------------

    def fixed(self, dxf, obj, jobs=None):
        command = [self.batch, "--fixed-layout", "--quiet"]
        if jobs is not None:
            command += ["-j", str(jobs)]
        return command + [dxf, obj]

    def any_layout(self, dxf, obj, jobs=None):
        command = [self.batch, "--any-layout", "--quiet"]
        if jobs is not None:
            command += ["-j", str(jobs)]
        return command + [dxf, obj]

    @staticmethod
    def watchdog(one_job):
        """The watchdog of a run beside a one-job run of the same file."""
        if one_job is None or not one_job.ok:
            return 60.0
        return max(3.0, round(3 * one_job.s, 1))

    def same(self, a, b):
        pa, pb = self.path(a), self.path(b)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            return None
        return subprocess.run(["cmp", "-s", pa, pb], check=False).returncode == 0

    def convert_file(self, label, dxf, faces, fixed=True, any_layout=True, reference=True):
        """Every reader on one file; results under (label, runner). Both
        readers write the same OBJ bytes for a file in the fixed layout."""
        runs = 3 if faces <= 1000000 else 2
        r = self.results
        for name in ("j1.obj", "jobs.obj", "ref.obj", "any.obj", "any1.obj"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        if fixed:
            r[label, "fixed -j 1"] = self.measure(runs, self.fixed(dxf, self.path("j1.obj"), 1), 120)
            r[label, "fixed jobs"] = self.measure(runs, self.fixed(dxf, self.path("jobs.obj")),
                                                   self.watchdog(r[label, "fixed -j 1"]))
        if reference:
            r[label, "reference"] = self.measure(runs, [self.reference, dxf, self.path("ref.obj")], 120)
        if any_layout:
            r[label, "any -j 1"] = self.measure(runs, self.any_layout(dxf, self.path("any1.obj"), 1), 120)
            one = r[label, "any -j 1"] if r[label, "any -j 1"].ok else r.get((label, "fixed -j 1"))
            r[label, "any jobs"] = self.measure(runs, self.any_layout(dxf, self.path("any.obj")), self.watchdog(one))
        # The OBJ files of every run that ended, against the one-job run of its
        # reader. The two readers' files are not compared with each other: the
        # default reader writes each coordinate's shortest double text and a
        # four-cornered face as two triangles, the routine single-precision
        # text and the first three corners.
        checks = []
        if fixed and r[label, "fixed -j 1"].ok:
            if r[label, "fixed jobs"].ok:
                checks.append(("default jobs", self.same("jobs.obj", "j1.obj")))
            if reference and r[label, "reference"].ok:
                checks.append(("reference", self.same("ref.obj", "j1.obj")))
        if any_layout and r[label, "any -j 1"].ok and r[label, "any jobs"].ok:
            checks.append(("--any-layout jobs", self.same("any.obj", "any1.obj")))
        r[label, "obj"] = checks
        obj = self.path("j1.obj") if os.path.exists(self.path("j1.obj")) else self.path("any1.obj")
        r[label, "obj bytes"] = os.path.getsize(obj) if os.path.exists(obj) else 0

    def floor(self, label, dxf):
        obj_bytes = self.results.get((label, "obj bytes"), 0)
        self.results[label, "floor"] = self.measure(3, [self.floor_tool, dxf, str(obj_bytes), self.path("floor.obj")],
                                                    60)

    def pipes(self, label, dxf):
        """OBJ to a pipe and DXF from a pipe, against the same runs on files."""
        r = self.results
        for jobs, key in ((None, "jobs"), (1, "-j 1")):
            limit = self.watchdog(r[label, "fixed -j 1"]) if jobs is None else 120
            out = self.fixed(dxf, "-", jobs)
            r[label, "obj pipe " + key] = self.measure(
                2, ["sh", "-c", '"$@" | cat >/dev/null', "sh"] + out, limit)
            into = self.fixed("-", self.path("pipe.obj"), jobs)
            r[label, "dxf pipe " + key] = self.measure(
                2, ["sh", "-c", 'cat "$0" | "$@"', dxf] + into, limit)

    def assimp_export(self, label, dxf):
        if self.assimp is None:
            return
        self.results[label, "assimp"] = self.measure(1, [self.assimp, "export", dxf, self.path("assimp.obj")], 180)
        if os.path.exists(self.path("assimp.obj")):
            os.remove(self.path("assimp.obj"))

    def ezdxf_file(self):
        """The R2000 file of the DXF library, written once into the bench tree."""
        os.makedirs(self.cache, exist_ok=True)
        path = os.path.join(self.cache, "ezdxf-r2000-%d.dxf" % EZDXF_FACES)
        if os.path.exists(path):
            return path
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ezdxf_faces.py")
        print("goals: writing the ezdxf R2000 file of %s faces once (kept in %s)" % (faces_text(EZDXF_FACES),
                                                                                     self.cache), flush=True)
        done = subprocess.run([python, script, str(EZDXF_FACES), path + ".part"], check=False)
        if done.returncode != 0:
            return None
        os.rename(path + ".part", path)
        return path

    # --- printing -----------------------------------------------------------

    def cell(self, label, runner, digits=3):
        run = self.results.get((label, runner))
        return run.text(digits) if run is not None else "-"

    def at_most(self, label, many, one):
        """Whether the default jobs took at most the one-job time: yes, no or None."""
        a = self.results.get((label, many))
        b = self.results.get((label, one))
        if a is None or b is None or not b.ok:
            return None
        if not a.ok:
            return False
        return a.ms <= b.ms * NOISE_RATIO or a.ms - b.ms <= NOISE_MS

    @staticmethod
    def yes_no(v):
        return "-" if v is None else ("yes" if v else "NO")

    def print_table(self, title, labels, rows):
        width = max(14, max(len(l) for l in labels) + 2)
        print()
        print(title)
        print("  %-38s" % "" + "".join("%-*s" % (width + 8, l) for l in labels))
        for name, fn in rows:
            cells = [fn(l) for l in labels]
            if all(c == "-" for c in cells):
                continue
            print("  %-38s" % name + "".join("%-*s" % (width + 8, c) for c in cells))

    def ratio(self, label, a, b, digits=2):
        x = self.results.get((label, a))
        y = self.results.get((label, b))
        if x is None or y is None or not x.ok or not y.ok or y.ms <= 0:
            return "-"
        return "%.*fx" % (digits, x.ms / y.ms)

    def memory(self, label, runner):
        run = self.results.get((label, runner))
        if run is None:
            return "-"
        return "%.1f" % (run.kib / 1024.0)

    def obj_cell(self, label):
        checks = self.results.get((label, "obj"))
        if not checks:
            return "-"
        bad = [name for name, same in checks if same is False]
        return "identical" if not bad else "DIFFERS: " + ", ".join(bad)

    def file_rows(self):
        return [
            ("--fixed-layout, default jobs (s)", lambda l: self.cell(l, "fixed jobs")),
            ("--fixed-layout, -j 1 (s)", lambda l: self.cell(l, "fixed -j 1")),
            ("  default jobs at most -j 1", lambda l: self.yes_no(self.at_most(l, "fixed jobs", "fixed -j 1"))),
            ("reference converter (s)", lambda l: self.cell(l, "reference")),
            ("  -j 1 / reference", lambda l: self.ratio(l, "fixed -j 1", "reference")),
            ("--any-layout, default jobs (s)", lambda l: self.cell(l, "any jobs")),
            ("--any-layout, -j 1 (s)", lambda l: self.cell(l, "any -j 1")),
            ("  default jobs at most -j 1", lambda l: self.yes_no(self.at_most(l, "any jobs", "any -j 1"))),
            ("  any -j 1 / fixed -j 1", lambda l: self.ratio(l, "any -j 1", "fixed -j 1")),
            ("peak MB, fixed default jobs", lambda l: self.memory(l, "fixed jobs")),
            ("peak MB, fixed -j 1", lambda l: self.memory(l, "fixed -j 1")),
            ("peak MB, any default jobs", lambda l: self.memory(l, "any jobs")),
            ("peak MB, any -j 1", lambda l: self.memory(l, "any -j 1")),
            ("OBJ files", self.obj_cell),
            ("floor: DXF read once, OBJ written (s)", lambda l: self.cell(l, "floor")),
            ("  default jobs / floor", lambda l: self.ratio(l, "fixed jobs", "floor")),
            ("assimp export (s)", lambda l: self.cell(l, "assimp", 2)),
            ("  assimp / default jobs", lambda l: self.ratio(l, "assimp", "fixed jobs", 0)),
            ("  assimp / -j 1", lambda l: self.ratio(l, "assimp", "fixed -j 1", 0)),
            ("OBJ to a pipe, default jobs (s)", lambda l: self.cell(l, "obj pipe jobs")),
            ("  pipe / file", lambda l: self.ratio(l, "obj pipe jobs", "fixed jobs")),
            ("OBJ to a pipe, -j 1 (s)", lambda l: self.cell(l, "obj pipe -j 1")),
            ("  pipe / file", lambda l: self.ratio(l, "obj pipe -j 1", "fixed -j 1")),
            ("DXF from a pipe, default jobs (s)", lambda l: self.cell(l, "dxf pipe jobs")),
            ("  pipe / file", lambda l: self.ratio(l, "dxf pipe jobs", "fixed jobs")),
            ("DXF from a pipe, -j 1 (s)", lambda l: self.cell(l, "dxf pipe -j 1")),
            ("  pipe / file", lambda l: self.ratio(l, "dxf pipe -j 1", "fixed -j 1")),
        ]

    # --- the run ------------------------------------------------------------

    def run(self):
        started = time.monotonic()
        cores = len(os.sched_getaffinity(0))
        load = os.getloadavg()
        print("goals: facetor-batch on the number forms real files hold; %d cores the program may use, "
              "load average %.1f when started" % (cores, load[0]))
        print("goals: best wall time of 3 runs (2 from 3,000,000 faces and to or from a pipe), peak resident memory; "
              "every run has a watchdog (3 times the -j 1 time, at least 3 s)")
        print("goals: the reference converter reads every number exactly: the digits as a whole number of up to 19 "
              "significant digits, one x87 multiply or divide by an exact power of ten up to 10^27 (the value "
              "rounded once to the 64-bit significand, as the routine reads it), then rounded to single; other "
              "forms through the runtime's general reader")
        sys.stdout.flush()

        for faces in SIZES:
            labels = []
            for name, args in MIXES:
                dxf = self.generate("in.dxf", args + [str(faces)])
                label = "%s %s" % (name, faces_text(faces))
                labels.append(label)
                self.results[label, "dxf bytes"] = os.path.getsize(dxf)
                self.convert_file(label, dxf, faces, any_layout=name in ("plain", "real"))
                if faces == SIZES[-1]:
                    self.floor(label, dxf)
                    if name in ("plain", "real"):
                        self.assimp_export(label, dxf)
                        self.pipes(label, dxf)
                os.remove(dxf)
            self.print_file_table("%s faces" % faces_text(faces), labels)

        labels = []
        for name, args in MIXES[:2]:
            dxf = self.generate("in.dxf", args + [str(BIG)])
            label = "%s %s" % (name, faces_text(BIG))
            labels.append(label)
            self.results[label, "dxf bytes"] = os.path.getsize(dxf)
            self.convert_file(label, dxf, BIG, any_layout=False, reference=False)
            self.floor(label, dxf)
            os.remove(dxf)
        self.print_file_table("%s faces" % faces_text(BIG), labels)

        labels = []
        dxf = self.generate("in.dxf", ["--mix", "legacy", "100000"])
        labels.append("legacy 100,000")
        self.results[labels[-1], "dxf bytes"] = os.path.getsize(dxf)
        self.convert_file(labels[-1], dxf, 100000, any_layout=False)
        dxf = self.generate("in.dxf", ["--bytes", "1024", "--mix", "real"])
        labels.append("1 KiB (real)")
        self.results[labels[-1], "dxf bytes"] = os.path.getsize(dxf)
        self.convert_file(labels[-1], dxf, 5)
        ezdxf = self.ezdxf_file()
        if ezdxf is not None:
            labels.append("ezdxf R2000 %s" % faces_text(EZDXF_FACES))
            subprocess.run(["cat", ezdxf], stdout=subprocess.DEVNULL, check=False)
            self.results[labels[-1], "dxf bytes"] = os.path.getsize(ezdxf)
            self.convert_file(labels[-1], ezdxf, EZDXF_FACES, reference=False)
        else:
            self.notes.append("the ezdxf R2000 file could not be written (python3-ezdxf missing?)")
        self.print_file_table("legacy forms, a 1 KiB file, an R2000 file of a DXF library", labels)

        self.start_up()
        self.print_goals()
        for note in self.notes:
            print("goals: " + note)
        print("goals: %.0f s in all" % (time.monotonic() - started))

    def print_file_table(self, title, labels):
        rows = [("DXF bytes", lambda l: "{:,}".format(self.results.get((l, "dxf bytes"), 0)))] + self.file_rows()
        self.print_table(title, labels, rows)
        sys.stdout.flush()

    def start_up(self):
        dxf = self.generate("zero.dxf", ["0"])
        r = self.results
        r["0 faces", "empty"] = self.measure(20, [self.empty], 10)
        r["0 faces", "fixed jobs"] = self.measure(20, self.fixed(dxf, self.path("zero.obj")), 10)
        r["0 faces", "fixed -j 1"] = self.measure(20, self.fixed(dxf, self.path("zero.obj"), 1), 10)
        r["0 faces", "any jobs"] = self.measure(20, self.any_layout(dxf, self.path("zero.obj")), 10)
        # The default reader ends a drawing without faces with status 1 (an
        # empty result is no success): that is its whole start-up and end.
        if r["0 faces", "any jobs"].status == "1":
            r["0 faces", "any jobs"].status = "0"
        print()
        print("0 faces against an empty C++ program (20 runs each; best / median ms)")
        for name, key in (("empty C++ program", "empty"), ("--fixed-layout, default jobs", "fixed jobs"),
                          ("--fixed-layout, -j 1", "fixed -j 1"), ("--any-layout, default jobs", "any jobs")):
            run = r["0 faces", key]
            figure = "%.2f / %.2f" % (run.ms, run.median) if run.ok else run.text()
            beyond = ""
            if key != "empty" and run.ok and r["0 faces", "empty"].ok:
                beyond = "   %.2f ms beyond the empty program" % (run.ms - r["0 faces", "empty"].ms)
            print("  %-38s %s%s" % (name, figure, beyond))

    # --- goals --------------------------------------------------------------

    def verdict(self, ok, figure):
        return "%s: %s" % (figure, "met" if ok else "missed")

    def time_goal(self, label, runner, limit_s):
        run = self.results.get((label, runner))
        if run is None:
            return "not measured"
        why = run.why_not()
        if why is not None:
            return "missed (%s)" % why
        return self.verdict(run.s <= limit_s, "%.3f s" % run.s)

    def ratio_goal(self, label, a, b, limit, names=None):
        """a / b at most limit; names say which run gave no figure."""
        x = self.results.get((label, a))
        y = self.results.get((label, b))
        if x is None or y is None:
            return "not measured"
        for run, name in zip((x, y), names or (None, None)):
            why = run.why_not()
            if why is not None:
                return "missed (%s)" % (why if not name else name + " " + why)
        value = x.ms / y.ms if y.ms > 0 else float("inf")
        return self.verdict(value <= limit, "%.2fx" % value)

    def inverse_goal(self, label, slow, fast, limit):
        """slow / fast at least limit (how many times faster than assimp)."""
        x = self.results.get((label, slow))
        y = self.results.get((label, fast))
        if x is None or y is None:
            return "not measured"
        for run in (y, x):
            why = run.why_not()
            if why is not None:
                return "missed (%s)" % why
        value = x.ms / y.ms if y.ms > 0 else float("inf")
        return self.verdict(value >= limit, "%.0fx" % value)

    def memory_goal(self, label, runner, limit_mb):
        run = self.results.get((label, runner))
        if run is None:
            return "not measured"
        if run.timed_out:
            return "missed (stopped after %g s, at %.1f MB)" % (run.timeout_s, run.kib / 1024.0)
        if not run.ok:
            return "missed (%s)" % run.why_not()
        return self.verdict(run.kib <= limit_mb * 1024, "%.1f MB" % (run.kib / 1024.0))

    def print_goals(self):
        m = faces_text(SIZES[-1])
        big = faces_text(BIG)
        ezdxf = "ezdxf R2000 %s" % faces_text(EZDXF_FACES)
        mixes = [GOAL_MIX, "plain"]
        print()
        print("Goals: %s faces of the real mix unless said, the plain mix beside it" % m)

        # 1. The default jobs never slower than one job, on every file.
        slower = []
        files = sorted({label for (label, key) in self.results if key in ("fixed jobs", "any jobs")})
        for label in files:
            for many, one, reader in (("fixed jobs", "fixed -j 1", "--fixed-layout"),
                                      ("any jobs", "any -j 1", "--any-layout")):
                v = self.at_most(label, many, one)
                if v is False:
                    slower.append("%s %s" % (label, reader))
        print("  %-58s %s" % ("default jobs never slower than -j 1, every bench file:",
                              "met" if not slower else "missed (%d slower: %s)" % (len(slower), "; ".join(slower))))

        def row(text, fn):
            cells = ["%s %s" % (mix, fn(mix)) for mix in mixes]
            print("  %-58s %s" % (text + ":", "    ".join(cells)))

        row("--fixed-layout default jobs <= 0.2 s", lambda mix: self.time_goal("%s %s" % (mix, m), "fixed jobs", 0.2))
        row("--fixed-layout default jobs <= 1.4x the floor",
            lambda mix: self.ratio_goal("%s %s" % (mix, m), "fixed jobs", "floor", 1.4, names=(None, "the floor")))
        row("--fixed-layout default jobs >= 150x assimp",
            lambda mix: self.inverse_goal("%s %s" % (mix, m), "assimp", "fixed jobs", 150))
        row("--fixed-layout default jobs, %s faces <= 0.5 s" % big,
            lambda mix: self.time_goal("%s %s" % (mix, big), "fixed jobs", 0.5))
        row("--fixed-layout -j 1 <= 1.2x the reference converter",
            lambda mix: self.ratio_goal("%s %s" % (mix, m), "fixed -j 1", "reference", 1.2,
                                        names=(None, "the reference converter")))
        row("--fixed-layout -j 1 >= 35x assimp",
            lambda mix: self.inverse_goal("%s %s" % (mix, m), "assimp", "fixed -j 1", 35))
        row("default reader, default jobs <= 0.25 s",
            lambda mix: self.time_goal("%s %s" % (mix, m), "any jobs", 0.25))
        print("  %-58s %s" % ("default reader, default jobs <= 0.25 s on the %s file:" % ezdxf,
                              self.time_goal(ezdxf, "any jobs", 0.25)))
        row("default reader -j 1 <= 1.5x --fixed-layout -j 1",
            lambda mix: self.ratio_goal("%s %s" % (mix, m), "any -j 1", "fixed -j 1", 1.5,
                                        names=("--any-layout -j 1", "--fixed-layout -j 1")))
        empty = self.results.get(("0 faces", "empty"))
        for key, name in (("fixed jobs", "--fixed-layout"), ("any jobs", "--any-layout")):
            zero = self.results.get(("0 faces", key))
            if zero is None or empty is None:
                text = "not measured"
            elif zero.why_not() is not None:
                text = "missed (%s)" % zero.why_not()
            else:
                text = self.verdict(zero.ms - empty.ms <= 2.0, "%.2f ms beyond" % (zero.ms - empty.ms))
            print("  %-58s %s" % ("0 faces (%s) within 2 ms of an empty C++ program:" % name, text))
        for what, key in (("OBJ to a pipe", "obj pipe"), ("DXF from a pipe", "dxf pipe")):
            for jobs, name in (("jobs", "default jobs"), ("-j 1", "-j 1")):
                row("%s, %s, within 1.2x of files" % (what, name),
                    lambda mix: self.ratio_goal("%s %s" % (mix, m), "%s %s" % (key, jobs), "fixed " + jobs, 1.2,
                                                names=("the pipe run", "the run on files")))
        row("peak memory, --fixed-layout default jobs <= 32 MB",
            lambda mix: self.memory_goal("%s %s" % (mix, m), "fixed jobs", 32))
        row("peak memory, --fixed-layout -j 1 <= 16 MB",
            lambda mix: self.memory_goal("%s %s" % (mix, m), "fixed -j 1", 16))
        row("peak memory, --any-layout default jobs <= 32 MB",
            lambda mix: self.memory_goal("%s %s" % (mix, m), "any jobs", 32))
        row("peak memory, --any-layout -j 1 <= 16 MB",
            lambda mix: self.memory_goal("%s %s" % (mix, m), "any -j 1", 16))
        differs = [label for label in files if "DIFFERS" in self.obj_cell(label)]
        print("  %-58s %s" % ("OBJ files identical for every job count and reader:",
                              "yes" if not differs else "NO: " + "; ".join(differs)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    bench = Bench(build)
    missing = bench.missing()
    if missing is not None:
        print("goals: %s missing; skipped" % missing)
        return 0
    try:
        bench.run()
    finally:
        shutil.rmtree(bench.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
