#!/usr/bin/env python3
"""Writes the large example scene: a camera, lights and a ground plane, and groups of instanced
and unique primitives up to the node count asked (10,000 by default), some of them animated when
asked (the stress runs of the main job use that). The output is the same for the same arguments,
so the committed examples/large.json can be checked against this script."""

import argparse
import json
import sys

SHAPES = ["BoxShape", "SphereShape", "CylinderShape"]
COLORS = [[0.8, 0.1, 0.1], [0.1, 0.6, 0.2], [0.1, 0.3, 0.8], [0.9, 0.7, 0.1],
          [0.6, 0.2, 0.7], [0.2, 0.7, 0.7], [0.9, 0.5, 0.3], [0.5, 0.5, 0.5]]


class Lcg:
    """A small deterministic generator (the numbers do not depend on Python's own)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return self.state / 2147483648.0


def scene(count, group_size, animate=0, size=(640, 480), threads=0):
    rnd = Lcg(20130)
    doc = {
        "version": 1,
        "time": {"frameRate": 30, "range": [0, 100], "frame": 0},
        "render": {"width": size[0], "height": size[1]},
        "materials": {"Mat%d" % i: {"class": "Standard", "params": {"diffuse": c}} for i, c in enumerate(COLORS)},
        "objects": {
            "BoxShape": {"class": "Box", "params": {"length": 6, "width": 6, "height": 6}},
            "SphereShape": {"class": "Sphere", "params": {"radius": 3, "segs": 12}},
            "CylinderShape": {"class": "Cylinder", "params": {"radius": 2, "height": 8, "sides": 12}},
        },
    }
    nodes = [
        {"name": "Camera", "object": {"class": "Free Camera", "params": {"fov": 50}},
         "position": [0, -900, 500], "rotation": [61, 0, 0]},
        {"name": "Sun", "object": {"class": "Directional", "params": {"intensity": 1.0}},
         "position": [300, -300, 800], "rotation": [30, 0, 45]},
        {"name": "Fill", "object": {"class": "Omni", "params": {"intensity": 0.3}}, "position": [-400, -200, 300]},
        {"name": "Ground", "object": {"class": "Plane", "params": {"length": 2000, "width": 2000}},
         "material": "Mat7"},
    ]
    made = len(nodes)
    group = 0
    while made < count:
        head = {"name": "Group%03d" % group, "group": True,
                "position": [round((group % 10) * 160 - 720, 2), round((group // 10) * 160 - 720, 2), 0],
                "children": []}
        made += 1
        while made < count and len(head["children"]) < group_size:
            i = made
            item = {"name": "Item%05d" % i}
            if i % 10 == 0:
                # Every tenth item has a primitive of its own size.
                item["object"] = {"class": "Box", "params": {"length": round(2 + rnd.next() * 8, 2),
                                                             "width": round(2 + rnd.next() * 8, 2),
                                                             "height": round(2 + rnd.next() * 20, 2)}}
            else:
                item["object"] = SHAPES[i % len(SHAPES)]
            item["material"] = "Mat%d" % (i % len(COLORS))
            item["position"] = [round(rnd.next() * 140 - 70, 2), round(rnd.next() * 140 - 70, 2), 0]
            item["rotation"] = [0, 0, round(rnd.next() * 360, 1)]
            if animate and i % animate == 0:
                # It moves over the animation range: the time slider changes where it is.
                end = [item["position"][0], item["position"][1], 60]
                item["keys"] = [{"frame": 0, "position": item["position"]}, {"frame": 100, "position": end}]
            head["children"].append(item)
            made += 1
        nodes.append(head)
        group += 1
    if threads:
        # The production settings' render thread count.
        doc["renderers"] = {"production": {"class": "Tesk", "blocks": [{"id": 11, "params": {"system_numThreads": threads}}]}}
    if animate:
        # The fill light dims over the range as well.
        nodes[2]["object"]["params"]["intensity"] = {"keys": [{"frame": 0, "value": 0.6}, {"frame": 100, "value": 0.1}]}
    doc["nodes"] = nodes
    return doc


def write(doc, out):
    # One node per line: readable, and small enough to commit.
    out.write("{\n")
    keys = [k for k in doc if k != "nodes"]
    for k in keys:
        out.write('  %s: %s,\n' % (json.dumps(k), json.dumps(doc[k], separators=(", ", ": "))))
    out.write('  "nodes": [\n')
    lines = []
    for node in doc["nodes"]:
        kids = node.get("children")
        if kids is None:
            lines.append("    " + json.dumps(node, separators=(", ", ": ")))
            continue
        head = {k: v for k, v in node.items() if k != "children"}
        text = "    " + json.dumps(head, separators=(", ", ": "))[:-1] + ', "children": [\n'
        text += ",\n".join("      " + json.dumps(k, separators=(", ", ": ")) for k in kids)
        text += "\n    ]}"
        lines.append(text)
    out.write(",\n".join(lines))
    out.write("\n  ]\n}\n")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("output", nargs="?", default="-", help="file to write (default: standard output)")
    p.add_argument("--count", type=int, default=10000, help="number of nodes (at least 5)")
    p.add_argument("--group-size", type=int, default=100, help="nodes per group")
    p.add_argument("--size", default="640x480", help="render size, WIDTHxHEIGHT (default 640x480)")
    p.add_argument("--threads", type=int, default=0, metavar="N",
                   help="render threads of the production settings (default: the renderer's choice)")
    p.add_argument("--animate", type=int, default=0, metavar="N",
                   help="every Nth item moves over the animation range, and the fill light dims (default: none)")
    a = p.parse_args()
    if a.count < 5 or a.group_size < 1 or a.animate < 0 or a.threads < 0:
        p.error("--count must be at least 5, --group-size at least 1, --animate and --threads not below 0")
    try:
        size = tuple(int(v) for v in a.size.split("x"))
    except ValueError:
        size = ()
    if len(size) != 2 or min(size) < 1:
        p.error("--size must be WIDTHxHEIGHT")
    doc = scene(a.count, a.group_size, a.animate, size, a.threads)
    if a.output == "-":
        write(doc, sys.stdout)
    else:
        with open(a.output, "w", encoding="utf-8", newline="\n") as f:
            write(doc, f)


if __name__ == "__main__":
    main()
