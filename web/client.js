// The reference browser client of peergate's signalling protocol.
//
// Messages are JSON texts {"event": ..., "data": {...}}. The browser sends
// "offer" ({type, sdp}) and "candidate" ({sdpMid, sdpMLineIndex, candidate});
// the gateway sends "answer" ({type, sdp}) and "candidate" (the same three
// members), and "error" ({reason: "offer refused", line, text, description})
// for an offer it cannot take, before it closes the connection with 4010.
// The gateway answers; it never offers.
//
// Every state the page shows is also in a data-state (or data-level)
// attribute, so that scripts and tests can read it without parsing text.
'use strict';

const $ = (id) => document.getElementById(id);
const ui = {
  url: $('ws-url'), connect: $('connect'), call: $('call'), hangup: $('hangup'),
  message: $('message'), log: $('log'), remoteAudio: $('remote-audio'),
  signalState: $('signal-state'), callState: $('call-state'), iceState: $('ice-state'),
  levelOut: $('level-out'), levelOutBar: $('level-out-bar'),
  levelIn: $('level-in'), levelInBar: $('level-in-bar'),
};

// The call token that the call-control side put into this page's link
// (index.html?ws=wss://host:port/&expires=...&token=...). A gateway with a
// signalling secret takes a websocket only with a valid token for its call.
const pageQuery = new URLSearchParams(location.search);
const callToken = pageQuery.has('token')
  ? {expires: pageQuery.get('expires') || '', token: pageQuery.get('token')}
  : null;

// The STUN and TURN servers the browser gathers candidates through, for a
// browser that cannot reach the gateway's own addresses (docs/operating.md,
// "Peers"): those of settings.json beside this page ({"iceServers": [...]});
// none by default. Every one of them learns this browser's addresses, so a
// link's ice=<JSON list of RTCIceServer> (the call-control side's, with
// fresh TURN credentials) takes their place only where settings.json lets
// it: every host it names must be one of its "linkIceHosts". Resolves to
// {servers, where}, or rejects with what is wrong.
async function iceServers() {
  const settings = await pageSettings();
  const linkText = pageQuery.get('ice');
  if (linkText === null) {
    return {servers: checkedIceServers(settings.iceServers || [], 'the iceServers of settings.json'),
            where: 'settings.json'};
  }
  let linkServers;
  try {
    linkServers = JSON.parse(linkText);
  } catch (e) {
    linkServers = null;
  }
  const servers = checkedIceServers(linkServers, 'the ice= of this page\'s link');
  const allowed = Array.isArray(settings.linkIceHosts)
    ? settings.linkIceHosts.filter((host) => typeof host === 'string')
        .map((host) => host.toLowerCase())
    : [];
  const refused = [...new Set(servers.flatMap((server) => [].concat(server.urls))
    .map(iceServerHost).filter((host) => !allowed.includes(host)))];
  if (refused.length > 0) {
    throw new Error('this page\'s link names ICE servers (' + refused.join(', ') + ') that ' +
                    'its settings.json does not allow ("linkIceHosts"); they would learn this ' +
                    'browser\'s addresses. Use the link the call system gave you, or ask its ' +
                    'operator');
  }
  return {servers: servers, where: 'this page\'s link'};
}

// settings.json beside this page, {} when there is none or it is no JSON
// object.
async function pageSettings() {
  const reply = await fetch('settings.json', {cache: 'no-store'}).catch(() => null);
  if (reply === null || !reply.ok) return {};
  const settings = await reply.json().catch(() => null);
  return settings !== null && typeof settings === 'object' ? settings : {};
}

// `servers` when it is a list of RTCIceServer (urls one string or a list of
// them, username and credential strings where given); otherwise throws,
// naming `where` they came from.
function checkedIceServers(servers, where) {
  const isText = (value) => typeof value === 'string' && value !== '';
  const optionalText = (value) => value === undefined || typeof value === 'string';
  const wellFormed = (server) => server !== null && typeof server === 'object' &&
    (isText(server.urls) || (Array.isArray(server.urls) && server.urls.length > 0 &&
                             server.urls.every(isText))) &&
    optionalText(server.username) && optionalText(server.credential);
  if (!Array.isArray(servers) || !servers.every(wellFormed)) {
    throw new Error(where + ' is not a list of {"urls": ..., "username": ..., ' +
                    '"credential": ...}');
  }
  return servers;
}

// The host of a STUN or TURN URL (stun:HOST[:PORT], turn:[V6]:PORT?...),
// in lower case.
function iceServerHost(url) {
  const rest = url.slice(url.indexOf(':') + 1).split('?')[0];
  const host = rest.startsWith('[') ? rest.slice(0, rest.indexOf(']') + 1) : rest.split(':')[0];
  return host.toLowerCase();
}

let socket = null;
let peer = null;
let microphone = null;
let audioContext = null;
let meters = [];
let pendingCandidates = [];  // the gateway's candidates that came before its answer
let gatewayCandidates = [];  // {protocol, address, port, type} of each, for the media message
let callIceServers = [];  // the STUN and TURN servers of the call, for the media message
let socketOpened = false;
let whenOpen = null;  // what call() waits for while the socket connects
let connectTimer = null;  // gives up on a socket that neither opens nor fails
let noAnswer = false;  // the socket was given up on
let attempt = 0;  // counts connections, so that a late explanation is not shown for a newer one
let mediaTimer = null;  // says so when the media do not come up after the answer
let gatewayUrl = '';  // the websocket URL of the last connection, as typed

function setState(element, state) {
  element.dataset.state = state;
  element.textContent = state;
}

function showMessage(kind, text) {
  ui.message.dataset.kind = text ? kind : 'none';
  ui.message.textContent = text;
  if (text) log((kind === 'error' ? 'error: ' : '') + text);
}

function log(text) {
  const line = new Date().toISOString().slice(11, 23) + ' ' + text + '\n';
  ui.log.textContent += line;
  ui.log.scrollTop = ui.log.scrollHeight;
}

function updateButtons() {
  const open = socket !== null && socket.readyState === WebSocket.OPEN;
  ui.connect.disabled = socket !== null;
  // Call connects first when no socket is open: the gateway closes one that
  // starts no call within 10 s.
  ui.call.disabled = peer !== null || (socket !== null && !open);
  ui.hangup.disabled = socket === null && peer === null;
}

function send(event, data) {
  if (socket === null || socket.readyState !== WebSocket.OPEN) return;
  socket.send(JSON.stringify({event: event, data: data}));
  log('sent ' + event);
}

// The websocket URL with this page's call token, unless it carries one.
function withCallToken(url) {
  if (callToken !== null && !url.searchParams.has('token')) {
    url.searchParams.set('expires', callToken.expires);
    url.searchParams.set('token', callToken.token);
  }
  return url.href;
}

// Opens the websocket; resolves true once it is open, false when it could
// not be opened (the page then says why).
function connect() {
  const url = ui.url.value.trim();
  let parsed;
  try {
    parsed = new URL(url);
  } catch (e) {
    showMessage('error', 'Enter the gateway address as wss://host:port.');
    return Promise.resolve(false);
  }
  if (parsed.protocol !== 'wss:') {
    showMessage('error', 'The gateway only speaks secure websockets: the address must start with wss://.');
    return Promise.resolve(false);
  }
  showMessage('none', '');
  gatewayUrl = url;
  socketOpened = false;
  noAnswer = false;
  attempt += 1;
  setState(ui.signalState, 'connecting');
  socket = new WebSocket(withCallToken(parsed));
  const opened = new Promise((resolve) => { whenOpen = resolve; });
  // A host that drops the packets leaves a socket connecting for minutes.
  const connecting = socket;
  connectTimer = setTimeout(() => {
    if (socket === connecting && connecting.readyState === WebSocket.CONNECTING) {
      noAnswer = true;
      connecting.close();
    }
  }, CONNECT_TIMEOUT_SECONDS * 1000);
  socket.onopen = () => {
    clearTimeout(connectTimer);
    socketOpened = true;
    setState(ui.signalState, 'open');
    showMessage('info', 'Connected to the gateway. Press Call within 10 seconds to start the call.');
    updateButtons();
    whenOpen(true);
  };
  socket.onmessage = (e) => onGatewayMessage(e.data);
  socket.onclose = (e) => onSocketClosed(url, e);
  updateButtons();
  return opened;
}

// Why the socket closed, in words: a refusal (the gateway's 4xxx code), a
// connection that never opened (failure_messages.js finds out why), or an
// end of the gateway's.
function onSocketClosed(url, e) {
  const wasOpen = socketOpened;
  clearTimeout(connectTimer);
  socket = null;
  if (whenOpen !== null) whenOpen(false);
  whenOpen = null;
  if (isRefusal(e.code)) {
    // The upgrade completed (so the socket opened) only to close at once.
    setState(ui.signalState, 'refused');
    if (peer !== null) endCall('ended');
    showMessage('error', refusalMessage(e.code));
  } else if (!wasOpen) {
    setState(ui.signalState, 'failed');
    if (peer !== null) endCall('ended');
    if (noAnswer) {
      showMessage('error', noAnswerMessage(url));
    } else {
      showMessage('info', 'Could not open the connection to ' + endpointOf(url).address +
        '; finding out why...');
      const failedAttempt = attempt;
      notOpenedMessage(url).then((text) => {
        if (attempt === failedAttempt) showMessage('error', text);
      });
    }
  } else {
    setState(ui.signalState, 'closed');
    if (peer !== null || ui.callState.dataset.state === 'connected') {
      endCall('ended');
      showMessage('error', 'The gateway closed the connection: the call has ended.');
    } else if (e.code === 4010) {
      // The gateway's "error" message before the close said why.
    } else if (e.code === 1008) {
      // A call that could not start (its ICE servers refused, no microphone)
      // left the connection idle: what stopped it stays shown until the
      // user acts, the idle close goes to the log only.
      const text = 'The gateway closed the connection because no call started within ' +
        '10 seconds. Press Call to connect again and call.';
      if (ui.message.dataset.kind === 'error') log(text); else showMessage('info', text);
    } else if (e.code === 1009) {
      showMessage('error', 'The gateway closed the connection: a message was too big for it.');
    } else {
      showMessage('info', 'The gateway closed the connection' +
        (e.reason ? ' (' + e.reason + ')' : '') +
        (ui.callState.dataset.state === 'ended' ? '; the call has ended.' : '.'));
    }
  }
  updateButtons();
}

function onGatewayMessage(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch (e) {
    log('ignored a message that is not JSON');
    return;
  }
  const data = message && message.data;
  if (!data || typeof data !== 'object') return;
  log('received ' + message.event);
  if (message.event === 'answer') {
    onAnswer(data);
  } else if (message.event === 'candidate') {
    onGatewayCandidate(data);
  } else if (message.event === 'error' && data.reason === 'offer refused') {
    // This browser wrote a line the gateway cannot take; the gateway closes
    // the connection next.
    endCall('ended');
    showMessage('error', 'The gateway could not take this browser\'s offer' +
      (data.line ? ' (line ' + data.line + ': ' + data.description + ': ' + data.text + ')'
                 : ' (' + data.description + ')') +
      '. Try another browser, or send the line to the gateway\'s operator.');
  }
}

async function onAnswer(data) {
  if (peer === null || data.type !== 'answer' || typeof data.sdp !== 'string') return;
  try {
    await peer.setRemoteDescription({type: 'answer', sdp: data.sdp});
    if (peer === null) return;  // hung up meanwhile
    // ICE may already have connected while the description was being set.
    if (ui.callState.dataset.state === 'calling') {
      setState(ui.callState, 'answered');
      watchMedia();
    }
    const early = pendingCandidates;
    pendingCandidates = [];
    for (const candidate of early) await addGatewayCandidate(candidate);
  } catch (e) {
    showMessage('error', "The gateway's answer could not be used: " + e.message);
    hangUp();
  }
}

function onGatewayCandidate(data) {
  const candidate = {
    candidate: data.candidate, sdpMid: data.sdpMid, sdpMLineIndex: data.sdpMLineIndex,
  };
  if (peer === null) return;
  const endpoint = parseCandidate(data.candidate);
  if (endpoint !== null) gatewayCandidates.push(endpoint);
  if (peer.remoteDescription === null) {
    pendingCandidates.push(candidate);
  } else {
    addGatewayCandidate(candidate);
  }
}

async function addGatewayCandidate(candidate) {
  try {
    await peer.addIceCandidate(candidate);
  } catch (e) {
    log('a candidate of the gateway was refused: ' + e.message);
  }
}

async function call() {
  showMessage('none', '');
  try {
    microphone = await navigator.mediaDevices.getUserMedia({audio: true, video: false});
  } catch (e) {
    showMessage('error', 'The browser gave no access to a microphone (' + e.name + '). ' +
      'Allow the microphone for this page and call again.');
    return;
  }
  // The microphone prompt may have taken a while: without an open socket
  // (none yet, or closed by the gateway for want of a call), connect now.
  if ((socket === null && !(await connect())) ||
      socket === null || socket.readyState !== WebSocket.OPEN) {
    stopMicrophone();
    if (ui.message.dataset.kind === 'none') {
      showMessage('error', 'The connection to the gateway closed before the call started.');
    }
    return;
  }
  let ice;
  try {
    ice = await iceServers();
  } catch (e) {
    stopMicrophone();
    showMessage('error', 'The call cannot start: ' + e.message + '.');
    return;
  }
  try {
    peer = new RTCPeerConnection({iceServers: ice.servers});
  } catch (e) {
    stopMicrophone();
    showMessage('error', 'The call cannot start: the browser refused the ICE servers of ' +
      ice.where + ' (' + e.message + ').');
    return;
  }
  callIceServers = ice.servers;
  if (ice.servers.length > 0) {
    showMessage('info', 'Calling through the ICE servers of ' + ice.where + ': ' +
      ice.servers.flatMap((server) => [].concat(server.urls)).join(', ') + '.');
  }
  setState(ui.callState, 'calling');
  setState(ui.iceState, peer.iceConnectionState);
  peer.onicecandidate = (e) => {
    // The end-of-candidates signal has no message in this protocol.
    if (!e.candidate || !e.candidate.candidate) return;
    send('candidate', {
      sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex,
      candidate: e.candidate.candidate,
    });
  };
  peer.oniceconnectionstatechange = () => onIceState(peer.iceConnectionState);
  peer.ontrack = (e) => {
    const stream = e.streams[0] || new MediaStream([e.track]);
    // Chromium hands WebAudio a remote stream's samples only while a media
    // element plays it; the element is also what the user hears.
    ui.remoteAudio.srcObject = stream;
    addMeter(stream, ui.levelIn, ui.levelInBar);
  };
  for (const track of microphone.getAudioTracks()) peer.addTrack(track, microphone);
  startMeters();
  addMeter(microphone, ui.levelOut, ui.levelOutBar);
  updateButtons();
  try {
    const offer = await peer.createOffer();
    await peer.setLocalDescription(offer);
    send('offer', {type: 'offer', sdp: peer.localDescription.sdp});
  } catch (e) {
    showMessage('error', 'The browser could not make its offer: ' + e.message);
    hangUp();
  }
}

// Once the answer is in, the media should come up within moments: say so
// when they do not.
function watchMedia() {
  clearTimeout(mediaTimer);
  mediaTimer = setTimeout(() => {
    if (peer !== null && ui.callState.dataset.state === 'answered') {
      showMessage('error', mediaMessage(gatewayUrl, gatewayCandidates, callIceServers, false));
    }
  }, MEDIA_TIMEOUT_SECONDS * 1000);
}

function onIceState(state) {
  setState(ui.iceState, state);
  if (state === 'connected' || state === 'completed') {
    clearTimeout(mediaTimer);
    setState(ui.callState, 'connected');
    showMessage('info', 'The call is connected.');
  } else if (state === 'failed') {
    const text = mediaMessage(gatewayUrl, gatewayCandidates, callIceServers, true);
    endCall('ended');
    showMessage('error', text);
  } else if (state === 'disconnected') {
    endCall('ended');
    showMessage('error', 'The media connection was lost (ICE disconnected): the call has ended.');
  }
}

function startMeters() {
  if (audioContext === null) audioContext = new AudioContext();
  audioContext.resume();
}

function addMeter(stream, label, bar) {
  const analyser = audioContext.createAnalyser();
  analyser.fftSize = 1024;
  const source = audioContext.createMediaStreamSource(stream);
  source.connect(analyser);
  meters.push({source: source, analyser: analyser, samples: new Float32Array(analyser.fftSize),
               label: label, bar: bar});
}

function showLevels() {
  for (const m of meters) {
    m.analyser.getFloatTimeDomainData(m.samples);
    let sum = 0;
    for (const s of m.samples) sum += s * s;
    const rms = Math.sqrt(sum / m.samples.length);
    const db = rms > 0 ? 20 * Math.log10(rms) : -Infinity;
    m.label.dataset.level = rms.toFixed(4);
    m.label.textContent = (db === -Infinity ? '-inf' : db.toFixed(0)) + ' dBFS';
    // -60 dBFS at the left end, 0 dBFS at the right.
    m.bar.style.width = Math.max(0, Math.min(100, (db + 60) / 60 * 100)) + '%';
  }
}

function resetMeters() {
  for (const m of meters) {
    m.source.disconnect();
    m.label.dataset.level = '0';
    m.label.textContent = '-inf dBFS';
    m.bar.style.width = '0';
  }
  meters = [];
}

function stopMicrophone() {
  if (microphone !== null) microphone.getTracks().forEach((t) => t.stop());
  microphone = null;
}

function endCall(callState) {
  if (peer !== null) {
    peer.onicecandidate = peer.oniceconnectionstatechange = peer.ontrack = null;
    peer.close();
    peer = null;
    setState(ui.iceState, 'closed');
  }
  stopMicrophone();
  resetMeters();
  ui.remoteAudio.srcObject = null;
  clearTimeout(mediaTimer);
  pendingCandidates = [];
  gatewayCandidates = [];
  setState(ui.callState, callState);
  updateButtons();
}

// Closing the peer connection tells the gateway at once (it sees ICE
// disconnect and ends the call); then the signalling connection goes too.
function hangUp() {
  endCall('ended');
  if (socket !== null) {
    socket.onclose = null;
    socket.close(1000);
    socket = null;
    setState(ui.signalState, 'closed');
  }
  showMessage('info', 'Hung up.');
  updateButtons();
}

ui.url.value = pageQuery.get('ws') || '';
ui.connect.addEventListener('click', connect);
ui.call.addEventListener('click', call);
ui.hangup.addEventListener('click', hangUp);
setInterval(showLevels, 100);
updateButtons();
