// The reader's audio stream on the audio thread. The main flow sends blocks of samples at
// 11,025 Hz (as floats); this plays them at the context's rate, holding each value for its
// share of output samples, as the DAC of the original did. An empty queue plays silence; a
// queue grown far beyond the main flow's lead (the two clocks drift apart, or the context was
// suspended while the page went on producing) drops its oldest, whole samples only. A flush
// (the stream closed) fades out what is playing over a few milliseconds, then drops the rest;
// what is sent after it follows the fade.
// `starved` counts the render quanta of a playing stream (samples came, no flush since) that
// ran dry: each is a gap the listener hears.
'use strict';

const SOURCE_RATE = 11025;
const RING = 1 << 15;              // samples, about 3 s at 11,025 Hz
// More than this is stale (the main flow keeps 0.5 s). A whole number: the queue's indices
// must stay whole, or every sample read after a trim is undefined (NaN at the speakers).
const MOST_QUEUED = Math.floor(SOURCE_RATE * 3 / 4);
const FADE_SECONDS = 0.005;

class KalmirAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING);
    this.read = 0;
    this.write = 0;
    this.phase = 0;
    this.step = SOURCE_RATE / sampleRate;
    this.played = 0;
    this.starved = 0;
    this.playing = false;
    this.fadeLength = Math.max(1, Math.round(sampleRate * FADE_SECONDS));
    this.fadeLeft = 0;
    this.fadeEnd = 0;                // where the faded stream ends in the ring
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  queued() {
    return (this.write - this.read + RING) % RING;
  }

  receive(message) {
    if (message === 'flush') {
      if (this.fadeLeft === 0) {
        this.fadeEnd = this.write;
        this.fadeLeft = this.fadeLength;
      }
      this.playing = false;
      return;
    }
    this.playing = true;
    const samples = message;
    for (let i = 0; i < samples.length; ++i) {
      this.ring[this.write] = samples[i];
      this.write = (this.write + 1) % RING;
      if (this.write === this.read) this.read = (this.read + 1) % RING;
    }
    const excess = this.queued() - MOST_QUEUED;
    if (excess > 0 && this.fadeLeft === 0) this.read = (this.read + excess) % RING;
  }

  // The end of what may be read now: during a fade, the faded stream's end.
  readEnd() {
    return this.fadeLeft > 0 ? this.fadeEnd : this.write;
  }

  process(inputs, outputs) {
    const channel = outputs[0][0];
    let dry = false;
    for (let i = 0; i < channel.length; ++i) {
      let value = 0;
      if (this.read === this.readEnd()) {
        dry = this.fadeLeft === 0;
      } else {
        value = this.ring[this.read];
        this.phase += this.step;
        while (this.phase >= 1 && this.read !== this.readEnd()) {
          this.phase -= 1;
          this.read = (this.read + 1) % RING;
          ++this.played;
        }
      }
      if (this.fadeLeft > 0) {
        value *= this.fadeLeft / (this.fadeLength + 1);
        if (--this.fadeLeft === 0) {
          this.read = this.fadeEnd;
          this.phase = 0;
        }
      }
      channel[i] = value;
    }
    if (dry && this.playing) ++this.starved;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(channel);
    this.sinceReport += channel.length;
    // Twice a second: each report wakes the page.
    if (this.sinceReport >= sampleRate / 2) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, starved: this.starved, queued: this.queued() });
    }
    return true;
  }
}

registerProcessor('kalmir-audio', KalmirAudio);
