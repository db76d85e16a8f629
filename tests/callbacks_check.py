#!/usr/bin/env python3
"""Every function that the system or a thread start calls back is noexcept.

The 32-bit Windows build unwinds with DWARF-2 tables, which cannot pass a system frame: an exception that leaves a
window procedure, TIMERPROC, Enum*Proc, service entry or COM method ends that program, while the 64-bit build
carries it on. A noexcept callback ends both builds alike, so the 64-bit test run sees the fault.

This finds the callbacks as a reader does: definitions declared with a Windows calling convention (CALLBACK,
WINAPI, APIENTRY, STDMETHODCALLTYPE; a callback of the 32-bit API needs one) and the bodies handed to std::thread.
Each must be noexcept. Usage: callbacks_check.py <source root>; prints each offender and exits 1 if there is one.
"""
import re
import sys
from pathlib import Path

FOLDERS = ("app", "framework", "tests", "bench")
SUFFIXES = {".cpp", ".h"}
CONVENTION = re.compile(r"\b(CALLBACK|WINAPI|APIENTRY|STDMETHODCALLTYPE)\s+(~?[A-Za-z_][\w:]*)\s*\(")
THREAD = re.compile(r"\bstd::thread\s*(?:[A-Za-z_]\w*\s*)?[({]\s*\[")
THREAD_LIST = re.compile(r"\bstd::vector<std::thread>\s+([A-Za-z_]\w*)")


def strip_comments(text):
    """The text with comments and string and character literals blanked, offsets and lines kept."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            delimiter = text[i + 2:text.find("(", i + 2)]
            j = text.find(")" + delimiter + '"', i)
            j = n if j < 0 else j + len(delimiter) + 2
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            i += 1
            continue
        for k in range(i, j):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


def closing(text, start, open_char, close_char):
    """The offset just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def offenders(path):
    text = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    for m in CONVENTION.finditer(text):
        end = closing(text, m.end() - 1, "(", ")")
        # What stands between the parameter list and the body or the end of the declaration.
        tail = re.match(r"[^;{}]*", text[end:]).group(0)
        after = text[end + len(tail):end + len(tail) + 1]
        if after != "{":
            continue  # a declaration; its definition is checked where it stands
        if not re.search(r"\bnoexcept\b", tail):
            found.append((text.count("\n", 0, m.start()) + 1, f"{m.group(2)} is a callback of the system"))
    starts = list(THREAD.finditer(text))
    for name in set(THREAD_LIST.findall(text)):
        starts += re.finditer(r"\b" + name + r"\s*\.\s*(?:emplace_back|push_back)\s*\(\s*\[", text)
    for m in starts:
        close = closing(text, m.end() - 1, "[", "]")
        tail = re.match(r"[^{;]*", text[close:]).group(0)
        if not re.search(r"\bnoexcept\b", tail):
            found.append((text.count("\n", 0, m.start()) + 1, "a thread's body"))
    return found


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    bad = 0
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            for line, what in offenders(path):
                print(f"{path.relative_to(root)}:{line}: {what} and is not noexcept")
                bad += 1
    if bad:
        print(f"{bad} callback(s) without noexcept: an exception leaving one ends the 32-bit program")
        return 1
    print("every callback is noexcept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
