#!/usr/bin/python3
"""Writes a 48 kHz mono WAV of synthetic speech for the capture benchmarks.

  /usr/bin/python3 bench/speech_wav.py OUT.wav

espeak-ng (Debian's package espeak-ng) speaks a fixed text of some 22 s at
its own rate (22050 Hz); the result is resampled to the link's 48 kHz (by
zero-padding its spectrum) and peaks at -3 dBFS. The same text and voice give
the same file on the same espeak-ng.
"""

import subprocess
import sys
import tempfile
import wave

import numpy

from audio_files import write_wav
from device_link import SAMPLE_RATE_HZ

TEXT = ("The quick brown fox jumps over the lazy dog. A call between a web browser and an "
        "audio device on the network carries one voice each way, in frames of ten "
        "milliseconds. When the network loses or delays a frame, the gateway has to fill the "
        "gap without a click and without a loud burst after it. Numbers: one, two, three, "
        "four, five, six, seven, eight, nine, ten.")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    with tempfile.NamedTemporaryFile(suffix=".wav") as spoken:
        subprocess.run(["espeak-ng", "-w", spoken.name, TEXT], check=True)
        with wave.open(spoken.name) as source:
            rate = source.getframerate()
            samples = numpy.frombuffer(source.readframes(source.getnframes()), dtype="<i2")
    samples = samples.astype(numpy.float64)
    length = int(round(samples.size * SAMPLE_RATE_HZ / rate))
    spectrum = numpy.fft.rfft(samples)
    padded = numpy.zeros(length // 2 + 1, dtype=complex)
    kept = min(spectrum.size, padded.size)
    padded[:kept] = spectrum[:kept]
    resampled = numpy.fft.irfft(padded, length) * length / samples.size
    write_wav(sys.argv[1], resampled / numpy.abs(resampled).max() * 0.707 * 32767)


if __name__ == "__main__":
    main()
