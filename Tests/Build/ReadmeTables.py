"""The READMEs' tables against the rows they describe: README.md's table of
machines holds one row per architecture row (its title, image and
removable-media name); EndToEnd/README.md's table of firmware one row per
firmware row of PLATFORMS (its suite) besides those not in the suite, and its
table of suites one row per firmware row (its ctest, --firmware name and its
architecture's image).

usage: ReadmeTables.py SOURCE_DIR BUILD_DIR
"""
import os
import sys

from architectures import rows
from cases import PLATFORMS
from suite import check, finish

SOURCE, BUILD = sys.argv[1:3]


def table(path, header_start):
    """The cells of the body rows of the Markdown table whose header row starts with header_start."""
    with open(os.path.join(SOURCE, path)) as f:
        lines = [line.strip() for line in f]
    start = next(i for i, line in enumerate(lines) if line.startswith(header_start))
    body = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        body.append([cell.strip() for cell in line.strip("|").split("|")])
    return body


architectures = rows(BUILD)
machines = table("README.md", "| machine |")
expected = [(row["title"], f"`{row['image']}`", f"`\\EFI\\BOOT\\{row['removable']}`") for row in architectures]
found = [(cells[0], cells[1], cells[2]) for cells in machines]
check(len(found) == len(expected), f"README.md's machine table has {len(found)} rows for {len(expected)} architectures")
for (title, image, removable), cells in zip(expected, found):
    check(cells[0].startswith(title) and cells[1:] == (image, removable),
          f"README.md: {cells} instead of {title} ..., {image}, {removable}")

proven = {cells[1] for cells in table("EndToEnd/README.md", "| firmware | suite |")} - {"not in the suite"}
suites = {f"`EndToEnd.{platform.ctest}`" for platform in PLATFORMS.values()}
check(proven == suites,
      f"EndToEnd/README.md's firmware table: missing {sorted(suites - proven)}, not a row {sorted(proven - suites)}")

image_of = {row["name"]: row["image"] for row in architectures}
suites = table("EndToEnd/README.md", "| ctest |")
expected = [(f"`EndToEnd.{p.ctest}`", f"`{name}`" + (" (default)" if name == "ovmf" else ""),
             f"`{image_of[p.architecture]}`") for name, p in PLATFORMS.items()]
found = [tuple(cells[:3]) for cells in suites]
check(sorted(found) == sorted(expected),
      f"EndToEnd/README.md's suite table: missing {sorted(set(expected) - set(found))}, "
      f"not a row {sorted(set(found) - set(expected))}")

finish()
