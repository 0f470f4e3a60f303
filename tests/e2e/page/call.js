// Drives one call to the gateway the way a browser client does and reports
// every step to the test server that served this page (POST /result). The
// test steers it through GET /command. Query: ws=<wss url>[&video=1]
// [&ice=<JSON list of RTCIceServer>] (STUN and TURN servers; none by default)
// [&strip=fingerprint] (an offer that parses but cannot be answered)
// [&levels=1[&toneHz=N]] (the received stream's level in every 10 ms, and
// its share at N Hz, see level_meter.js).
'use strict';

const params = new URLSearchParams(location.search);
const stateLine = document.getElementById('state');
const now = () => performance.timeOrigin + performance.now();

function report(kind, fields) {
  return fetch('/result', {
    method: 'POST',
    body: JSON.stringify(Object.assign({kind: kind, at: now()}, fields || {})),
  }).catch(() => {});
}

window.addEventListener('error', (e) => report('error', {text: String(e.message)}));
window.addEventListener('unhandledrejection', (e) => report('error', {text: String(e.reason)}));

// Level and pitch of one audio stream, read from a WebAudio analyser. The
// onset of a tone after a silence is reported with its time so that a test
// can time a marker through the call.
class StreamWatcher {
  constructor(context, stream, side) {
    this.side = side;
    this.source = context.createMediaStreamSource(stream);
    this.spectrum = context.createAnalyser();
    this.spectrum.fftSize = 16384;
    this.spectrum.smoothingTimeConstant = 0;
    this.level = context.createAnalyser();
    this.level.fftSize = 512;
    this.source.connect(this.spectrum);
    this.source.connect(this.level);
    this.samples = new Float32Array(this.level.fftSize);
    this.bins = new Float32Array(this.spectrum.frequencyBinCount);
    this.quietSince = now();
    this.loud = false;
    this.rate = context.sampleRate;
  }

  rms() {
    this.level.getFloatTimeDomainData(this.samples);
    let sum = 0;
    for (const s of this.samples) sum += s * s;
    return Math.sqrt(sum / this.samples.length);
  }

  pollOnset() {
    const level = this.rms();
    const t = now();
    if (level > 0.02 && !this.loud) {
      this.loud = true;
      if (t - this.quietSince > 150) report('onset', {side: this.side, onset: t, level: level});
    } else if (level < 0.005) {
      if (this.loud) this.quietSince = t;
      this.loud = false;
    }
  }

  peak() {
    this.spectrum.getFloatFrequencyData(this.bins);
    let best = 0;
    const lowest = Math.ceil(100 * this.spectrum.fftSize / this.rate);
    for (let i = lowest; i < this.bins.length; i++) if (this.bins[i] > this.bins[best] || best < lowest) best = i;
    return {freq: best * this.rate / this.spectrum.fftSize, db: this.bins[best], rms: this.rms()};
  }
}

// Every 10 ms of the received stream, sent in batches of a second (an
// analyser polled from a timer would miss some); `end` is when the batch's
// last window ended, on the page's clock.
async function meterLevels(context, stream) {
  await context.audioWorklet.addModule('level_meter.js');
  const meter = new AudioWorkletNode(context, 'level-meter',
      {processorOptions: {toneHz: Number(params.get('toneHz') || 0)}});
  meter.port.onmessage = (e) => report('levels', Object.assign({end: now()}, e.data));
  context.createMediaStreamSource(stream).connect(meter);
}

async function main() {
  const ws = new WebSocket(params.get('ws'));
  const pc = new RTCPeerConnection({iceServers: JSON.parse(params.get('ice') || '[]')});
  const context = new AudioContext({sampleRate: 48000});
  const watchers = [];
  let pendingCandidates = [];
  let messageCount = 0;
  let answered = false;

  pc.oniceconnectionstatechange = () => {
    stateLine.textContent = 'ice ' + pc.iceConnectionState;
    report('ice', {state: pc.iceConnectionState});
  };
  pc.onicecandidate = (e) => {
    if (!e.candidate || !e.candidate.candidate) return;
    ws.send(JSON.stringify({event: 'candidate', data: {
      sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex,
      candidate: e.candidate.candidate}}));
  };
  pc.ontrack = (e) => {
    const stream = e.streams[0] || new MediaStream([e.track]);
    // Remote WebRTC audio only flows into WebAudio while a media element
    // plays the stream as well.
    const sink = new Audio();
    sink.muted = true;
    sink.srcObject = stream;
    sink.play().catch(() => {});
    watchers.push(new StreamWatcher(context, stream, 'remote'));
    if (params.get('levels') === '1') meterLevels(context, stream).catch(
        (error) => report('error', {text: String(error)}));
    report('track', {streamId: stream.id, trackId: e.track.id, trackKind: e.track.kind});
  };

  ws.onmessage = async (e) => {
    const text = typeof e.data === 'string' ? e.data : await e.data.text();
    // Reports may reach the server out of order; seq keeps the arrival order.
    report('message', {text: text, seq: messageCount++});
    const message = JSON.parse(text);
    if (message.event === 'answer') {
      await pc.setRemoteDescription(message.data);
      answered = true;
      for (const c of pendingCandidates) await pc.addIceCandidate(c);
      pendingCandidates = [];
    } else if (message.event === 'candidate') {
      if (answered) await pc.addIceCandidate(message.data);
      else pendingCandidates.push(message.data);
    }
  };
  ws.onclose = (e) => report('ws_closed', {code: e.code});
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error('websocket failed')); });
  report('ws_open');

  const microphone = await navigator.mediaDevices.getUserMedia({audio: {
    echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
  for (const track of microphone.getTracks()) pc.addTrack(track, microphone);
  watchers.push(new StreamWatcher(context, microphone, 'local'));
  if (params.get('video') === '1') pc.addTransceiver('video', {direction: 'recvonly'});
  await context.resume();

  const offer = await pc.createOffer();
  await pc.setLocalDescription(offer);
  let sdp = offer.sdp;
  if (params.get('strip') === 'fingerprint') sdp = sdp.replace(/a=fingerprint:[^\r]*\r\n/g, '');
  ws.send(JSON.stringify({event: 'offer', data: {type: 'offer', sdp: sdp}}));
  report('offer_sent', {sdp: sdp});

  setInterval(() => { for (const w of watchers) w.pollOnset(); }, 2);
  setInterval(async () => {
    const levels = {};
    for (const w of watchers) levels[w.side] = w.peak();
    // The browser's own share of the receive delay: its jitter buffer.
    const stats = await pc.getStats().catch(() => new Map());
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio' && s.jitterBufferEmittedCount) {
        levels.jitterBufferMs = 1000 * s.jitterBufferDelay / s.jitterBufferEmittedCount;
        levels.packetsReceived = s.packetsReceived;
      }
      // The path the media takes: the candidate types at both ends (the
      // peer's relayed one shows as peer-reflexive when its check came
      // before its candidate message), and the transport of this end's.
      if (s.type === 'transport' && stats.has(s.selectedCandidatePairId)) {
        const pair = stats.get(s.selectedCandidatePairId);
        const local = stats.get(pair.localCandidateId) || {};
        levels.path = {local: local.candidateType, protocol: local.protocol,
                       remote: (stats.get(pair.remoteCandidateId) || {}).candidateType};
      }
    });
    report('audio', levels);
  }, 500);
  setInterval(async () => {
    const reply = await fetch('/command').then((r) => r.json()).catch(() => ({}));
    if (reply.op === 'close') {
      pc.close();
      ws.close();
      report('closed');
    }
  }, 100);
}

main().catch((e) => report('error', {text: String(e && e.stack || e)}));
