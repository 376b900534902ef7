#!/usr/bin/env python3
"""Checks the Group Policy template (installer/policies) against the program's sources.

    scripts/check_admx.py [ROOT]

The template and both language files are well-formed XML; every string and presentation that
the template names exists in both language files, and every presentation's fields belong to
its policy; every policy lies under the program's policy key, for the computer, in a defined
category; every value it writes is one the program reads, and every setting the program lets
an administrator enforce has its policy. The names come from the sources (env/), not from a
copy. Ends with "admx: N passed, M failed" and exits non-zero on a failure.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"
LANGUAGES = ("ru-RU", "en-US")
CATEGORY_TEXT = {"ru-RU": "Клиент авторизации"}

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), ".."))
passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"admx: ok      {name}")
    else:
        failed += 1
        print(f"admx: FAILED  {name}{': ' + detail if detail else ''}")


def finish():
    print(f"admx: {passed} passed, {failed} failed")
    sys.exit(0 if failed == 0 else 1)


def source(path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def parse(path):
    try:
        tree = ET.parse(os.path.join(root, path))
        check(f"{path} is well-formed XML", True)
        return tree.getroot()
    except (ET.ParseError, OSError) as e:
        check(f"{path} is well-formed XML", False, str(e))
        return None


# --- what the program reads -----------------------------------------------------------------

settings_source = source("env/settings.h")
policy_source = source("env/policy.h")
# The rows of the settings table whose place is the administered one.
administered = set(re.findall(r'\{SETTING\((\w+)\),[^\n]*setting_place::administered',
                              settings_source))
policy_only = set(re.findall(r'constexpr const char\*\s+\w+\s*=\s*"([A-Z][A-Z_]+)"',
                             policy_source))
policy_key = re.search(r'policy_path\s*=\s*"([^"]+)"', policy_source)
check("the sources name the settings an administrator may set", len(administered) > 0 and
      len(policy_only) > 0 and policy_key is not None)
if policy_key is None:
    finish()
policy_key = policy_key.group(1).replace("\\\\", "\\")
readable = administered | policy_only

# --- the template ---------------------------------------------------------------------------

base = "installer/policies"
admx = parse(f"{base}/AuthClient.admx")
adml = {lang: parse(f"{base}/{lang}/AuthClient.adml") for lang in LANGUAGES}
if admx is None or any(a is None for a in adml.values()):
    finish()


def references(text, kind):
    return re.findall(r"\$\(" + kind + r"\.(\w+)\)", text or "")


strings_used = set()
presentations_used = {}  # presentation id -> the element ids of its policy
for element in admx.iter():
    for value in element.attrib.values():
        strings_used.update(references(value, "string"))
policies = admx.findall(f"{NS}policies/{NS}policy")
categories = {c.get("name") for c in admx.iter(f"{NS}category")}
supported = {d.get("name") for d in admx.iter(f"{NS}definition")}

values_written = set()
for policy in policies:
    name = policy.get("name")
    for p in references(policy.get("presentation"), "presentation"):
        elements = policy.find(f"{NS}elements")
        presentations_used[p] = {e.get("id") for e in elements} if elements is not None else set()
    names = [e.get("valueName") for e in policy.iter() if e.get("valueName")]
    values_written.update(names)
    check(f"policy {name} is the computer's, under {policy_key}",
          policy.get("class") == "Machine" and
          (policy.get("key") or "").lower() == policy_key.lower())
    parent = policy.find(f"{NS}parentCategory")
    check(f"policy {name} is in a defined category",
          parent is not None and parent.get("ref") in categories)
    on = policy.find(f"{NS}supportedOn")
    check(f"policy {name} names a defined platform", on is not None and on.get("ref") in supported)
    unknown = [n for n in names if n not in readable]
    check(f"policy {name} writes only values the program reads", names and not unknown,
          ", ".join(unknown) or "no value")

missing = sorted(readable - values_written)
check("every setting an administrator may set has its policy", not missing, ", ".join(missing))

for lang, resources in adml.items():
    strings = {s.get("id"): s.text or "" for s in resources.iter(f"{NS}string")}
    absent = sorted(strings_used - strings.keys())
    check(f"{lang}: every string the template names exists", not absent, ", ".join(absent))
    table = {p.get("id"): p for p in resources.iter(f"{NS}presentation")}
    absent = sorted(presentations_used.keys() - table.keys())
    check(f"{lang}: every presentation the template names exists", not absent, ", ".join(absent))
    for pid, element_ids in sorted(presentations_used.items()):
        if pid not in table:
            continue
        refs = {child.get("refId") for child in table[pid] if child.get("refId")}
        check(f"{lang}: presentation {pid} shows the fields of its policy",
              refs and refs <= element_ids, f"{sorted(refs)} against {sorted(element_ids)}")
    if lang in CATEGORY_TEXT:
        category = admx.find(f"{NS}categories/{NS}category")
        ref = references(category.get("displayName"), "string")
        check(f"{lang}: the category reads \"{CATEGORY_TEXT[lang]}\"",
              ref and strings.get(ref[0]) == CATEGORY_TEXT[lang])

finish()
