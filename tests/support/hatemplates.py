#!/usr/bin/env python3
"""Renders value templates as Home Assistant's MQTT entities do, with Jinja2 in its immutable sandbox.

stdin: a JSON list of [template, payload] pairs; stdout: the JSON list of what each renders to. A payload
that parses as JSON is `value_json` to its template, and the payload text is `value`.
"""
import json
import sys

from jinja2.sandbox import ImmutableSandboxedEnvironment

env = ImmutableSandboxedEnvironment()
out = []
for template, payload in json.load(sys.stdin):
    variables = {"value": payload}
    try:
        variables["value_json"] = json.loads(payload)
    except ValueError:
        pass
    out.append(env.from_string(template).render(**variables).strip())
json.dump(out, sys.stdout)
