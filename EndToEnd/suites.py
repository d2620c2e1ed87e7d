"""Prints one line per firmware row of cases.PLATFORMS for the build, which
makes a ctest of each: CTEST:FIRMWARE:ARCHITECTURE:FETCH (FETCH: the fetched
package's state folder, or -)."""
from cases import PLATFORMS

for name, platform in PLATFORMS.items():
    print(f"{platform.ctest}:{name}:{platform.architecture}:{platform.fetch or '-'}")
