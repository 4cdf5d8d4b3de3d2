#!/usr/bin/python3
"""Synthesises the game's sound effects and its music loop: short tones and
noise under envelopes, written as 16-bit mono WAV (Python's wave module) or
Ogg Vorbis (oggenc with a fixed stream serial, so the bytes repeat).

usage: make_sounds.py DATA_DIR
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050


def tone(freq, length, amp=0.5, attack=0.005, decay=8.0, harmonics=(1.0,), sweep=0.0):
    """A tone whose pitch moves by `sweep` octaves over its length, with an
    exponential fade and a short attack."""
    out = []
    phase = 0.0
    n = int(length * RATE)
    for i in range(n):
        t = i / RATE
        f = freq * 2.0 ** (sweep * t / length)
        phase += 2 * math.pi * f / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        s = sum(h * math.sin((k + 1) * phase) for k, h in enumerate(harmonics))
        out.append(amp * env * s / sum(harmonics))
    return out


def noise(length, amp, decay, seed, smooth=0.0):
    rnd = random.Random(seed)
    out, last = [], 0.0
    for i in range(int(length * RATE)):
        v = rnd.uniform(-1, 1)
        last = smooth * last + (1 - smooth) * v
        out.append(amp * last * math.exp(-decay * i / RATE))
    return out


def mix(length, *parts):
    """Adds (start seconds, samples) parts into one buffer of `length` seconds."""
    buf = [0.0] * int(length * RATE)
    for start, samples in parts:
        o = int(start * RATE)
        for i, s in enumerate(samples):
            if o + i < len(buf):
                buf[o + i] += s
    return buf


def pcm(samples):
    return b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000)) for s in samples)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm(samples))


def write_ogg(path, samples, serial):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.wav")
        write_wav(src, samples)
        subprocess.run(["oggenc", "-Q", "-q", "3", "--serial", str(serial), "-o", path, src], check=True)


NOTE = {n: 440.0 * 2 ** ((i - 9) / 12) for i, n in enumerate(
    ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}


def note(name, octave):
    return NOTE[name] * 2 ** (octave - 4)


def music_loop():
    """Eight bars of a quiet minor tune at 96 beats a minute; every note ends
    before the loop does, so it repeats without a click."""
    beat = 60 / 96
    bars = 8
    length = bars * 4 * beat
    chords = [("A", "C", "E"), ("F", "A", "C"), ("C", "E", "G"), ("G", "B", "D")] * 2
    melody = ["E", "A", "C", "B", "A", "F", "E", "C", "G", "E", "C", "D", "B", "G", "D", "E"] * 2
    parts = []
    for bar, chord in enumerate(chords):
        t0 = bar * 4 * beat
        parts.append((t0, tone(note(chord[0], 2), 4 * beat - 0.05, 0.35, 0.02, 1.2, (1.0, 0.3))))
        for k, n in enumerate(chord):
            parts.append((t0, tone(note(n, 3), 4 * beat - 0.05, 0.12, 0.2, 0.8, (1.0, 0.2))))
    for i, n in enumerate(melody):
        parts.append((i * 2 * beat, tone(note(n, 5), 2 * beat - 0.02, 0.22, 0.01, 3.0, (1.0, 0.4, 0.15))))
    return mix(length, *parts)


def level_loop():
    """The levels' music: eight bars of a slow major waltz, softer than the
    menu's, ending clean for a seamless repeat."""
    beat = 60 / 84
    bars = 8
    length = bars * 3 * beat
    chords = [("C", "E", "G"), ("A", "C", "E"), ("F", "A", "C"), ("G", "B", "D")] * 2
    melody = ["G", "E", "C", "A", "C", "E", "F", "A", "C", "D", "B", "G",
              "E", "G", "C", "C", "E", "A", "A", "F", "C", "B", "D", "G"]
    parts = []
    for bar, chord in enumerate(chords):
        t0 = bar * 3 * beat
        parts.append((t0, tone(note(chord[0], 2), 3 * beat - 0.05, 0.3, 0.02, 1.4, (1.0, 0.3))))
        for k in (1, 2):
            for n in chord[1:]:
                parts.append((t0 + k * beat, tone(note(n, 3), beat - 0.05, 0.08, 0.01, 4.0, (1.0, 0.3))))
    for i, n in enumerate(melody):
        parts.append((i * beat, tone(note(n, 5), beat - 0.02, 0.18, 0.01, 3.5, (1.0, 0.5, 0.1))))
    return mix(length, *parts)


# name, format, samples; new sounds go at the end so the earlier files keep
# their stream serials (and bytes).
def sounds():
    return [
        ("Sound/hint.ogg", mix(1.0, (0.0, tone(note("C", 5), 0.9, 0.4, 0.005, 4.0, (1, 0.5, 0.25))),
                                (0.12, tone(note("E", 5), 0.8, 0.4, 0.005, 4.0, (1, 0.5, 0.25))),
                                (0.24, tone(note("G", 5), 0.7, 0.4, 0.005, 4.0, (1, 0.5, 0.25))))),
        ("Sound/mouse_punish.wav", mix(0.5, (0.0, tone(220, 0.5, 0.5, 0.005, 5.0, (1, 0.6, 0.5, 0.4), sweep=-1.0)))),
        ("Sound/36_suck_money_1.ogg", mix(0.7, (0.0, tone(300, 0.6, 0.35, 0.05, 3.0, (1, 0.3), sweep=2.0)),
                                           (0.0, noise(0.6, 0.15, 4.0, 36, smooth=0.8)))),
        ("Sound/36_suck_money_2.ogg", mix(0.5, (0.0, tone(2637, 0.4, 0.35, 0.001, 9.0, (1, 0.4))),
                                           (0.06, tone(3520, 0.4, 0.3, 0.001, 10.0, (1, 0.3))))),
        ("Sound/OnButtonPress.wav", mix(0.12, (0.0, tone(880, 0.1, 0.5, 0.001, 40.0, (1, 0.5))),
                                         (0.0, noise(0.03, 0.2, 80.0, 7)))),
        ("Sound/MouseOver.wav", mix(0.08, (0.0, tone(1320, 0.07, 0.25, 0.002, 50.0)))),
        ("Sound/logo.ogg", mix(3.0, *[(0.3 * i, tone(note(n, 4), 3.0 - 0.3 * i, 0.2, 0.1, 1.2, (1, 0.5, 0.2)))
                                      for i, n in enumerate(["D", "F#", "A", "D"])])),
        ("Music/theme.ogg", music_loop()),
        ("Sound/found.wav", mix(0.35, (0.0, tone(note("E", 5), 0.3, 0.35, 0.003, 9.0, (1, 0.4))),
                                 (0.08, tone(note("B", 5), 0.27, 0.35, 0.003, 9.0, (1, 0.4))))),
        ("Sound/tool.wav", mix(0.45, (0.0, tone(note("G", 4), 0.4, 0.35, 0.005, 6.0, (1, 0.6, 0.3))),
                                (0.1, tone(note("D", 5), 0.35, 0.3, 0.005, 6.0, (1, 0.6, 0.3))))),
        ("Sound/tool_use.wav", mix(0.5, (0.0, noise(0.25, 0.4, 12.0, 5, smooth=0.3)),
                                    (0.05, tone(300, 0.4, 0.3, 0.002, 8.0, (1, 0.5), sweep=1.0)))),
        ("Sound/wrong.wav", mix(0.4, (0.0, tone(180, 0.35, 0.45, 0.005, 6.0, (1, 0.7, 0.5))),
                                 (0.12, tone(150, 0.28, 0.4, 0.005, 6.0, (1, 0.7, 0.5))))),
        ("Sound/photo.wav", mix(0.3, (0.0, noise(0.05, 0.6, 60.0, 9)), (0.09, noise(0.08, 0.5, 40.0, 10)))),
        ("Sound/win.ogg", mix(2.0, *[(0.15 * i, tone(note(n, 5), 1.8 - 0.15 * i, 0.22, 0.01, 2.0, (1, 0.5, 0.2)))
                                     for i, n in enumerate(["C", "E", "G", "C"])])),
        ("Music/level.ogg", level_loop()),
    ]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    data = sys.argv[1]
    for serial, (name, samples) in enumerate(sounds(), start=1):
        path = os.path.join(data, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name.endswith(".wav"):
            write_wav(path, samples)
        else:
            write_ogg(path, samples, serial)
    return 0


if __name__ == "__main__":
    sys.exit(main())
