"""Reads a JUnit report with Debian's junitparser and prints what it found as one JSON object:
the suites with their totals and cases, each case with its result, message, text and output."""
import json
import sys

from junitparser import Error, Failure, JUnitXml, Skipped

KINDS = ((Failure, "failure"), (Error, "error"), (Skipped, "skipped"))


def case(c):
    found = {"name": c.name, "classname": c.classname, "time": c.time, "result": "passed",
             "message": None, "text": None, "out": c.system_out}
    for r in c.result:
        for kind, name in KINDS:
            if isinstance(r, kind):
                found.update(result=name, message=r.message, text=r.text)
    return found


xml = JUnitXml.fromfile(sys.argv[1])
suites = [xml] if xml._tag == "testsuite" else list(xml)
print(json.dumps({"suites": [
    {"name": s.name, "tests": s.tests, "failures": s.failures, "errors": s.errors,
     "skipped": s.skipped, "time": s.time, "cases": [case(c) for c in s]}
    for s in suites]}))
