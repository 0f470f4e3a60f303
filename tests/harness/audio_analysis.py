"""Pitch and level of received audio, and decoding of device frames."""

import math
import os
import subprocess

import numpy

from device_link import SAMPLE_RATE_HZ

# Both codecs of a call (CELT 0.8.1 at 32 bytes a frame, Opus) keep a steady
# tone's level within a fraction of a dB; a level change anywhere on the way
# (a gain, a channel lost in a downmix) is more than this.
TONE_LEVEL_TOLERANCE_DB = 1.5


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


def dbfs(rms):
    """An RMS relative to full scale, in dB (dBFS)."""
    return 20 * math.log10(max(rms, 1e-9))


def sine_rms_dbfs(peak_dbfs):
    """The RMS level of a sine whose peak is at `peak_dbfs`: 3.01 dB lower."""
    return peak_dbfs - 10 * math.log10(2)


def tone_at_end(pcm, seconds=4.0, rate=SAMPLE_RATE_HZ):
    """(frequency, level in dBFS) of the last `seconds` of int16 `pcm`; an
    AssertionError when there is not that much."""
    if pcm.size < seconds * rate:
        raise AssertionError("%.1f s of audio, %.1f s needed" % (pcm.size / rate, seconds))
    frequency, rms = dominant_frequency(pcm[-int(seconds * rate):], rate)
    return frequency, dbfs(rms)
