#!/usr/bin/env python3
"""Finds every way out of our vector code that leaves the wide registers dirty.

A function built for AVX2 or AVX-512 that hands the processor to plain (SSE) code with the
upper halves of its ymm/zmm registers still in use makes every SSE instruction after it
slow, until the next vzeroupper: PHASE once ran half as slow again because the reader's
finiteness check left them so on a tail call. The compiler clears them at most exits, not
at all (GCC 12 misses tail calls and calls after a spill), so the programs are walked here.

For each function of ours that names a ymm or zmm register, every path from its entry is
followed through its own jumps with the state "dirty" (set by any instruction that names a
wide register, cleared by vzeroupper or vzeroall). A return, a call or a jump out of the
function while dirty is a fault, unless it goes to another function that uses the wide
registers (one vector build calling another).

Usage: wide_registers_check.py PROGRAM [PROGRAM ...]; exit 1 when a fault is found.
"""
import bisect
import re
import subprocess
import sys

WIDE = re.compile(r"%[yz]mm")
LINE = re.compile(r"\s+([0-9a-f]+):\t(\S+)\s*(.*)")
TARGET = re.compile(r"([0-9a-f]+) <")


def check(program):
    symbols = subprocess.run(["nm", "-S", "-C", "--defined-only", program],
                             capture_output=True, text=True, check=True).stdout
    functions = {}  # address -> (size, name)
    for line in symbols.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in ("t", "T") and "qnw::" in parts[3]:
            functions[int(parts[0], 16)] = (int(parts[1], 16), parts[3])
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-j", ".text", program],
                          capture_output=True, text=True, check=True).stdout
    instructions = {}
    order = []
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            at = int(m.group(1), 16)
            instructions[at] = (m.group(2), m.group(3))
            order.append(at)
    following = {order[i]: order[i + 1] for i in range(len(order) - 1)}

    def body(start):
        size = functions[start][0]
        i = bisect.bisect_left(order, start)
        while i < len(order) and order[i] < start + size:
            yield order[i]
            i += 1

    wide = {f for f in functions if any(WIDE.search(instructions[a][1]) for a in body(f))}
    faults = []
    for start in sorted(wide):
        size, name = functions[start]
        seen = set()
        pending = [(start, False)]
        while pending:
            at, dirty = pending.pop()
            if (at, dirty) in seen or at not in instructions or not start <= at < start + size:
                continue
            seen.add((at, dirty))
            op, operands = instructions[at]
            if op in ("vzeroupper", "vzeroall"):
                dirty = False
            elif WIDE.search(operands):
                dirty = True
            m = TARGET.match(operands)
            target = int(m.group(1), 16) if m else None
            inside = target is not None and start <= target < start + size
            if op.startswith("ret"):
                if dirty:
                    faults.append(f"{name}: returns at {at:#x}")
                continue
            if op.startswith("call") and dirty and target not in wide:
                faults.append(f"{name}: calls {operands} at {at:#x}")
            if op.startswith("jmp"):
                if inside:
                    pending.append((target, dirty))
                elif dirty and target not in wide:
                    faults.append(f"{name}: jumps to {operands} at {at:#x}")
                continue
            if op.startswith("j") and inside:
                pending.append((target, dirty))
            if at in following:
                pending.append((following[at], dirty))
    return len(wide), faults


def main():
    failed = False
    for program in sys.argv[1:]:
        count, faults = check(program)
        print(f"{program}: {count} functions use the wide registers, "
              f"{len(faults)} ways out leave them dirty")
        for fault in faults:
            print("  " + fault)
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
