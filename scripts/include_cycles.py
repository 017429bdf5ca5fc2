#!/usr/bin/env python3
"""Checks that no sub-folder of a library includes one that includes it back.

For each library with sources in src/<concern>/, a concern includes another when one of its files
(or a public header include/<library>/x.h whose x.cpp lives in the concern) names a header of the
other ("<concern>/x.h", or "<library>/x.h" of a source there). A public header without a source of
its own stands for itself. Prints every cycle with the includes that make it; exit status 1 when
there is one.

    python3 scripts/include_cycles.py [repository root]
"""
import itertools
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def library_graph(root, lib):
    src = os.path.join(root, lib, 'src')
    public = os.path.join(root, lib, 'include', lib)
    concerns = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    owner = {}
    files = []
    for concern in concerns:
        for folder, _, names in os.walk(os.path.join(src, concern)):
            for name in names:
                owner.setdefault(os.path.splitext(name)[0], concern)
                files.append((os.path.join(folder, name), concern))
    if os.path.isdir(public):
        for name in os.listdir(public):
            files.append((os.path.join(public, name), owner.get(os.path.splitext(name)[0], f'{lib}/{name}')))

    def node_of(target):
        parts = target.split('/')
        if len(parts) > 1 and parts[0] in concerns:
            return parts[0]
        if len(parts) == 2 and parts[0] == lib:
            return owner.get(os.path.splitext(parts[1])[0], target)
        return None

    edges = {}
    for path, node in files:
        with open(path, encoding='utf-8', errors='replace') as f:
            for target in INCLUDE.findall(f.read()):
                other = node_of(target)
                if other and other != node:
                    edges.setdefault((node, other), []).append(f'{os.path.relpath(path, root)} includes "{target}"')
    return edges


def cycles(edges):
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    found = set()
    nodes = sorted(graph)
    # The folders of a library are few: every simple cycle, by brute force, each once.
    for size in range(2, len(nodes) + 1):
        for chosen in itertools.combinations(nodes, size):
            for rest in itertools.permutations(chosen[1:]):
                ring = (chosen[0],) + rest
                if all(ring[(i + 1) % size] in graph[ring[i]] for i in range(size)):
                    found.add(ring)
            if len(found) > 50:
                return sorted(found)
    return sorted(found)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    bad = 0
    for lib in sorted(os.listdir(root)):
        src = os.path.join(root, lib, 'src')
        if not os.path.isdir(src) or not any(os.path.isdir(os.path.join(src, d)) for d in os.listdir(src)):
            continue
        edges = library_graph(root, lib)
        for ring in cycles(edges):
            bad += 1
            print(f'{lib}: ' + ' -> '.join(ring + (ring[0],)))
            for i, a in enumerate(ring):
                b = ring[(i + 1) % len(ring)]
                print(f'    {a} -> {b}: ' + '; '.join(edges[(a, b)][:3]))
    if bad:
        print(f'{bad} include cycle(s) between sub-folders')
        return 1
    print('no include cycle between sub-folders')
    return 0


if __name__ == '__main__':
    sys.exit(main())
