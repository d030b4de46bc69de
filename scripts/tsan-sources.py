#!/usr/bin/env python3
"""Prints the engine sources a thread-test program reaches, one a line.

Usage: tsan-sources.py <repository root> <build folder> <program>

The program is linked against the whole engine with --emit-relocs, so that
every reference between its functions and data is still in the file. The
walk starts at the test code (sources below tests/, GoogleTest) and at the
static initialisers of everything that is not engine code; an engine source
counts once one of its functions or variables is reached, and from then on
its own static initialisers are walked too, as they run whenever the file is
linked. Engine sources whose code only their own initialisers reach are left
out: nothing the tests run needs them. A function whose lines come from a
header outside the repository (stb's implementation) counts for the engine
source that compiled it on its own, found in the build's engine libraries.
The splitting of unity batches back into their files rests on the line
tables: the initialisers of a batch are split by the line of each call.
"""
import bisect
import collections
import glob
import os
import re
import subprocess
import sys

ENGINE = re.compile(r"^(Corvel|Pelgin|Vistra)/.*\.cpp$")
INIT = re.compile(r"_GLOBAL__sub_I|__static_initialization_and_destruction")
PC_RELATIVE = {"R_X86_64_PC32", "R_X86_64_PLT32", "R_X86_64_GOTPCREL",
               "R_X86_64_GOTPCRELX", "R_X86_64_REX_GOTPCRELX"}


def run(args, data=None):
    return subprocess.run(args, input=data, capture_output=True, text=True,
                          check=True).stdout


def read_symbols(program):
    syms = []
    for line in run(["nm", "-S", "--defined-only", program]).splitlines():
        parts = line.split(" ", 3)
        if len(parts) == 4 and parts[2].lower() in "tdbrvw" and int(parts[1], 16):
            syms.append((int(parts[0], 16), int(parts[1], 16), parts[3], parts[2]))
    syms.sort()
    return syms


def read_references(program):
    """Yields (section, place, target) for every kept relocation."""
    section, skip = None, True
    for line in run(["readelf", "-rW", program]).splitlines():
        if line.startswith("Relocation section"):
            section = line.split("'")[1]
            skip = section.startswith(".rela.debug") or section in (".rela.dyn", ".rela.plt")
            continue
        fields = line.split()
        if skip or len(fields) < 5 or not re.fullmatch(r"[0-9a-f]{16}", fields[0]):
            continue
        value = int(fields[3], 16)
        if value == 0:
            continue  # a shared library's symbol
        sign = re.search(r"([+-]) ([0-9a-f]+)$", line)
        addend = int(sign.group(2), 16) * (1 if sign.group(1) == "+" else -1) if sign else 0
        target = value + addend + (4 if fields[2] in PC_RELATIVE else 0)
        yield section, int(fields[0], 16), target


class Program:
    def __init__(self, root, program):
        self.root = os.path.realpath(root)
        self.program = program
        self.syms = read_symbols(program)
        self.starts = [s[0] for s in self.syms]
        self.by_base = collections.defaultdict(list)
        for area in ("Corvel", "Pelgin", "Vistra"):
            for folder, _, files in os.walk(os.path.join(self.root, area)):
                for name in files:
                    self.by_base[name].append(os.path.join(folder, name))

    def owner(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.starts[i] + self.syms[i][1]:
            return i
        return None

    def solo_definitions(self, build):
        """Maps the functions (not the shared template copies) each engine
        source compiled alone defines to it."""
        found = {}
        for area in ("Corvel", "Pelgin", "Vistra"):
            for lib in glob.glob(os.path.join(build, area, "**", "lib*.a"), recursive=True):
                for line in run(["nm", "-A", "--defined-only", lib]).splitlines():
                    place, _, rest = line.rpartition(":")
                    member = place.rsplit(":", 1)[-1]
                    fields = rest.split(" ", 2)
                    base = member[:-2]
                    if member.endswith(".cpp.o") and len(fields) == 3 and \
                            fields[1] in "tT" and len(self.by_base.get(base, ())) == 1:
                        found[fields[2]] = self.relative(self.by_base[base][0])
        return found

    def variable_files(self):
        """Maps the address of each defined global variable to its source."""
        found, tag, name, address = {}, None, None, None
        dump = run(["llvm-dwarfdump", "--debug-info", self.program])
        for line in dump.splitlines() + [""]:
            if line.startswith("0x") or not line.strip():
                if tag == "DW_TAG_variable" and name and address is not None:
                    found[address] = self.relative(name)
                tag, name, address = (line.split()[1] if line.startswith("0x") and
                                      len(line.split()) > 1 else None), None, None
                continue
            field = line.split(None, 1)
            if field[0] == "DW_AT_decl_file":
                name = field[1].strip('()"')
            elif field[0] == "DW_AT_location" and "DW_OP_addr " in line:
                address = int(line.split("DW_OP_addr ")[1].rstrip(")"), 16)
        return found

    def files_of(self, addresses):
        text = "\n".join("0x%x" % a for a in addresses)
        return [self.relative(line.split(":")[0])
                for line in run(["addr2line", "-e", self.program], text).splitlines()]

    def relative(self, path):
        if "/" not in path and len(self.by_base.get(path, ())) == 1:
            path = self.by_base[path][0]  # a file compiled under its bare name
        path = os.path.realpath(path) if path.startswith("/") else path
        return os.path.relpath(path, self.root) if path.startswith(self.root + "/") else path


def source_of_each_symbol(prog, build):
    """Maps functions and variables to the source that defines them."""
    functions = [i for i, s in enumerate(prog.syms) if s[3] in "tTwW"]
    file_of = dict(zip(functions, prog.files_of(prog.syms[i][0] for i in functions)))
    solo = prog.solo_definitions(build)
    for i in functions:
        if not ENGINE.match(file_of[i]) and prog.syms[i][2] in solo:
            file_of[i] = solo[prog.syms[i][2]]
    # A variable counts where it is defined (a header only declares it).
    for address, name in prog.variable_files().items():
        owner = prog.owner(address)
        if owner is not None and owner not in file_of:
            file_of[owner] = name
    return file_of


def references(prog):
    """Returns the references between symbols, and each source's initialisers'."""
    edges, inits, init_places = collections.defaultdict(set), collections.defaultdict(set), []
    for section, place, target in read_references(prog.program):
        src, dst = prog.owner(place), prog.owner(target)
        if dst is None or src is None or section == ".rela.init_array":
            continue
        if INIT.search(prog.syms[src][2]):
            init_places.append((place, dst))  # split by the line each call comes from
        else:
            edges[src].add(dst)
    for (_, dst), name in zip(init_places, prog.files_of(p for p, _ in init_places)):
        inits[name].add(dst)
    return edges, inits


def is_test(name):
    return name.startswith("tests/") or "gtest" in name or "gmock" in name


def engine_sources(root, build, program):
    prog = Program(root, program)
    file_of = source_of_each_symbol(prog, build)
    edges, inits = references(prog)
    todo = [i for i, name in file_of.items()
            if is_test(name) and prog.syms[i][3] in "tTwW" and not INIT.search(prog.syms[i][2])]
    todo += [i for i, s in enumerate(prog.syms) if s[2] == "main"]
    for name, targets in inits.items():
        if not ENGINE.match(name):
            todo += targets
    seen, reached = set(), set()
    while todo:
        node = todo.pop()
        if node in seen:
            continue
        seen.add(node)
        name = file_of.get(node)
        if name and name not in reached:
            reached.add(name)
            if ENGINE.match(name):
                todo += inits.get(name, ())
        todo += edges.get(node, ())
    return sorted(n for n in reached if ENGINE.match(n))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    print("\n".join(engine_sources(*sys.argv[1:])))
