"""The bytes a run read from and wrote to the folders' records and journals, from its strace log.

    python3 bench/recordio.py TRACE

TRACE is written by `strace -f -y -s 0 -e trace=<the calls below> -o TRACE command`: -y names
the file behind every descriptor, so each read or write is counted by the file it went to, with
the byte count the system call returned. A record is written under a temporary name and then
renamed over `.morvane-tiles.json`: what went to a file later renamed to a name of the record's
is counted as the record's. Since the record became one entry per picture, the entries
(`.morvane-tiles.d/*.json`) count as the record and their journals (`.morvane-tiles.d/*.journal`)
as the journal, beside the whole-folder files of the older builds. Prints four numbers: record
bytes read, record bytes written, journal bytes read, journal bytes written.
"""

import os
import re
import sys

RECORD = ".morvane-tiles.json"
JOURNAL = ".morvane-tiles.journal"
ENTRIES = ".morvane-tiles.d"
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
RENAMES = {"rename", "renameat", "renameat2"}

CALL = re.compile(r"^(?P<pid>\d+) +(?P<name>\w+)\((?P<args>.*)\) += (?P<ret>-?\d+)")
UNFINISHED = re.compile(r"^(?P<pid>\d+) +(?P<head>.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(?P<pid>\d+) +<\.\.\. \w+ resumed>(?P<tail>.*)$")
DESCRIPTOR = re.compile(r"^\d+<(?P<path>[^>]*)>")
# A path argument, with the folder descriptor it is relative to when there is one.
PATH = re.compile(r'(?:(?:\d+|AT_FDCWD)<(?P<folder>[^>]*)>, )?"(?P<path>(?:[^"\\]|\\.)*)"')


def calls(lines):
    """Whole calls, an unfinished call joined with its resumption."""
    pending = {}
    for line in lines:
        line = line.rstrip("\n")
        if match := UNFINISHED.match(line):
            pending[match["pid"]] = match["head"]
            continue
        if match := RESUMED.match(line):
            line = f"{match['pid']} {pending.pop(match['pid'], '')}{match['tail']}"
        if match := CALL.match(line):
            yield match["name"], match["args"], int(match["ret"])


def main(trace):
    read, written, renamed = {}, {}, {}
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for name, args, ret in calls(lines):
            if ret < 0:
                continue
            if name in READS or name in WRITES:
                if match := DESCRIPTOR.match(args):
                    counts = read if name in READS else written
                    counts[match["path"]] = counts.get(match["path"], 0) + ret
            elif name in RENAMES:
                paths = [
                    os.path.join(m["folder"] or "", m["path"]) for m in PATH.finditer(args)
                ]
                if len(paths) == 2:
                    renamed[paths[0]] = paths[1]

    def kind(path):
        path = renamed.get(path, path)
        name = os.path.basename(path)
        if os.path.basename(os.path.dirname(path)) == ENTRIES:
            return RECORD if name.endswith(".json") else JOURNAL if name.endswith(".journal") else name
        return name

    def total(counts, wanted):
        return sum(n for path, n in counts.items() if kind(path) == wanted)

    kinds = ((read, RECORD), (written, RECORD), (read, JOURNAL), (written, JOURNAL))
    print(*(total(counts, wanted) for counts, wanted in kinds))


if __name__ == "__main__":
    main(sys.argv[1])
