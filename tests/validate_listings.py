#!/usr/bin/env python3
"""Checks every JSON document the tests kept (tests/listing_documents.h)
against its schema, with Debian's python3-jsonschema: a listing's
(--list --json) against LISTING_SCHEMA, a cut's report (--json without
--list) against REPORT_SCHEMA. A report is told by its "mode" and
"status", which a listing has not.

validate_listings.py LISTING_SCHEMA REPORT_SCHEMA DIRECTORY. Exit status 0
when every document matches and there is at least one of each kind, 1
when one does not, and 77 (CTest's skip) when jsonschema is missing,
unless CI is set: there it must be."""

import json
import os
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    if os.environ.get("CI", "") not in ("", "false"):
        print("python3-jsonschema is missing, and CI needs it")
        sys.exit(1)
    print("skipped: no jsonschema module for python3 (Debian: python3-jsonschema)")
    sys.exit(77)


def validator_of(path):
    schema = json.loads(pathlib.Path(path).read_text())
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    return validator_class(schema)


listing = validator_of(sys.argv[1])
report = validator_of(sys.argv[2])

# The check itself is checked: a document of the wrong form must fail.
if listing.is_valid({"program": "d88extract", "format": 1, "inputs": [{"path": 1, "images": []}]}):
    print("the listing's schema takes a document it must refuse")
    sys.exit(1)
if report.is_valid({"program": "d88extract", "format": 1, "mode": "cut", "status": 0, "messages": [],
                    "inputs": [{"path": "a", "outcome": "cut", "sets": 0, "disks": [], "messages": [],
                                "files": [{"path": "PROG", "name": "PROG", "set": 0, "disk": 0,
                                           "outcome": "written", "size": 1}]}]}):
    print("the report's schema takes a document it must refuse (a written file without its hashes)")
    sys.exit(1)


def is_report(document):
    return isinstance(document, dict) and "mode" in document and "status" in document


documents = sorted(pathlib.Path(sys.argv[3]).glob("*.json"))
failed = 0
counts = {"listing": 0, "report": 0}
for path in documents:
    try:
        document = json.loads(path.read_bytes().decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        print(f"{path.name}: not JSON in UTF-8: {error}")
        failed += 1
        continue
    kind = "report" if is_report(document) else "listing"
    counts[kind] += 1
    errors = list((report if kind == "report" else listing).iter_errors(document))
    for error in errors:
        print(f"{path.name} ({kind}): {'/'.join(str(p) for p in error.absolute_path)}: {error.message}")
    failed += bool(errors)
for kind, count in counts.items():
    if count == 0:
        print(f"no {kind} documents in {sys.argv[3]}: the tests that write them did not run")
        failed += 1
print(f"{len(documents) - failed} of {len(documents)} documents match ({counts['listing']} listings against "
      f"{sys.argv[1]}, {counts['report']} reports against {sys.argv[2]})")
sys.exit(1 if failed else 0)
