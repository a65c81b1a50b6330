#!/usr/bin/env python3
"""Writes the class reference of examples/README.md from `tkjxhost --classes`.

    python3 scripts/gen_class_reference.py [build/host/tkjxhost]

The text between the page's two marker lines is replaced (the markers are added at the end of
the page when it has none); a test fails while the page and the class tables differ.
"""
import subprocess
import sys
from pathlib import Path

BEGIN = "<!-- class reference: made by `tkjxhost --classes`; do not edit -->"
END = "<!-- end of class reference -->"


def main():
    root = Path(__file__).resolve().parent.parent
    host = sys.argv[1] if len(sys.argv) > 1 else str(root / "build" / "host" / "tkjxhost")
    text = subprocess.run([host, "--classes"], check=True, capture_output=True, text=True).stdout
    page_path = root / "examples" / "README.md"
    page = page_path.read_text()
    block = BEGIN + "\n" + text + END + "\n"
    if BEGIN in page and END in page:
        head = page[: page.index(BEGIN)]
        tail = page[page.index(END) + len(END):].lstrip("\n")
        page = head + block + ("\n" + tail if tail else "")
    else:
        page = page.rstrip("\n") + "\n\n" + block
    page_path.write_text(page)


if __name__ == "__main__":
    main()
