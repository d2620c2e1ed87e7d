"""Checks that an image whose code needs a compiler helper fails to link. IA32
has no 64-bit division, so clang calls __aulldiv and its kin for one; a
freestanding image has none of them (/nodefaultlib), and a call must fail
the build, naming the helper, instead of running code from elsewhere.

Compiles a fixture that divides 64-bit numbers with the firmware's compile
command and links it with the firmware's link command; fails unless the link
fails naming every helper the fixture needs.

usage: check_helpers.py --compile CXX FLAGS... --link LINKER FLAGS...
"""

import os
import subprocess
import sys
import tempfile

FIXTURE = """
extern "C" unsigned long long UnsignedQuotient(unsigned long long A, unsigned long long B) { return A / B; }
extern "C" unsigned long long UnsignedRemainder(unsigned long long A, unsigned long long B) { return A % B; }
extern "C" long long SignedQuotient(long long A, long long B) { return A / B; }
extern "C" long long SignedRemainder(long long A, long long B) { return A % B; }
extern "C" unsigned efi_main(void *, void *) { return 0; }
"""
HELPERS = ["__aulldiv", "__aullrem", "__alldiv", "__allrem"]


def main():
    arguments = sys.argv[1:]
    if arguments[:1] != ["--compile"] or "--link" not in arguments:
        sys.exit(__doc__.strip().splitlines()[-1])
    split = arguments.index("--link")
    compile_command, link_command = arguments[1:split], arguments[split + 1:]
    with tempfile.TemporaryDirectory(prefix="orvane-helpers-") as work:
        source, obj, image = (os.path.join(work, name) for name in ("fixture.cpp", "fixture.obj", "fixture.efi"))
        with open(source, "w") as f:
            f.write(FIXTURE)
        subprocess.run(compile_command + ["-c", source, "-o", obj], check=True)
        linked = subprocess.run(link_command + [f"/out:{image}", obj], capture_output=True, text=True)
    said = linked.stdout + linked.stderr
    problems = []
    if linked.returncode == 0:
        problems.append("the fixture linked: a compiler helper came from somewhere")
    problems += [f"the failed link does not name {helper}" for helper in HELPERS if helper not in said]
    print("\n".join(problems) or f"the link failed naming {', '.join(HELPERS)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
