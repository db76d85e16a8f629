#!/usr/bin/env python3
"""Sums the GoogleTest XML reports and CTest results of a test run into one summary.

Counts test cases (GoogleTest cases, plus CTest entries that are not GoogleTest executables); a CTest entry that
failed without a failing case in its report (a crash, a time-out) counts as one failure, and so does a GoogleTest
executable (listed by the build in gtest-executables.txt) that passed without writing a report: it ran no test.
Last line: "N passed, N failed".
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main(results):
    passed = failed = skipped = 0
    lines = []
    for ctest_xml in sorted(glob.glob(os.path.join(results, "*.ctest.xml"))):
        preset = os.path.basename(ctest_xml)[: -len(".ctest.xml")]
        gtest_dir = os.path.join(results, preset)
        case_pass = case_fail = case_skip = 0
        failing_exes = set()
        for report in glob.glob(os.path.join(gtest_dir, "*.xml")):
            try:
                root = ET.parse(report).getroot()
            except ET.ParseError:
                continue
            for case in root.iter("testcase"):
                if case.get("result") == "skipped" or case.find("skipped") is not None:
                    case_skip += 1
                elif case.find("failure") is not None or case.find("error") is not None:
                    case_fail += 1
                    failing_exes.add(os.path.basename(report).split(".")[0].rsplit("_", 1)[0])
                else:
                    case_pass += 1
        # The build's GoogleTest executables (each its own CTest entry, its report named after it).
        listed = os.path.join(os.path.dirname(os.path.abspath(results)), preset, "gtest-executables.txt")
        gtest_entries = set()
        if os.path.exists(listed):
            gtest_entries = {line.strip() for line in open(listed) if line.strip()}
        entries_failed = []
        unreported = []
        entries = 0
        for case in ET.parse(ctest_xml).getroot().iter("testcase"):
            entries += 1
            name = case.get("name")
            status = case.get("status")
            bad = status not in ("run", "passed") or case.find("failure") is not None
            if bad:
                entries_failed.append(name)
            elif name in gtest_entries and not glob.glob(os.path.join(gtest_dir, name + ".xml")) \
                    and not glob.glob(os.path.join(gtest_dir, name + "_[0-9]*.xml")):
                entries_failed.append(name)
                unreported.append(name)
        # Entries that failed with no failing case recorded (crash, time-out, session scripts).
        extra = 0
        for name in entries_failed:
            if not any(name == exe or name.startswith(exe) for exe in failing_exes):
                extra += 1
        passed += case_pass
        failed += case_fail + extra
        skipped += case_skip
        lines.append(f"{preset:12s} {entries:3d} executables: {case_pass} passed, {case_fail + extra} failed"
                     + (f", {case_skip} skipped" if case_skip else "")
                     + (f"   failing: {', '.join(entries_failed)}" if entries_failed else "")
                     + (f" (no report, so no test ran: {', '.join(unreported)})" if unreported else ""))
    build_failures = os.path.join(results, "build-failures")
    if os.path.exists(build_failures):
        for line in open(build_failures):
            lines.append(f"FAILED {line.strip()}")
            failed += 1
    print("== summary")
    for line in lines:
        print(line)
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
