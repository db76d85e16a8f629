#!/usr/bin/env python3
"""Reads an exported file with Python's own readers and prints what they found as JSON, for the export tests.

Usage: read_exports.py csv|xml|json <file> <output file>
  csv:  the rows as lists of texts (the csv module, comma and double quote, the ANSI bytes read as Latin-1)
  xml:  {"schema": [[name, type, length or null], ...], "rows": [{attribute: value}, ...]} (ElementTree)
  json: the document as the json module reads it
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET

kind, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "csv":
    with open(path, newline="", encoding="latin-1") as f:
        result = [row for row in csv.reader(f)]
elif kind == "xml":
    root = ET.parse(path).getroot()
    xs = "{http://www.w3.org/2001/XMLSchema}"
    schema = [[e.get("name"), e.get("type"), e.get("length")] for e in root.iter(xs + "element")]
    rows = [dict(r.attrib) for r in root.iter("ROW")]
    result = {"root": root.tag, "schema": schema, "rows": rows}
else:
    with open(path, encoding="utf-8") as f:
        result = json.load(f)
with open(out, "w", encoding="utf-8") as f:
    json.dump(result, f, ensure_ascii=False, sort_keys=False)
