// One WebRTC call to a Janus plugin for bench/janus_compare.py. The script
// does Janus's signalling over its HTTP API itself; this page only offers
// (after gathering every candidate, so no trickle is needed), takes the
// answer that it is handed through GET /command, and reports the ICE state
// and its RTP counts to the server that served it (POST /result).
'use strict';

const stateLine = document.getElementById('state');

function report(kind, fields) {
  return fetch('/result', {
    method: 'POST',
    body: JSON.stringify(Object.assign({kind: kind, at: Date.now()}, fields || {})),
  }).catch(() => {});
}

window.addEventListener('error', (e) => report('error', {text: String(e.message)}));
window.addEventListener('unhandledrejection', (e) => report('error', {text: String(e.reason)}));

async function nextCommand() {
  for (;;) {
    const command = await (await fetch('/command')).json();
    if (command.op) return command;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function reportRtpCounts(pc) {
  let sent = 0;
  let received = 0;
  (await pc.getStats()).forEach((entry) => {
    if (entry.kind !== 'audio') return;
    if (entry.type === 'outbound-rtp') sent += entry.packetsSent;
    if (entry.type === 'inbound-rtp') received += entry.packetsReceived;
  });
  report('rtp', {packetsSent: sent, packetsReceived: received});
}

async function main() {
  const pc = new RTCPeerConnection({iceServers: []});
  pc.oniceconnectionstatechange = () => {
    stateLine.textContent = 'ice ' + pc.iceConnectionState;
    report('ice', {state: pc.iceConnectionState});
  };
  pc.ontrack = (e) => {
    // Remote audio is decoded and played out only while something plays it.
    const sink = new Audio();
    sink.muted = true;
    sink.srcObject = e.streams[0] || new MediaStream([e.track]);
    sink.play().catch(() => {});
  };
  // The same microphone settings as the gateway's test page.
  const microphone = await navigator.mediaDevices.getUserMedia({audio: {
    echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
  for (const track of microphone.getTracks()) pc.addTrack(track, microphone);
  await pc.setLocalDescription(await pc.createOffer());
  if (pc.iceGatheringState !== 'complete') {
    await new Promise((resolve) => {
      pc.onicegatheringstatechange = () => { if (pc.iceGatheringState === 'complete') resolve(); };
    });
  }
  report('offer', {sdp: pc.localDescription.sdp});
  const answer = await nextCommand();
  await pc.setRemoteDescription({type: 'answer', sdp: answer.sdp});
  setInterval(() => reportRtpCounts(pc), 2000);
}

main().catch((e) => report('error', {text: String(e && e.stack || e)}));
