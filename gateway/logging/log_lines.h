#ifndef GATEWAY_LOGGING_LOG_LINES_H_
#define GATEWAY_LOGGING_LOG_LINES_H_

// The texts of the gateway's log lines, for the code that writes them and
// the tests that look for them. The test harness reads this file with a
// regular expression, so keep one `inline constexpr char kName[] = "text";`
// to a line. Where a line carries a value, the table holds the fixed parts
// around it.
namespace peergate {

// clang-format off

// Lines that operators and the call-control side may grep for. They stay as
// they are, down to their blanks, newlines and odd wording.

// The process (all at error severity, the progress notes too).
inline constexpr char kCallId[] = "Call.call_id";
inline constexpr char kOpenDbFailed[] = "open db failed";
inline constexpr char kOpenDbConnection[] = "open_db_connection";
inline constexpr char kGetCallInfoError[] = "get call info error";
inline constexpr char kGetCallInfo[] = "GetCallInfo";
inline constexpr char kWebsocketInitFailed[] = "libwebsocket init failed\n";
inline constexpr char kUpdateCallInfoFailed[] = "UpdateCallInfo failed";

// The websocket side, written to the websocket library's own log (notice),
// which the process switches off.
inline constexpr char kNewerWebsocketCurrent[] = "Websocket has been connected.";
inline constexpr char kClosedWebsocketNotCurrent[] = "Websocket error.";

// The call record store (error).
inline constexpr char kInitMysqlFailed[] = "Init mysql connection failed\n";
inline constexpr char kConnectFailed[] = "connect to DB failed failed  ";
inline constexpr char kQueryFailed[] = "Query failed ";
inline constexpr char kQueryFailedStatement[] = " sql:";
inline constexpr char kBadDeviceAddress[] = "Failed to create peer IP";

// The peer session.
inline constexpr char kCreatePeerConnectionFailed[] = "CreatePeerConnection failed";
inline constexpr char kAddStreamFailed[] = "Adding stream to PeerConnection failed";
inline constexpr char kUnknownMessage[] = "Received unknown message. ";
inline constexpr char kOfferWithoutSdp[] = "Can't parse received session description message.";
inline constexpr char kOfferSdpUnparsable[] = "Can't parse received session description message. ";
inline constexpr char kSdpParseError[] = "SdpParseError was: ";
inline constexpr char kCreateAnswerOngoing[] = "peer_connection_->CreateAnswer ongoing! ";
inline constexpr char kCandidateIncomplete[] = "Can't parse received message.";
inline constexpr char kCandidateUnparsable[] = "Can't parse received candidate message. ";
inline constexpr char kCandidateApplied[] = " Received candidate :";
inline constexpr char kCandidateRejected[] = "Failed to apply the received candidate";
inline constexpr char kOnSuccess[] = "OnSuccess";
inline constexpr char kAnswerSet[] = "Conductor::OnSuccess(webrtc::SessionDescriptionInterface* desc)";
inline constexpr char kCandidateNotSerialized[] = "Failed to serialize candidate";
inline constexpr char kOnAddStream[] = "OnAddStream";
inline constexpr char kRemoteStream[] = "  Remote stream ";
inline constexpr char kDestructor[] = "~Webrtc_peer_connection";
inline constexpr char kDestructorEnd[] = "end";

// The gateway's own lines beyond those: what it refuses and why, and the
// settings it runs with. Worded for people; they may change.
inline constexpr char kNoDbPassword[] = "PEERGATE_DB_PASSWORD is not set: the database password has to be configured";
inline constexpr char kShortDbPassword[] = "PEERGATE_DB_PASSWORD is too short to be kept out of the log reliably: configure one of at least ";
inline constexpr char kShortDbPasswordEnd[] = " characters";
inline constexpr char kPublicTestKey[] = "PEERGATE_TLS_KEY is not set: the websocket server uses the public test key ";
inline constexpr char kPublicTestKeyAdvice[] = "; configure a key of your own";
inline constexpr char kDtlsFailed[] = "Call failed: the DTLS handshake with the browser failed (its certificate does not match the a=fingerprint of its offer, or no DTLS version or cipher in common); the call can carry no media";
inline constexpr char kNoSrtpProfile[] = "Call failed: the DTLS handshake agreed on no SRTP profile (the gateway offers ";
inline constexpr char kNoSrtpProfileEnd[] = "); the call can carry no media";
inline constexpr char kCallSummary[] = "Call summary: ";
inline constexpr char kStatisticsNotWritten[] = "Statistics file not written: ";
inline constexpr char kStatisticsTemporaryRemoved[] = "Statistics directory: ";
inline constexpr char kCreateFactoryFailed[] = "CreatePeerConnectionFactory failed";
inline constexpr char kIceServers[] = "ICE servers:";
inline constexpr char kNoIceServers[] = " none, host candidates only";
inline constexpr char kAudioProcessing[] = "Audio processing on the device's line: ";
inline constexpr char kSrtpInitFailed[] = "libsrtp failed to initialise: no call can carry media";
inline constexpr char kSrtpOwnCiphers[] = "libsrtp refused OpenSSL's ciphers: SRTP runs on its own";
inline constexpr char kBandwidthEstimationKept[] =
    "The media library kept the bandwidth estimation header extensions";
inline constexpr char kUnauthenticated[] = "Neither PEERGATE_SIGNALLING_SECRET_FILE nor PEERGATE_SIGNALLING_SECRET is set: signalling is unauthenticated, anyone who reaches the websocket port can take over the call";
inline constexpr char kRefusedFrom[] = "Websocket refused from ";
inline constexpr char kRefusedBecause[] = ": ";
inline constexpr char kNoOriginHeader[] = "no usable Origin header";
inline constexpr char kOriginRefused[] = "origin ";
inline constexpr char kOriginRefusedReason[] = " is not in PEERGATE_ALLOWED_ORIGINS";
inline constexpr char kTokenMissing[] = "no call token in the URL (?expires=...&token=...)";
inline constexpr char kTokenMalformed[] = "malformed call token";
inline constexpr char kTokenWrong[] = "wrong call token";
inline constexpr char kTokenExpired[] = "expired call token";
inline constexpr char kTokenTooFarAhead[] = "call token expires further ahead than PEERGATE_TOKEN_MAX_SECONDS allows";
inline constexpr char kCallTaken[] = "the call has taken an offer from another connection already";
inline constexpr char kTokenUsedBefore[] = "call token already taken by an earlier process for this call";
inline constexpr char kUsedTokensUnrecorded[] = "Used call tokens are not recorded (";
inline constexpr char kUsedTokensUnrecordedEnd[] = "): a token that has not expired opens a later process for this call again";
inline constexpr char kTokenHeld[] = " closed: an open connection holds its call token";
inline constexpr char kNotTheCaller[] = " closed: the call has taken an offer from another connection";
inline constexpr char kNotTheCallersMessage[] = "Message from a websocket that is not the call's caller: dropped";
inline constexpr char kTooManySessions[] = "PEERGATE_MAX_CONNECTIONS websocket connections are open already: ";
inline constexpr char kWebsocketFrom[] = "Websocket from ";
inline constexpr char kIdleSessionClosed[] = " closed: no message that the call accepts within 10 s of its handshake";
inline constexpr char kWarningsNotLogged[] = " closed; warnings about it not logged: ";
inline constexpr char kPositionLinesNotLogged[] = "Too many lines from here; not logged since the last one: ";
inline constexpr char kClientLinesNotLogged[] = "Too many lines about websocket clients; not logged since the last one: ";
inline constexpr char kConnectionRefusedFrom[] = "Connection refused from ";
inline constexpr char kTooFast[] = "new connections from that address come faster than ";
inline constexpr char kTooFastBurst[] = " at once and ";
inline constexpr char kTooFastRate[] = " a second";
inline constexpr char kPendingFull[] = " connections have not become a session with a call token yet";
inline constexpr char kConnectionFrom[] = "Connection from ";
inline constexpr char kEvicted[] = " closed to make room for a newer connection: ";
inline constexpr char kEvictedSourceFull[] = " connections from its address have not become a session with a call token yet, as many as one address may hold";
inline constexpr char kEvictedNetworkFull[] = " connections from its /64 network have not become a session with a call token yet, as many as one network may hold";
inline constexpr char kEvictedBusier[] = " connections have not become a session with a call token yet, and its address has opened more connections lately than the newcomer's";
inline constexpr char kEvictedOldest[] = " connections have not become a session with a call token yet, and it has waited longer than ";
inline constexpr char kEvictedOldestEnd[] = " ms";
inline constexpr char kOverdue[] = " closed: no session with a call token within ";
inline constexpr char kOverdueEnd[] = " s of its accept";
inline constexpr char kDescriptorsUsedUp[] = "Open connections reached ";
inline constexpr char kDescriptorsUsedUpAction[] = ", as many as the descriptor limit leaves room for: new connections are closed at once until some end";
inline constexpr char kMessageTooLong[] = "Websocket message longer than ";
inline constexpr char kMessageTooLongAction[] = " bytes: connection closed";
inline constexpr char kPieceWithoutBytes[] = "Websocket piece without its bytes: connection closed";
inline constexpr char kOfferNormalised[] = "Offer taken without the lines the call does not use: ";
inline constexpr char kNormalisedStreamIds[] = " stream id(s) that are not identifiers, ";
inline constexpr char kNormalisedHeaderExtensions[] = " header extension(s) the call cannot negotiate, ";
inline constexpr char kNormalisedRtcpCandidates[] = " RTCP candidate(s)";
inline constexpr char kRtcpCandidateDropped[] = "RTCP candidate (component 2) dropped: the call multiplexes RTCP with RTP";
inline constexpr char kNoCurrentSession[] = "No websocket connection is current: outgoing message dropped";
inline constexpr char kOutgoingTooLong[] = "Outgoing message of ";
inline constexpr char kOutgoingTooLongAction[] = " bytes does not fit the send area: not sent";

// A later offer that the call does not take, and why; remote candidates
// beyond the call's budget (the first drop, then the count at the end).
inline constexpr char kReofferRefused[] = "Offer refused, the call goes on as it was: ";
inline constexpr char kReofferAnswerPending[] = "the offer before it is still being answered";
inline constexpr char kReofferMLineChanged[] = "it changes or removes an m-line of the call (its mid or media)";
inline constexpr char kReofferAudioRejected[] = "it rejects the call's audio m-line";
inline constexpr char kReofferIceRestart[] = "it restarts ICE (new ICE credentials)";
inline constexpr char kReofferDtlsChanged[] = "it changes the DTLS fingerprint";
inline constexpr char kReofferOwnTransport[] = "it adds an m-line outside the bundle of the call's audio, with a transport of its own";
inline constexpr char kReofferAnswerFailed[] = "Answer to a later offer failed, the call goes on as it was: ";
// The media library's "Failed to authenticate with the server after
// challenge." about the gateway's TURN server, once a call.
inline constexpr char kTurnCredentialsRefused[] = "The TURN server refused the gateway's credentials: check that PEERGATE_TURN_SECRET_FILE holds the secret the TURN server shares (its static-auth-secret), or PEERGATE_TURN_USERNAME and PEERGATE_TURN_PASSWORD_FILE for fixed ones; the call has no relayed candidates";
// A first offer that parses but that the media library cannot apply or
// answer: the peer is told, and the call waits for another.
inline constexpr char kFirstOfferNotAnswered[] = "Offer refused by the media library, the call waits for another offer: ";
inline constexpr char kCandidateDropped[] = "Remote candidate dropped (";
inline constexpr char kCandidateDroppedBecause[] = "): ";
inline constexpr char kCandidateOverTotal[] = "the call has taken as many remote candidates as it takes, ";
inline constexpr char kCandidateOverLearned[] = "the call has learned as many remote candidates from checks as it takes, ";
inline constexpr char kCandidateOverRate[] = "new remote candidates came faster than the call takes them, ";
inline constexpr char kCandidateRefill[] = " at once and then one every ";
inline constexpr char kCandidateRefillUnit[] = " ms";
inline constexpr char kCandidateDropsCounted[] = "; later drops are counted";
inline constexpr char kCandidatesDropped[] = "Remote candidates dropped in this call: ";
// A connection to an ICE-TCP port that the gateway closes before the media
// library gets it, and why; the first of a call, then only counted.
inline constexpr char kIceTcpClosed[] = "ICE-TCP connection from ";
inline constexpr char kIceTcpClosedBecause[] = " closed: ";
inline constexpr char kIceTcpNoCheck[] = "no valid check within ";
inline constexpr char kIceTcpMilliseconds[] = " ms";
inline constexpr char kIceTcpNotACheck[] = "its first packet was no check the call takes";
inline constexpr char kIceTcpCrowded[] = "newer connections took its place (at most ";
inline constexpr char kIceTcpCrowdedPerSource[] = " from one address and ";
inline constexpr char kIceTcpCrowdedInAll[] = " in all wait for their first check)";
inline constexpr char kIceTcpFull[] = "the call holds as many ICE-TCP connections as it takes, ";
inline constexpr char kIceTcpClosingsCounted[] = "; later ones are counted";
inline constexpr char kIceTcpClosings[] = "ICE-TCP connections closed before a valid check in this call: ";

// A candidate or an offer that the gateway's own checks refuse, before the
// media library sees it, is one that does not parse: the reason after
// kSdpParseError names the field (and the offer's line) and quotes the
// peer's text.
inline constexpr char kBadField[] = "bad ";
inline constexpr char kOfferLine[] = "line ";
inline constexpr char kOfferLineField[] = ", bad ";
inline constexpr char kRefusedText[] = ": ";
// An offer with no line left for the library to read.
inline constexpr char kOfferEmpty[] = "the offer's SDP is empty";
inline constexpr char kOfferAllLinesLeftOut[] = "Expect line: v= (every line of the offer is one the call does not use, and was left out)";
inline constexpr char kFieldLineTooLong[] = "length";
inline constexpr char kFieldNotACandidate[] = "candidate line";
inline constexpr char kFieldFoundation[] = "foundation";
inline constexpr char kFieldComponent[] = "component";
inline constexpr char kFieldTransport[] = "transport";
inline constexpr char kFieldPriority[] = "priority";
inline constexpr char kFieldAddress[] = "connection address";
inline constexpr char kFieldPort[] = "port";
inline constexpr char kFieldType[] = "candidate type";
inline constexpr char kFieldRelatedAddress[] = "raddr";
inline constexpr char kFieldRelatedPort[] = "rport";
inline constexpr char kFieldExtension[] = "extension";
inline constexpr char kFieldTooManyExtensions[] = "number of extensions";
inline constexpr char kFieldGeneration[] = "generation";
inline constexpr char kFieldUfrag[] = "ufrag";
inline constexpr char kFieldNetworkId[] = "network-id";
inline constexpr char kFieldNetworkCost[] = "network-cost";
inline constexpr char kFieldTcpType[] = "tcptype";
inline constexpr char kFieldSdpMid[] = "sdpMid";
inline constexpr char kFieldSdpMLineIndex[] = "sdpMLineIndex";
inline constexpr char kFieldNotPrintable[] = "byte";
inline constexpr char kFieldCandidate[] = "a=candidate";
inline constexpr char kFieldMid[] = "a=mid";
inline constexpr char kFieldSsrcAttribute[] = "a=ssrc";
inline constexpr char kFieldRtpmap[] = "a=rtpmap";
inline constexpr char kFieldFmtp[] = "a=fmtp";
inline constexpr char kFieldExtmap[] = "a=extmap";
inline constexpr char kFieldSetup[] = "a=setup";

// The call row's writer and the database's servers: a status write that
// fails while PEERGATE_DB_GRACE lasts, how it ends, a server of the list
// that does not take the connection at start-up, a call row that is gone.
inline constexpr char kStatusWriteFailed[] = "Status write failed: ";
inline constexpr char kStatusWriteFailedOn[] = " on ";
inline constexpr char kStatusWriteRetrying[] = "; retrying on the servers of PEERGATE_DB_HOST for up to ";
inline constexpr char kStatusWriteRetryingGrace[] = " s (PEERGATE_DB_GRACE)";
inline constexpr char kStatusWrittenAgain[] = "Status written again after ";
inline constexpr char kStatusWrittenAgainAttempts[] = " s and ";
inline constexpr char kStatusWrittenAgainOn[] = " attempts, on ";
inline constexpr char kCallRowGone[] = "The call row is gone (no IpCall row has the call's id any more): the call ends";
inline constexpr char kServerRefusedAtStart[] = "Database server ";
inline constexpr char kServerRefusedAtStartBecause[] = " did not take the connection: ";
inline constexpr char kServerRefusedAtStartNext[] = "; trying the next one of PEERGATE_DB_HOST";
inline constexpr char kNoDatabaseThread[] = "No thread for the database could be started: status writes run on the main loop, which stands still while one waits";

// The start of the one line on standard error that says why the process
// could not start ("peergate: call 42: " and the cause).
inline constexpr char kStartupFailure[] = "peergate: call ";

// clang-format on

}  // namespace peergate

#endif  // GATEWAY_LOGGING_LOG_LINES_H_
