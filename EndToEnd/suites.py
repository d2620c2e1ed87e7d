"""Prints one line per firmware row of cases.PLATFORMS for the build, which
makes a ctest of each: CTEST:FIRMWARE:ARCHITECTURE:FETCH:SCREEN (FETCH: the
fetched package's state folder, or -; SCREEN: WIDTHxHEIGHT, or - without a
Graphics Output Protocol)."""
from cases import PLATFORMS

for name, platform in PLATFORMS.items():
    screen = "x".join(map(str, platform.screen)) if platform.screen else "-"
    print(f"{platform.ctest}:{name}:{platform.architecture}:{platform.fetch or '-'}:{screen}")
