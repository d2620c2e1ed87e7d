"""Seeds for BootOptionsFuzzer: a control byte, then load options as boot
entries, U-Boot and loaders give them (UCS-2 with a null unit) and as they
should not be taken (binary, odd sizes, no terminator).

usage: make-seeds.py FOLDER [ignored...]"""
import os
import sys

LINES = ["", "orvane.bmp", r"..\a.bmp --timeout 3", r"\EFI\BOOT\BOOTX64.EFI a.bmp",
         r'"my pics\a b.bmp" --timeout 0', r"a^\"b ^^c", r"--timeout 2 --then next.efi a.bmp --timeout 1",
         r'--then \next.efi "two words" "" a^"b', "--timeout 4294967296", "a.bmp b.bmp", "--then",
         r"../../../../orvane.bmp", r"/EFI//./BOOT/../a.bmp"]


def seeds():
    for number, line in enumerate(LINES):
        text = (line + "\0").encode("utf-16-le")
        yield f"text-{number}", bytes([number % 8]) + text
    yield "binary-guid", bytes([1]) + bytes.fromhex("4eac0881119f594d850ee21a522c59b2")
    yield "odd-size", bytes([1]) + "a.bmp".encode("utf-16-le") + b"\0\0\0"
    yield "no-terminator", bytes([1]) + "a.bmp".encode("utf-16-le")
    yield "control-code", bytes([1]) + "a\x01b\0".encode("utf-16-le")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
