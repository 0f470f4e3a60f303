// What the page says when the gateway cannot be reached, refuses the
// connection, or the call's media do not get through: each cause in its own
// words, with what to do about it. client.js shows them.
'use strict';

// A refused handshake: the gateway completes the websocket upgrade and closes
// at once with one of these codes (and its reason in the close frame).
const REFUSAL_MESSAGES = {
  4001: () => 'The gateway takes a connection for this call only with a call token, and ' +
    "this page's link has none. Open the call again from the call system: its link " +
    'carries the token.',
  4002: () => "The gateway did not accept the call token in this page's link: it is not a " +
    "token for this call (made for another call or another time, or signed with another " +
    'secret). Open the call again from the call system for a fresh link.',
  4003: () => "The call token in this page's link has expired: a token opens the connection " +
    'for a few minutes only. Open the call again from the call system for a fresh link. If ' +
    "a fresh link is refused too, the clocks of the gateway and of the call system's web " +
    'server disagree.',
  4004: () => 'This call has already been taken by another connection (another tab, browser ' +
    "or device with this call's link): the gateway serves one caller per call. Close the " +
    'other one, or start the call again from the call system.',
  4005: () => 'The gateway does not take connections from pages of ' + location.origin +
    ': that origin is not in its PEERGATE_ALLOWED_ORIGINS setting. Ask the operator of the ' +
    'gateway to add it.',
  4006: () => 'The gateway has no room for another connection right now: as many as it ' +
    'takes (PEERGATE_MAX_CONNECTIONS) are open. Close other tabs or windows that have this ' +
    'call open, then connect again.',
};

function isRefusal(code) {
  return REFUSAL_MESSAGES[code] !== undefined;
}

function refusalMessage(code) {
  return REFUSAL_MESSAGES[code]();
}

// host:port of a wss URL, as the user typed it.
function endpointOf(wsUrl) {
  const u = new URL(wsUrl);
  return {host: u.hostname, port: u.port ? Number(u.port) : 443, address: u.host};
}

// Whether anything accepts TCP connections at host:port: true, false, or null
// when this browser cannot tell. A browser tells a page nothing about why a
// websocket failed before it opened, and the two usual causes, nothing
// listening and a certificate the browser refused, look the same. Its TURN
// client tells them apart: asked for a relay over TCP at host:port, it gives
// up at once when the connection is refused, while a TLS server (the
// gateway) holds the connection, waiting for a TLS handshake that does not
// come, until its own deadline (5 s for the gateway). Browsers refuse TURN
// servers on the system ports but 53, 80 and 443.
const TCP_PROBE_SECONDS = 2;

function acceptsTcp(host, port) {
  if (port < 1024 && ![53, 80, 443].includes(port)) return Promise.resolve(null);
  return iceProbe({
    iceTransportPolicy: 'relay',
    iceServers: [{urls: 'turn:' + host + ':' + port + '?transport=tcp',
                  username: 'peergate-probe', credential: 'peergate-probe'}],
  }, (probe, done) => {
    // Every relay attempt failed at once: the connection was refused.
    probe.onicegatheringstatechange = () => {
      if (probe.iceGatheringState === 'complete') done(false);
    };
  }, true);
}

// Whether the host name of the link resolves to an address: true for an
// address itself, false when this browser's STUN client reports that its
// lookup of the name failed, null when the browser does not tell (within
// the TCP probe's time). The port does not matter to a lookup: the STUN
// default is used, so that no browser refuses it.
function nameResolves(host) {
  if (/^[0-9.]+$/.test(host) || host.startsWith('[')) return Promise.resolve(true);
  return iceProbe({iceServers: [{urls: 'stun:' + host + ':3478'}]}, (probe, done) => {
    probe.onicecandidateerror = (event) => {
      if (String(event.url).startsWith('stun:') && /lookup/i.test(event.errorText)) done(false);
    };
  }, null);
}

// A peer connection that gathers candidates with `configuration` for at
// most TCP_PROBE_SECONDS, then closes: the answer that the handlers
// `listen(probe, done)` sets give to `done`, else `timedOut`; null when this
// browser cannot make the probe.
function iceProbe(configuration, listen, timedOut) {
  let probe;
  try {
    probe = new RTCPeerConnection(configuration);
  } catch (e) {
    return Promise.resolve(null);
  }
  return new Promise((resolve) => {
    let timer = null;
    const done = (answer) => {
      clearTimeout(timer);
      probe.onicegatheringstatechange = null;
      probe.onicecandidateerror = null;
      probe.close();
      resolve(answer);
    };
    listen(probe, done);
    timer = setTimeout(() => done(timedOut), TCP_PROBE_SECONDS * 1000);
    probe.createDataChannel('probe');
    probe.createOffer().then((offer) => probe.setLocalDescription(offer))
      .catch(() => done(null));
  });
}

// The websocket closed before it opened, without a refusal: why.
async function notOpenedMessage(wsUrl) {
  const at = endpointOf(wsUrl);
  const page = 'https://' + at.address + '/';
  const [listening, resolves] = await Promise.all([acceptsTcp(at.host, at.port),
                                                   nameResolves(at.host)]);
  if (resolves === false) {
    return 'The name ' + at.host + ' does not resolve to an address for this browser (no DNS ' +
      'entry for it, a typing error in the link, or a name only another network knows). Check ' +
      'the gateway\'s host name in the call\'s link, then connect again.';
  }
  // A browser that could not say whether the name resolves: both causes.
  const orNoAddress = resolves === null ?
    ', or the name ' + at.host + ' does not resolve to an address for this browser' : '';
  const nothingListening = 'Nothing is listening at ' + at.address + ' (the connection was ' +
    'refused' + orNoAddress + '): peergate is not running for this call, or this is not its ' +
    'websocket port (IpCall.wsPort), or the name points to another host. Check that the call ' +
    'has started, then connect again.';
  const certificate = 'This browser did not accept the certificate of the gateway at ' +
    at.address + ' (a self-signed one, or one for another name): the gateway answers there, ' +
    'but the browser closed the connection. Open ' + page + ' once in this browser, accept ' +
    'the certificate, then connect again.';
  if (listening === false) return nothingListening;
  if (listening === true) return certificate;
  return 'Could not open the connection to ' + at.address + '. Either ' +
    certificate.charAt(0).toLowerCase() + certificate.slice(1) + ' Or: ' + nothingListening;
}

const CONNECT_TIMEOUT_SECONDS = 10;

function noAnswerMessage(wsUrl) {
  const at = endpointOf(wsUrl);
  return 'No answer from ' + at.address + ' within ' + CONNECT_TIMEOUT_SECONDS + ' seconds: ' +
    'a firewall between this browser and the gateway drops the connection, or the address ' +
    'is not the gateway\'s. The gateway\'s websocket port (TCP ' + at.port + ') must be open ' +
    'to this browser.';
}

const MEDIA_TIMEOUT_SECONDS = 10;

// The gateway's ICE candidates as the page received them: {protocol, address, port, type}.
function parseCandidate(line) {
  const fields = String(line).split(' ');
  if (fields.length < 8 || fields[6] !== 'typ') return null;
  const tcptype = fields.indexOf('tcptype');
  // An active TCP candidate only connects out: nothing to reach.
  if (tcptype >= 0 && fields[tcptype + 1] === 'active') return null;
  return {protocol: fields[2].toLowerCase(), address: fields[4], port: Number(fields[5]),
          type: fields[7]};
}

// The TURN URLs among a list of RTCIceServer.
function turnUrls(iceServers) {
  return iceServers.flatMap((server) => [].concat(server.urls))
    .filter((url) => /^turns?:/.test(url));
}

// ICE did not connect within MEDIA_TIMEOUT_SECONDS of the answer, or it
// failed. The media go over UDP to the gateway's host, over TCP to its
// passive TCP candidates (ICE-TCP) where UDP is blocked, and otherwise
// through a TURN relay (the page's ICE servers, or the gateway's own, whose
// relayed candidates it sends): say what was tried and what to do.
function mediaMessage(wsUrl, gatewayCandidates, iceServers, failed) {
  const own = gatewayCandidates.filter((c) => c.type === 'host');
  const hosts = [...new Set(own.map((c) => c.address))];
  const host = hosts.length > 0 ? hosts.join(', ') : endpointOf(wsUrl).host;
  const ports = (protocol) => {
    const found = [...new Set(own.filter((c) => c.protocol === protocol).map((c) => c.port))];
    return found.length === 0 ? ''
      : ' (port' + (found.length > 1 ? 's ' : ' ') + found.join(', ') + ')';
  };
  const tcp = ports('tcp');
  const relays = turnUrls(iceServers).concat([...new Set(gatewayCandidates
    .filter((c) => c.type === 'relay').map((c) => 'the gateway\'s relay at ' + c.address))]);
  let text = failed
    ? 'The media connection could not be made (ICE failed): the call has ended. '
    : 'No audio gets through to the gateway: the media connection has not come up within ' +
      MEDIA_TIMEOUT_SECONDS + ' seconds of its answer. ';
  text += 'The audio goes over UDP between this browser and the gateway\'s host ' + host +
    ports('udp');
  if (tcp) {
    text += ', or, where UDP is blocked, over TCP' + tcp + ' (ICE-TCP, the gateway\'s own ' +
      'fallback); neither gets through. A firewall between them drops both: allow UDP from ' +
      'this browser to ' + host + ', or at least TCP to those ports.';
  } else {
    text += '. It does not get through: a firewall between them drops it. Allow UDP from ' +
      'this browser to ' + host + '.';
  }
  if (relays.length > 0) {
    return text + ' Nor does it through the TURN relay (' + relays.join(', ') + '): check ' +
      'that this browser reaches it (over TCP where UDP is blocked) and that its credentials ' +
      'are valid.';
  }
  return text + (tcp
    ? ' Where neither can be allowed, the fallback is a TURN relay that this browser reaches '
    : ' The gateway offered no TCP candidates: where UDP cannot be allowed, the fallback is ' +
      'a TURN relay that this browser reaches ') +
    'over TCP, given to this page as its ICE servers (the iceServers of its settings.json).';
}
