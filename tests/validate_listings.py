#!/usr/bin/env python3
"""Checks every JSON document the tests kept (tests/listing_documents.h)
against the listing's schema, with Debian's python3-jsonschema.

validate_listings.py SCHEMA DIRECTORY. Exit status 0 when every document
matches and there is at least one, 1 when one does not, and 77 (CTest's
skip) when jsonschema is missing, unless CI is set: there it must be."""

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

schema = json.loads(pathlib.Path(sys.argv[1]).read_text())
validator_class = jsonschema.validators.validator_for(schema)
validator_class.check_schema(schema)
validator = validator_class(schema)

# The check itself is checked: a document of the wrong form must fail.
if validator.is_valid({"program": "d88extract", "format": 1, "inputs": [{"path": 1, "images": []}]}):
    print("the schema takes a document it must refuse")
    sys.exit(1)

documents = sorted(pathlib.Path(sys.argv[2]).glob("*.json"))
if not documents:
    print(f"no documents in {sys.argv[2]}: the tests that write them did not run")
    sys.exit(1)
failed = 0
for path in documents:
    try:
        document = json.loads(path.read_bytes().decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        print(f"{path.name}: not JSON in UTF-8: {error}")
        failed += 1
        continue
    errors = list(validator.iter_errors(document))
    for error in errors:
        print(f"{path.name}: {'/'.join(str(p) for p in error.absolute_path)}: {error.message}")
    failed += bool(errors)
print(f"{len(documents) - failed} of {len(documents)} documents match {sys.argv[1]}")
sys.exit(1 if failed else 0)
