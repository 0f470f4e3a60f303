"""Pitch and level of received audio, and decoding of device frames."""

import os
import subprocess

import numpy

from device_link import SAMPLE_RATE_HZ


def dominant_frequency(pcm, rate=SAMPLE_RATE_HZ):
    """(frequency in Hz of the strongest spectral peak above 100 Hz, RMS of
    the signal relative to full scale)."""
    samples = numpy.asarray(pcm, dtype=numpy.float64) / 32768.0
    if samples.size < rate // 10:
        raise ValueError("need at least 100 ms of audio, got %d samples" % samples.size)
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(samples.size)))
    frequencies = numpy.fft.rfftfreq(samples.size, 1.0 / rate)
    spectrum[frequencies < 100] = 0
    return float(frequencies[int(numpy.argmax(spectrum))]), float(numpy.sqrt(numpy.mean(samples ** 2)))


def decode_frames(celtframe, frames, workdir):
    """Decodes frames of the link with our codec (tools/celtframe); returns
    the int16 samples."""
    encoded = os.path.join(workdir, "device-received.celt")
    decoded = os.path.join(workdir, "device-received.s16")
    with open(encoded, "wb") as out:
        out.write(b"".join(frames))
    done = subprocess.run([celtframe, "decode", encoded, decoded], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("celtframe decode failed: %s" % done.stderr.strip())
    return numpy.fromfile(decoded, dtype="<i2")
