"""Checks that a firmware image runs no instruction of an optional vector
state outside its vector conversion paths, so that it starts and fails
cleanly on firmware that leaves that state off: SSE on x86 (CR4.OSFXSR
clear), VFP and NEON on 32-bit ARM (AAVMF32), where the image has no vector
objects at all.

Reads the image's disassembly (llvm-objdump) and lld-link's map of it
(/lldmap: each input section's address and object, each function's address)
and fails when an instruction that matches --registers (x86: an SSE or AVX
register, or MXCSR; ARM: a VFP or NEON instruction or register) lies in a
section that came from an object other than the vector ones. It
also fails when a vector object and another object define the same external
symbol: an inline function compiled both ways, of which the linker keeps one
copy for every caller.

usage: check_vector_state.py --image X.efi --map X.map --objdump llvm-objdump --nm llvm-nm
                             --state SSE --registers REGEX
                             --vector-objects a.obj ... --objects a.obj b.obj ...
"""

import argparse
import bisect
import re
import subprocess
import sys

_MAP_LINE = re.compile(r"^([0-9a-f]+) ([0-9a-f]+) +\d+ ( *)(\S.*)$")
_INPUT_SECTION = re.compile(r"^(.*):\((.*)\)$")
_INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")


def read_map(path):
    """Input sections as sorted (rva, end, object, [(rva, symbol), ...])."""
    sections = []
    with open(path) as f:
        next(f)  # the column titles
        for line in f:
            match = _MAP_LINE.match(line.rstrip("\n"))
            if not match:
                continue
            rva, size, indent, text = (int(match[1], 16), int(match[2], 16), len(match[3]),
                                       match[4])
            section = _INPUT_SECTION.match(text)
            if section and indent < 16:
                sections.append((rva, rva + size, section[1], []))
            elif indent >= 16 and sections:
                sections[-1][3].append((rva, text))
    sections.sort(key=lambda s: s[0])
    return sections


def image_base(objdump, image):
    headers = subprocess.run([objdump, "-p", image], check=True, capture_output=True,
                             text=True).stdout
    return int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M)[1], 16)


def state_instructions(objdump, image, registers):
    """(rva, instruction text) of every instruction that matches registers
    (a compiled pattern), and how many instructions there are."""
    base = image_base(objdump, image)
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", image], check=True,
                             capture_output=True, text=True).stdout
    found, count = [], 0
    for line in listing.splitlines():
        match = _INSTRUCTION.match(line)
        if not match:
            continue
        count += 1
        if registers.search(match[2]):
            found.append((int(match[1], 16) - base, " ".join(match[2].split())))
    return found, count


def where(sections, rva):
    """(object, function) holding rva, or (None, None)."""
    starts = [section[0] for section in sections]
    index = bisect.bisect_right(starts, rva) - 1
    if index < 0 or rva >= sections[index][1]:
        return None, None
    _, _, obj, symbols = sections[index]
    function = next((name for start, name in reversed(symbols) if start <= rva), "?")
    return obj, function


def external_definitions(nm, objects):
    listing = subprocess.run([nm, "--defined-only", "--extern-only", "--format=just-symbols"]
                             + objects, check=True, capture_output=True, text=True).stdout
    return {line.strip() for line in listing.splitlines()
            if line.strip() and not line.endswith(":")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--state", required=True, help="the vector state's name, for the summary")
    parser.add_argument("--registers", required=True, help="pattern of an instruction that uses the state")
    parser.add_argument("--vector-objects", nargs="*", default=[])
    parser.add_argument("--objects", nargs="+", required=True)
    options = parser.parse_args()

    sections = read_map(options.map)
    found, count = state_instructions(options.objdump, options.image, re.compile(options.registers))
    # The map names objects as they were given to the linker; compare by suffix.
    vector = [obj for obj in options.objects if obj in options.vector_objects]
    others = [obj for obj in options.objects if obj not in options.vector_objects]

    def is_vector(obj):
        return any(path.endswith(obj) or obj.endswith(path) for path in vector)

    problems = []
    allowed = 0
    for rva, text in found:
        obj, function = where(sections, rva)
        if obj is not None and is_vector(obj):
            allowed += 1
        else:
            problems.append(f"{text} at RVA {rva:#x}, in {function} from {obj}")
    if vector and others:
        shared = external_definitions(options.nm, vector) & external_definitions(options.nm, others)
        problems += [f"{name} is defined by a vector object and by another one" for name in
                     sorted(shared)]
    if count < 100 or not sections:
        problems.append(f"the disassembly ({count} instructions) or the map "
                        f"({len(sections)} sections) is not what this check reads")
    for problem in problems:
        print(problem)
    print(f"{count} instructions, {allowed} using {options.state} registers in the vector objects, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
