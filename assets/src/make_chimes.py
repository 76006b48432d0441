#!/usr/bin/env python3
"""Writes the waiting room's two cues as short, soft chimes (16-bit mono WAV, standard library only).

    python3 assets/src/make_chimes.py            # writes assets/sounds/*.wav

patient_entered.wav: two rising bell notes (a patient goes in to the doctor).
patient_finished.wav: three falling bell notes (a visit has finished).
"""
import math
import os
import struct
import wave

RATE = 22050
PEAK = 0.55  # of full scale, leaves room for the notes to overlap


def bell(freq, start, length, total):
    """One bell-like note: a few inharmonic partials, quick attack, exponential decay."""
    partials = ((1.0, 1.0), (2.0, 0.35), (3.01, 0.12), (4.2, 0.05))
    out = [0.0] * total
    first = int(start * RATE)
    count = min(int(length * RATE), total - first)
    attack = int(0.006 * RATE)
    for i in range(count):
        t = i / RATE
        env = math.exp(-t * 4.2) * (min(1.0, i / attack) if attack else 1.0)
        s = sum(a * math.sin(2 * math.pi * freq * m * t) * math.exp(-t * (m - 1) * 2.5) for m, a in partials)
        out[first + i] = env * s
    return out


def chime(notes, seconds):
    total = int(seconds * RATE)
    mix = [0.0] * total
    for freq, start, length in notes:
        for i, v in enumerate(bell(freq, start, length, total)):
            mix[i] += v
    loudest = max(abs(v) for v in mix) or 1.0
    fade = int(0.05 * RATE)
    samples = []
    for i, v in enumerate(mix):
        gain = min(1.0, (total - i) / fade)  # no click at the end
        samples.append(int(round(v / loudest * PEAK * gain * 32767)))
    return samples


def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(os.path.dirname(here), "sounds")
    os.makedirs(folder, exist_ok=True)
    # E5 then B5: an open, friendly rising fifth.
    write(os.path.join(folder, "patient_entered.wav"),
          chime([(659.25, 0.0, 1.1), (987.77, 0.18, 1.0)], 1.25))
    # C6, A5, F5: a gentle falling close.
    write(os.path.join(folder, "patient_finished.wav"),
          chime([(1046.50, 0.0, 0.9), (880.00, 0.16, 0.9), (698.46, 0.32, 1.0)], 1.4))


if __name__ == "__main__":
    main()
