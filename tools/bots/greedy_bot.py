#!/usr/bin/env python3
"""A greedy Varnstar arena bot: each decision, the strongest planet sends just
enough ships to take the nearest planet it can beat. See README.md here."""
import math
import sys


def read_state(words):
    """Planets as (name, x, y, owner, ships, production), fleets as
    (owner, source, destination, ships, launch, arrival)."""
    n = int(words[2])
    planets = []
    for k in range(n):
        name, *numbers = words[3 + 6 * k: 9 + 6 * k]
        planets.append((name.replace("~", " "), *map(int, numbers)))
    at = 3 + 6 * n
    fleets = [tuple(map(int, words[at + 1 + 6 * k: at + 7 + 6 * k])) for k in range(int(words[at]))]
    return planets, fleets


def decide(planets, fleets):
    mine = [i for i, p in enumerate(planets) if p[3] == 1]
    if not mine:
        return []
    source = max(mine, key=lambda i: planets[i][4])
    _, sx, sy, _, ships, _ = planets[source]
    busy = {f[2] for f in fleets if f[0] == 1}  # targets already under way
    best = None
    for i, (_, x, y, owner, garrison, production) in enumerate(planets):
        if owner == 1 or i in busy:
            continue
        # A held planet grows while the fleet flies; allow a turn of it.
        need = garrison + 1 + (production if owner != 0 else 0)
        if need >= ships:
            continue
        distance = math.hypot(x - sx, y - sy)
        if best is None or distance < best[0]:
            best = (distance, i, need)
    return [] if best is None else [(source, best[1], best[2])]


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "STATE":
            orders = decide(*read_state(words[1:]))
            answer = [str(len(orders))] + [f"{s} {d} {n}" for s, d, n in orders]
            print(" ".join(answer), flush=True)
        elif words[0] == "END":
            break


if __name__ == "__main__":
    main()
