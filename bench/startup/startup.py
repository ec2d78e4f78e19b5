#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The start-up CPU of tolvane-cli: user + system time of `tolvane-cli pdf-text` on a PDF
without text, beside that of `true`, median of the runs.

    bench/startup/startup.py [--runs N] PROGRAM [PROGRAM...]

Give the program of this tree and, to compare, a copy built before a change (with its modules
beside it). The programs and `true` run in turns within one loop, so that a shared, loaded
machine weighs on all of them alike. Prints per program the median CPU, the range, the median
minus that of `true`, and the number of shared objects the loader initialised. A second table
does the same for `tolvane-cli --help`, a command that needs the settings and the other
commands but sends nothing: what every other command pays before its work.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

# One page, no text: the reader opens it, finds nothing to print and the program ends.
EMPTY_PDF_OBJECTS = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
]


def write_empty_pdf(path):
    data = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(EMPTY_PDF_OBJECTS, start=1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    for offset in offsets:
        data += b"%010d 00000 n \n" % offset
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref)
    with open(path, "wb") as f:
        f.write(data)


def cpu_ms(argv):
    """User + system CPU of one run of argv, in milliseconds; fails on a non-zero exit."""
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s exited with %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return (usage.ru_utime + usage.ru_stime) * 1000.0


def library_count(command):
    """How many shared objects the loader initialises for the command (LD_DEBUG=files)."""
    env = dict(os.environ, LD_DEBUG="files")
    run = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return sum(1 for line in run.stderr.splitlines() if "calling init:" in line)


def print_table(title, true_runs, programs, samples, libraries):
    base = statistics.median(true_runs)
    print(title)
    print("%-50s %9s %17s %11s %9s" % ("program", "median", "range", "minus true", "libraries"))
    print("%-50s %6.1f ms %6.1f to %5.1f ms" % ("true", base, min(true_runs), max(true_runs)))
    for program, runs, count in zip(programs, samples, libraries):
        median = statistics.median(runs)
        print("%-50s %6.1f ms %6.1f to %5.1f ms %8.1f ms %9d"
              % (program[-50:], median, min(runs), max(runs), median - base, count))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    true_program = "/bin/true"
    programs = [os.path.abspath(p) for p in args.programs]

    with tempfile.TemporaryDirectory() as folder:
        pdf = os.path.join(folder, "empty.pdf")
        write_empty_pdf(pdf)
        pdf_commands = [[p, "pdf-text", pdf] for p in programs]
        help_commands = [[p, "--help"] for p in programs]
        commands = [[true_program]] + pdf_commands + help_commands
        for command in commands:  # warm the page cache once
            cpu_ms(command)
        samples = [[] for _ in commands]
        for _ in range(args.runs):
            for i, command in enumerate(commands):
                samples[i].append(cpu_ms(command))
        pdf_libraries = [library_count(c) for c in pdf_commands]
        help_libraries = [library_count(c) for c in help_commands]

    n = len(programs)
    print("runs: %d, load average: %.1f" % (args.runs, os.getloadavg()[0]))
    print_table("pdf-text on a PDF without text (the start-up):", samples[0], programs,
                samples[1:1 + n], pdf_libraries)
    print_table("--help (what any other command pays before its work):", samples[0], programs,
                samples[1 + n:], help_libraries)


if __name__ == "__main__":
    main()
