"""Prints one line per firmware row of cases.PLATFORMS for the build, which
makes a ctest of each: CTEST:FIRMWARE:ARCHITECTURE:FETCH (FETCH: the fetched
package's state folder, or -)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import PLATFORMS  # noqa: E402

for name, platform in PLATFORMS.items():
    print(f"{platform.ctest}:{name}:{platform.architecture}:{platform.fetch or '-'}")
