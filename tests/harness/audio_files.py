"""Test audio: tones, and mono 16-bit WAV files, at the link's sample rate
unless a test asks for another."""

import wave

import numpy

from device_link import SAMPLE_RATE_HZ


def tone(frequency, seconds, amplitude=8000, rate=SAMPLE_RATE_HZ):
    """A sine of `amplitude` (full scale 32767) as int16 samples."""
    t = numpy.arange(int(rate * seconds)) / rate
    return (amplitude * numpy.sin(2 * numpy.pi * frequency * t)).astype(numpy.int16)


def write_wav(path, samples, rate=SAMPLE_RATE_HZ, channels=1):
    """Writes int16 `samples` (interleaved when channels > 1); returns path."""
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(numpy.asarray(samples, dtype="<i2").tobytes())
    return path


def read_wav(path):
    """The int16 samples of a WAV that must be mono 16-bit at the link's rate."""
    with wave.open(path, "rb") as source:
        layout = (source.getnchannels(), source.getframerate(), source.getsampwidth())
        if layout != (1, SAMPLE_RATE_HZ, 2):
            raise AssertionError("%s: %d channel(s) at %d Hz, %d-byte samples; expected mono "
                                 "16-bit at %d Hz" % ((path,) + layout + (SAMPLE_RATE_HZ,)))
        return numpy.frombuffer(source.readframes(source.getnframes()), dtype="<i2")
