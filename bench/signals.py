"""The speech that the call benchmarks play: the codec vectors' speech
(4 s, 48 kHz mono, looped), as a browser's microphone and, coded at the
link's settings, as the device's frames."""

import os

import numpy

from audio_files import write_wav


def _celt_data(*parts):
    return os.path.join(os.environ["PEERGATE_TESTDATA_DIR"], "celt081", *parts)


def speech_samples_path():
    """Raw 16-bit samples (the bare call's peer codes them with Opus)."""
    return _celt_data("input", "speech.s16")


def device_speech_frames_path():
    """The same speech in the link's 32-byte frames."""
    return _celt_data("streams", "speech.a.bit")


def speech_wav(workdir):
    """The speech as a WAV file in `workdir`, for Chromium's fake microphone."""
    return write_wav(os.path.join(workdir, "speech.wav"),
                     numpy.fromfile(speech_samples_path(), dtype="<i2"))
