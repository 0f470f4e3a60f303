// An audio worklet that measures its input in windows of 10 ms (480 frames
// at 48 kHz) and posts, a second's worth at a time with the index of the
// first window, the RMS of each (relative to full scale) and the share of
// its power at the frequency given as processorOptions.toneHz (1 for a pure
// tone there, near 0 for noise; 0 when no frequency is given), so that a
// test sees every window in order.
'use strict';

class LevelMeter extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.window = Math.round(sampleRate / 100);
    const toneHz = (options.processorOptions || {}).toneHz || 0;
    this.coefficient = 2 * Math.cos(2 * Math.PI * toneHz / sampleRate);
    this.toneHz = toneHz;
    this.index = 0;
    this.rms = [];
    this.share = [];
    this.startWindow();
  }

  startWindow() {
    this.sum = 0;
    this.count = 0;
    this.s1 = 0;
    this.s2 = 0;
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    for (const sample of channel) {
      this.sum += sample * sample;
      // Goertzel's recurrence for the one frequency.
      const s = sample + this.coefficient * this.s1 - this.s2;
      this.s2 = this.s1;
      this.s1 = s;
      if (++this.count < this.window) continue;
      const power = this.s1 * this.s1 + this.s2 * this.s2 - this.coefficient * this.s1 * this.s2;
      this.rms.push(Math.sqrt(this.sum / this.window));
      this.share.push(this.toneHz && this.sum > 0 ? 2 * power / (this.window * this.sum) : 0);
      this.startWindow();
      if (this.rms.length === 100) {
        this.port.postMessage({first: this.index, rms: this.rms, share: this.share});
        this.index += this.rms.length;
        this.rms = [];
        this.share = [];
      }
    }
    return true;
  }
}

registerProcessor('level-meter', LevelMeter);
