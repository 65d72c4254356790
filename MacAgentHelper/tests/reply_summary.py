#!/usr/bin/env python3
"""Prints one helper reply document as JSON, read with Python's own XML
parser: the root's local name, its namespace, and each child element of the
root in order as [local name, text, {grandchild: text}]."""
import json
import sys
import xml.etree.ElementTree as ET


def local(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def space(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


root = ET.parse(sys.argv[1]).getroot()
children = []
for child in root:
    fields = {local(g.tag): g.text or "" for g in child}
    children.append([local(child.tag), child.text or "" if not fields else "", fields])
print(json.dumps({"root": local(root.tag), "namespace": space(root.tag), "children": children}))
