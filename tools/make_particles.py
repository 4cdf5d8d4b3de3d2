#!/usr/bin/python3
"""Writes the game's particle-system files (.psi): one 128-byte little-endian
record each, with the fields in the order the engine's emitter reads them.
Angles are radians, 0 pointing up and growing clockwise; the spread is the
full width of the emission cone.

usage: make_particles.py DATA_DIR
"""
import math
import os
import struct
import sys

PI = math.pi


def record(emission, lifetime, life, direction, spread, speed, size, color_start, color_end,
           relative=False, gravity=(0, 0), radial=(0, 0), tangential=(0, 0), spin=(0, 0),
           size_var=0.2, spin_var=0.2, color_var=0.1, alpha_var=0.1):
    data = struct.pack("<Iiffff f?3x", 0, emission, lifetime, life[0], life[1], direction, spread, relative)
    data += struct.pack("<8f", speed[0], speed[1], gravity[0], gravity[1], radial[0], radial[1],
                        tangential[0], tangential[1])
    data += struct.pack("<6f", size[0], size[1], size_var, spin[0], spin[1], spin_var)
    data += struct.pack("<4f4f2f", *color_start, *color_end, color_var, alpha_var)
    assert len(data) == 128
    return data


def notes(direction):
    """Notes that rise out of the panel's speaker in one direction."""
    return record(6, -1, (1.2, 1.8), direction, 0.6, (30, 50), (1.0, 0.6),
                  (1.0, 1.0, 1.0, 1.0), (1.0, 0.9, 0.6, 0.0), spin=(0.0, 0.5))


SYSTEMS = {
    # The tail behind a found object flying to the panel.
    "ObjectMoveTail.psi": record(80, -1, (0.3, 0.7), 0, 2 * PI, (5, 25), (1.0, 0.2),
                                 (1.0, 0.95, 0.7, 1.0), (1.0, 0.7, 0.3, 0.0)),
    # Sparkles circling the hint's target.
    "HintNew.psi": record(25, -1, (0.6, 1.0), 0, 2 * PI, (10, 30), (0.6, 0.1),
                          (0.7, 0.9, 1.0, 1.0), (1.0, 1.0, 1.0, 0.0),
                          radial=(-20, -10), tangential=(20, 40), spin=(1.0, 4.0)),
    # The golden trail of a coin flying to the counter.
    "FlyMoney.psi": record(50, -1, (0.3, 0.6), 0, 2 * PI, (0, 10), (0.8, 0.1),
                           (1.0, 0.85, 0.3, 1.0), (1.0, 0.6, 0.1, 0.0), gravity=(10, 30)),
    # Glints on the coins of a scene, spread over each coin.
    "sparkle.psi": record(6, -1, (0.3, 0.6), 0, 2 * PI, (0, 6), (0.5, 0.1),
                          (1.0, 1.0, 0.8, 1.0), (1.0, 0.9, 0.4, 0.0), spin=(2.0, 5.0)),
    # Dust drifting in the light of the attic window.
    "dust.psi": record(8, -1, (3.0, 5.0), PI, 1.2, (4, 12), (0.35, 0.2),
                       (1.0, 0.95, 0.8, 0.5), (1.0, 0.9, 0.7, 0.0), tangential=(-3, 3)),
    # Fireflies over the garden at dusk.
    "fireflies.psi": record(4, -1, (2.0, 4.0), 0, 2 * PI, (8, 24), (0.45, 0.3),
                            (0.8, 1.0, 0.4, 0.9), (0.6, 1.0, 0.3, 0.0), radial=(-4, 4), tangential=(-10, 10)),
    "notes_left.psi": notes(-PI / 2),
    "notes_right.psi": notes(PI / 2),
    "notes_up.psi": notes(0.0),
    "notes_down.psi": notes(PI),
}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = os.path.join(sys.argv[1], "ParticleSystem")
    os.makedirs(folder, exist_ok=True)
    for name, data in SYSTEMS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
