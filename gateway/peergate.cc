// peergate: carries one call between a browser (WebRTC) and an IP audio
// device. Started by the call-control system as `peergate CALL_ID`; reports
// the call's progress only through the call row, and exits 0 on every path.
// A start-up failure also says why in one line on standard error.
// `peergate --token CALL_ID [SECONDS]` serves no call: it mints a call token.

#include <libwebsockets.h>
#include <malloc.h>
#include <mysql.h>
#include <openssl/ssl.h>
#include <pthread.h>
#ifdef PEERGATE_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_bridge/device_voice_opus_encoder.h"
#include "gateway/call_loop.h"
#include "gateway/command_line.h"
#include "gateway/logging/log_line_writer.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/logging/secret_redaction.h"
#include "gateway/peer/srtp_setup.h"
#include "gateway/peer/webrtc_peer_connection.h"
#include "gateway/settings.h"
#include "gateway/signalling/per_session_data_echo.h"
#include "gateway/startup_failure.h"
#include "gateway/statistics/call_statistics_reporter.h"
#include "gateway/store/call_record_store.h"
#include "gateway/store/call_row_writer.h"
#include "gateway/store/db_endpoints.h"
#include "gateway/store/mysql_call_row_link.h"
#include "gateway/store/store_failure.h"
#include "gateway/token_command.h"
#include "gateway/websocket/client_address.h"
#include "gateway/websocket/client_warnings.h"
#include "gateway/websocket/connection_budget.h"
#include "gateway/websocket/handshake_refusal.h"
#include "gateway/websocket/pending_connections.h"
#include "gateway/websocket/plain_visit_page.h"
#include "gateway/websocket/websocket_admission.h"
#include "gateway/websocket/websocket_hardening.h"
#include "gateway/websocket/websocket_service_waker.h"
#include "gateway/websocket_server_check.h"
#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"
#include "version/version.h"

namespace {

Webrtc_peer_connection* pc = nullptr;
volatile std::sig_atomic_t force_exit = 0;
// Set before the websocket context exists; the callback asks them about
// every connection and every handshake.
WebsocketAdmission* admission = nullptr;
peergate::ConnectionBudget* connection_budget = nullptr;
peergate::PendingConnections* pending_connections = nullptr;

lws_context* context = nullptr;
// The TLS file paths as the websocket library takes them, for as long as
// the context lives.
char cert_path[peergate::kTlsPathBufferBytes] = "";
char key_path[peergate::kTlsPathBufferBytes] = "";
// The context while the loop serves the call: a stop signal ends the
// service's wait (lws_cancel_service may be called in a signal handler: it
// writes to the service's pipe). Only the main thread takes stop signals
// (every other thread starts with them blocked, see CreatePeerSession), so
// the handler never runs beside the context's destruction, which follows
// the clearing of this pointer on the same thread.
std::atomic<lws_context*> context_to_wake{nullptr};
void sighandler(int) {
  force_exit = 1;
  if (lws_context* serving = context_to_wake.load()) {
    lws_cancel_service(serving);
  }
}

// A supervisor or `kill` sends SIGTERM, a closed terminal SIGHUP: each ends
// the call as cleanly as the unit's SIGINT.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A session that has sent nothing the call accepts by then is closed: it
// would only hold a connection (and 128 KiB of message areas) from others.
constexpr lws_usec_t kFirstAcceptedMessageUs = 10 * LWS_US_PER_SEC;

// Closes a pending connection on the next service turn, without the
// library's polite close: that shuts the socket down for writing and waits
// up to its time-out (5 s) for the client to close its side, which one
// that sends nothing never does, so that the connection would outlive its
// deadline by that much.
void CloseAtOnce(lws* wsi) {
  lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

// The steps of callback_echo for the events of one connection before it is
// a session: its accept, its record, its deadline, its handshake. Those
// that return an int return the callback's answer: -1 closes the
// connection (at the accept: before anything is read from it).
//
// A connection is accepted within the descriptor budget and the limits of
// connections without a session; a refusal is logged, within the budget of
// lines about clients. Room made for it closes an older one at once.
int AcceptConnection(const lws_filter_network_conn_args* accepted,
                     peergate::ConnectionBudget& budget, peergate::PendingConnections& pending) {
  if (!budget.Admit()) {
    return -1;
  }
  peergate::SourceKey source;
  std::string address;
  if (accepted == nullptr ||
      !peergate::SourceOf(reinterpret_cast<const sockaddr*>(&accepted->cli_addr), accepted->clilen,
                          &source, &address)) {
    return -1;
  }
  const peergate::PendingConnections::Acceptance acceptance =
      pending.Accept(source, rtc::TimeMillis());
  if (acceptance.verdict != peergate::PendingConnections::Verdict::kAccepted) {
    RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
        << peergate::kConnectionRefusedFrom << address << peergate::kRefusedBecause
        << pending.RefusalReason(acceptance.verdict);
    return -1;
  }
  // Every later line about the connection names the address it was
  // accepted from, also once the client has gone.
  peergate::RememberClientAddress(accepted->accept_fd, address);
  if (acceptance.evicted != nullptr) {
    RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
        << peergate::kConnectionFrom << peergate::ClientAddress(acceptance.evicted)
        << peergate::kEvicted << pending.EvictionReason(acceptance.eviction);
    CloseAtOnce(acceptance.evicted);
  }
  return 0;
}

// The accepted connection's record exists: it counts as pending, with its
// deadline.
void OnConnectionInstantiated(lws* wsi, peergate::PendingConnections& pending) {
  pending.OnCreated(wsi, rtc::TimeMillis());
  lws_set_timer_usecs(wsi, pending.limits().deadline_ms * LWS_US_PER_MS);
}

// The record goes: its areas with it, and once a crowd of pending
// connections has gone, the memory it freed goes back to the system (the
// library's and OpenSSL's allocations of thousands of connections leave
// the heap in pieces that the allocator would otherwise keep).
void OnConnectionDestroyed(lws* wsi, per_session_data__echo* session,
                           peergate::ConnectionBudget& budget,
                           peergate::PendingConnections& pending) {
  budget.OnConnectionDestroyed();
  ReleaseMessageAreas(session);
  if (pending.OnDestroyed(wsi)) {
    malloc_trim(0);
  }
}

// A pending connection's deadline came: it has not become a session.
void CloseOverdue(lws* wsi, const peergate::PendingConnections& pending) {
  RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
      << peergate::kConnectionFrom << peergate::ClientAddress(wsi) << peergate::kOverdue
      << pending.limits().deadline_ms / 1000 << peergate::kOverdueEnd;
  CloseAtOnce(wsi);
}

// The admission's verdict goes into the record; the handshake goes on
// either way, so that a refused one can be told why once it is upgraded.
int JudgeHandshake(lws* wsi, per_session_data__echo* session, WebsocketAdmission& admission,
                   const Webrtc_peer_connection& peer) {
  if (session == nullptr) {
    return -1;
  }
  const AdmissionVerdict verdict = admission.Judge(wsi, peer.call_taken());
  session->refusal = static_cast<uint16_t>(verdict.refusal);
  session->token_expires = verdict.token_expires;
  return 0;
}

// The steps of callback_echo for the events of one session (an admitted
// connection whose handshake finished), or of a refused handshake, which
// is closed at once with its code and never becomes a session.
//
// The session gets its message areas, no longer counts as pending, counts
// against the admission, gets its deadline and becomes the peer session's
// current one.
int OpenSession(lws* wsi, per_session_data__echo* session, WebsocketAdmission& admission,
                peergate::PendingConnections& pending, Webrtc_peer_connection& peer) {
  if (session->refusal != 0) {
    peergate::CloseWithRefusal(wsi, static_cast<peergate::HandshakeRefusal>(session->refusal));
    return -1;
  }
  if (!OpenMessageAreas(session)) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, nullptr, 0);
    return -1;
  }
  session->final_fragment = 0;
  session->rx_len = 0;
  session->wsi = wsi;
  session->warnings = 0;
  session->accepted = false;
  pending.OnAdmitted(wsi, rtc::TimeMillis());
  admission.OnSessionOpen();
  lws_set_timer_usecs(wsi, kFirstAcceptedMessageUs);
  peer.OnSocketOpen(session);
  return 0;
}

// One piece of a message: a whole message goes to the peer session; one
// longer than the receive area, or a piece without its bytes, closes the
// connection.
int ReceivePiece(lws* wsi, per_session_data__echo* session, const void* piece, size_t length,
                 Webrtc_peer_connection& peer) {
  switch (AppendFragment(session, piece, length, lws_is_final_fragment(wsi) != 0)) {
    case FragmentResult::kComplete:
      // The library's timer cannot be cancelled (a cancel fires it at
      // once), so the timer looks at this flag.
      session->accepted = peer.OnSocketData(session, ReceivedText(session)) || session->accepted;
      session->rx_len = 0;
      return 0;
    case FragmentResult::kIncomplete:
      return 0;
    case FragmentResult::kTooBig:
      RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session))
          << peergate::kMessageTooLong << kMessageAreaBytes - 1 << peergate::kMessageTooLongAction;
      lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
      return -1;
    case FragmentResult::kInvalid:
      RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session)) << peergate::kPieceWithoutBytes;
      lws_close_reason(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, nullptr, 0);
      return -1;
  }
  return 0;
}

// The deadline came: a session that has sent no message the call accepts is
// closed.
int CloseIfIdle(lws* wsi, per_session_data__echo* session) {
  if (session->accepted) {
    return 0;
  }
  RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session))
      << peergate::kWebsocketFrom << peergate::ClientAddress(wsi) << peergate::kIdleSessionClosed;
  lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, nullptr, 0);
  return -1;
}

// A session whose refusal came after it opened (another connection's offer
// took the call, or a newer one came with its token) is closed with it.
int CloseTurnedAway(lws* wsi, per_session_data__echo* session) {
  if (session->refusal == 0) {
    return 0;
  }
  peergate::CloseWithRefusal(wsi, static_cast<peergate::HandshakeRefusal>(session->refusal));
  return -1;
}

// The library reports a close also for a handshake that was refused (by the
// admission) and never became a session; that one must not take the
// current session away.
void CloseSession(lws* wsi, per_session_data__echo* session, WebsocketAdmission& admission,
                  Webrtc_peer_connection& peer) {
  if (session->wsi == nullptr) {
    return;
  }
  peergate::ReportUnloggedWarnings(wsi, session);
  admission.OnSessionClose();
  peer.OnSocketClose(session);
}

int callback_echo(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  auto* session = static_cast<per_session_data__echo*>(user);
  if (connection_budget == nullptr || pending_connections == nullptr) {
    return 0;  // both are set before the context is made
  }
  switch (reason) {
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_SERVER_VERIFY_CERTS:
      peergate::HardenTlsContext(static_cast<SSL_CTX*>(user));
      return 0;
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
      return AcceptConnection(static_cast<const lws_filter_network_conn_args*>(user),
                              *connection_budget, *pending_connections);
    case LWS_CALLBACK_WSI_CREATE:
      connection_budget->OnConnectionCreated();
      return 0;
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED:
      OnConnectionInstantiated(wsi, *pending_connections);
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      OnConnectionDestroyed(wsi, session, *connection_budget, *pending_connections);
      return 0;
    case LWS_CALLBACK_TIMER:
      if (pending_connections->IsPending(wsi)) {
        CloseOverdue(wsi, *pending_connections);
        return 0;
      }
      break;
    case LWS_CALLBACK_HTTP:
      return AnswerPlainVisit(wsi);
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      // The media library posted to the main thread (or a stop signal came):
      // the service returns, and the loop dispatches right after it.
      return 0;
    default:
      break;
  }
  if (session == nullptr || pc == nullptr || admission == nullptr) {
    return 0;  // not one of our connections' events
  }
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return JudgeHandshake(wsi, session, *admission, *pc);
    case LWS_CALLBACK_ESTABLISHED:
      return OpenSession(wsi, session, *admission, *pending_connections, *pc);
    case LWS_CALLBACK_RECEIVE:
      return ReceivePiece(wsi, session, in, len, *pc);
    case LWS_CALLBACK_TIMER:
      return CloseIfIdle(wsi, session);
    case LWS_CALLBACK_SERVER_WRITEABLE:
      // Asked for only to close a session that the call will not take.
      return CloseTurnedAway(wsi, session);
    case LWS_CALLBACK_CLOSED:
      CloseSession(wsi, session, *admission, *pc);
      return 0;
    default:
      return 0;
  }
}

// The one protocol. The library hands over a message in pieces of at most
// its service buffer (4 KiB, its default), whatever the receive buffer, so
// the receive buffer is that size (every websocket connection has one,
// refused handshakes too); whole messages of up to 64 KiB leave in one
// write.
constexpr size_t kPieceBytes = 4096;
lws_protocols protocols[] = {
    {"", callback_echo, sizeof(per_session_data__echo), kPieceBytes, 0, nullptr, kMessageAreaBytes},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// What the websocket callback asks about every connection and every
// handshake; the budget sizes the limits of the pending connections.
struct Gatekeepers {
  Gatekeepers(const peergate::Settings& settings, uint32_t call_id)
      : used_tokens(peergate::UsedTokenRegistry::DirectoryOf(settings.used_tokens_dir,
                                                             std::getenv("STATE_DIRECTORY")),
                    static_cast<int64_t>(std::time(nullptr))),
        admission(settings.allowed_origins, settings.signalling_secret, settings.token_max_seconds,
                  settings.max_connections, call_id, &used_tokens),
        budget(peergate::ConnectionBudget::ForThisProcess()),
        pending(peergate::PendingConnections::ForBudget(budget.connections())) {}

  peergate::UsedTokenRegistry used_tokens;
  WebsocketAdmission admission;
  peergate::ConnectionBudget budget;
  peergate::PendingConnections pending;
};

using FailureReport = std::function<void(const std::string& cause)>;

// --help, --version and a command line that cannot be used: the exit
// status; none when the command serves a call or mints a token.
std::optional<int> AnswerWithoutCall(const peergate::CommandLine& command) {
  switch (command.action) {
    case peergate::CommandAction::kHelp:
      std::fputs(peergate::HelpText().c_str(), stdout);
      return 0;
    case peergate::CommandAction::kVersion:
      std::printf("peergate %s\n", peergate::kVersion);
      return 0;
    case peergate::CommandAction::kUsageError:
      // The problem quotes the argument as it came: escaped, as in the log.
      std::fprintf(stderr, "peergate: %s\n%s(peergate --help lists the settings)\n",
                   peergate::LineText(command.problem).c_str(), peergate::UsageText().c_str());
      return command.usage_exit_status;
    case peergate::CommandAction::kToken:
    case peergate::CommandAction::kServeCall:
      break;
  }
  return std::nullopt;
}

// Whether there were `failures`; each is reported.
bool ReportAll(const std::vector<std::string>& failures, const FailureReport& report_failure) {
  for (const std::string& failure : failures) {
    report_failure(failure);
  }
  return !failures.empty();
}

// Opens the database and reads the row of call `call_id` into `call`, naming
// the server that took the connection in `server`; false, with the
// connection closed and the failure reported, when either fails.
bool ReadCallRow(uint32_t call_id, MYSQL* mysql, CallInfo_t* call, peergate::DbEndpoint* server,
                 const peergate::DbSettings& db, const FailureReport& report_failure) {
  call->call_id = call_id;
  RTC_LOG(LS_ERROR) << peergate::kCallId << call->call_id;
  peergate::StoreFailure store_failure;
  if (open_db_connection(mysql, db, &store_failure, server) == -1) {
    RTC_LOG(LS_ERROR) << peergate::kOpenDbFailed;
    report_failure(peergate::DescribeStoreFailure(store_failure, db));
    return false;
  }
  RTC_LOG(LS_ERROR) << peergate::kOpenDbConnection;
  if (GetCallInfo(mysql, call, &store_failure) == -1) {
    RTC_LOG(LS_ERROR) << peergate::kGetCallInfoError;
    report_failure(peergate::DescribeStoreFailure(store_failure, db));
    mysql_close(mysql);
    return false;
  }
  RTC_LOG(LS_ERROR) << peergate::kGetCallInfo;
  return true;
}

// The secrets of the settings go from every log line, wherever the media
// library or a server's error message might quote them.
void KeepSecretsOutOfTheLog(const peergate::Settings& settings) {
  const std::optional<peergate::TurnCredentials>& turn = settings.ice.fixed_turn_credentials;
  for (const std::optional<std::string>& secret :
       {settings.db.password, settings.signalling_secret, settings.ice.turn_secret,
        turn ? std::optional<std::string>(turn->password) : std::nullopt}) {
    if (secret) peergate::SecretRedaction::ForThisProcess().Add(*secret);
  }
}

void WarnAboutShortDbPassword(const std::optional<std::string>& password) {
  if (password && password->size() < peergate::kShortestRedactedSecret) {
    RTC_LOG(LS_WARNING) << peergate::kShortDbPassword << peergate::kShortestRedactedSecret
                        << peergate::kShortDbPasswordEnd;
  }
}

// From here on the connection is the call row writer's, on its own thread.
std::unique_ptr<peergate::CallRowWriter> StartCallRowWriter(MYSQL* mysql, const CallInfo_t& call,
                                                           const peergate::DbSettings& db,
                                                           const peergate::DbEndpoint& server,
                                                           WebsocketServiceWaker* waker) {
  const std::vector<peergate::DbEndpoint> servers = peergate::DbEndpoints(db);
  const auto connected = std::find(servers.begin(), servers.end(), server);
  auto writer = std::make_unique<peergate::CallRowWriter>(
      std::make_unique<peergate::MysqlCallRowLink>(mysql, call, db, server), servers,
      connected == servers.end() ? 0 : static_cast<size_t>(connected - servers.begin()),
      peergate::CallRowWriter::Timing{static_cast<int64_t>(db.grace_s) * 1000},
      [waker] { waker->WakeUp(); });
  writer->Start();
  return writer;
}

void WarnAboutPublicTestKey(const std::string& tls_key) {
  if (tls_key == peergate::kTestServerKeyPath) {
    RTC_LOG(LS_WARNING) << peergate::kPublicTestKey << peergate::kTestServerKeyPath
                        << peergate::kPublicTestKeyAdvice;
  }
}

bool CopyPath(const std::string& path, char (&buffer)[peergate::kTlsPathBufferBytes]) {
  if (path.size() >= sizeof buffer) {
    return false;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

// The secure websocket server on the call's port, with the one protocol,
// serving at most `descriptors`; null when the library cannot make it.
lws_context* CreateWebsocketContext(const peergate::Settings& settings, int port,
                                    uint64_t descriptors) {
  // LoadSettings has refused longer paths already.
  CopyPath(settings.tls_cert, cert_path);
  CopyPath(settings.tls_key, key_path);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = port;
  info.iface = nullptr;
  info.protocols = protocols;
  info.ssl_cert_filepath = cert_path;
  info.ssl_private_key_filepath = key_path;
  info.gid = -1;
  info.uid = -1;
  // Its tables are sized for these alone, not for the process's limit.
  info.fd_limit_per_thread = static_cast<unsigned int>(descriptors);
  // No client certificates are asked for, so the system's CA store would
  // only cost about a tenth of a second of start-up to load.
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_VALIDATE_UTF8 |
                 LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
  peergate::HardenWebsocketServer(&info);
#ifdef PEERGATE_SANITIZE
  // libwebsockets 4.1 leaks a registration when it cannot create a context
  // (a certificate or key it cannot use, a port taken), and peergate ends
  // right after: the sanitizer build's leak check passes over what creating
  // the context allocates.
  __lsan::ScopedDisabler library_leak;
#endif
  return lws_create_context(&info);
}

void ReportWebsocketServerFailure(const peergate::Settings& settings, int port,
                                  const FailureReport& report_failure) {
  RTC_LOG(LS_ERROR) << peergate::kWebsocketInitFailed;
  report_failure(
      peergate::DescribeWebsocketServerFailure(settings.tls_cert, settings.tls_key, port));
}

void InstallStopHandlers() {
  for (const int stop_signal : kStopSignals) {
    std::signal(stop_signal, sighandler);
  }
}

// The media library's threads start here, and the bridge's later from one
// of them: all inherit the mask that blocks the stop signals, so that a
// stop signal is the main thread's alone.
Webrtc_peer_connection* CreatePeerSession(const CallInfo_t& call,
                                          const peergate::Settings& settings) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int stop_signal : kStopSignals) {
    sigaddset(&stop_signals, stop_signal);
  }
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const std::vector<peergate::IceServer> ice_servers =
      peergate::IceServersForCall(settings.ice, call.call_id, std::time(nullptr));
  // The call's own TURN password too, as the settings' secrets.
  for (const peergate::IceServer& server : ice_servers) {
    if (!server.password.empty()) peergate::SecretRedaction::ForThisProcess().Add(server.password);
  }
  auto* session = new Webrtc_peer_connection(call.audio_port, call.device_address,
                                             settings.audio_processing, ice_servers);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  return session;
}

// After the loop: the database (the writer's last statement, then the
// connection), the websocket context (its close notifications still reach
// the peer session), the peer session with the media engine and the bridge,
// the SSL layer, syslog.
void ShutDown(peergate::CallRowWriter* writer, WebsocketServiceWaker* waker) {
  writer->Stop();
  context_to_wake.store(nullptr);
  waker->Detach();
  lws_context_destroy(context);
  delete pc;
  rtc::CleanupSSL();
  closelog();
}

}  // namespace

int main(int argc, char** argv) {
  // One heap for every thread, before any thread starts: the allocator would
  // give each thread that allocates an arena of its own (three of them during
  // a call, some 1.1 MiB resident between them, each kept in pieces), and the
  // threads' own caches take the small allocations of the per-packet paths
  // without the heap's lock anyway.
  mallopt(M_ARENA_MAX, 1);
  lws_set_log_level(0, lwsl_emit_syslog);

  // Nothing is read or written before the command line has been understood.
  const peergate::CommandLine command = peergate::ParseCommandLine(argc, argv);
  if (const std::optional<int> status = AnswerWithoutCall(command)) {
    return *status;
  }
  peergate::Settings settings;
  std::vector<std::string> setting_errors;
  peergate::LoadSettings(std::getenv, &settings, &setting_errors);
  if (command.action == peergate::CommandAction::kToken) {
    return peergate::RunTokenCommand(command.call_id, command.seconds, settings, setting_errors);
  }
  // Before anything logs: every line from here on carries the call id, and
  // none the secrets.
  KeepSecretsOutOfTheLog(settings);
  const peergate::LogLineWriter log_lines(STDERR_FILENO, command.call_id,
                                          settings.log.value_or(peergate::LogThreshold::kNone));
  const FailureReport report_failure = [&settings, &command](const std::string& cause) {
    peergate::ReportStartupFailure(STDERR_FILENO, settings.log, command.call_id, cause);
  };
  if (ReportAll(setting_errors, report_failure)) {
    return 0;
  }
  CallInfo_t call;
  MYSQL mysql;
  peergate::DbEndpoint server;
  if (!ReadCallRow(command.call_id, &mysql, &call, &server, settings.db, report_failure)) {
    return 0;
  }
  WarnAboutShortDbPassword(settings.db.password);
  WarnAboutPublicTestKey(settings.tls_key);

  Gatekeepers gatekeepers(settings, call.call_id);
  admission = &gatekeepers.admission;
  connection_budget = &gatekeepers.budget;
  pending_connections = &gatekeepers.pending;
  context = CreateWebsocketContext(settings, call.ws_port, gatekeepers.budget.descriptors());
  if (context == nullptr) {
    ReportWebsocketServerFailure(settings, call.ws_port, report_failure);
    mysql_close(&mysql);
    return 0;
  }
  InstallStopHandlers();
  rtc::InitializeSSL();

  // The settings take no other packet time than the encoder's.
  RTC_CHECK(webrtc::DeviceVoiceOpusEncoder::SetPacketMsToUse(settings.opus_ptime_ms));
  // The main thread becomes WebRTC's signalling thread over a socket server
  // that wakes the websocket service; the peer session's assembly takes it
  // as it is.
  WebsocketServiceWaker waker(context);
  rtc::AutoSocketServerThread main_thread(&waker);
  context_to_wake.store(context);
  pc = CreatePeerSession(call, settings);
  const std::unique_ptr<peergate::CallRowWriter> writer =
      StartCallRowWriter(&mysql, call, settings.db, server, &waker);

  CallStatisticsReporter statistics(*pc, call.call_id, settings.stats_dir);
  // Without SRTP the call can carry no media: it ends with the error.
  const auto set_up_srtp = [&waker] {
    if (!peergate::SetUpSrtp()) {
      pc->state_ = peergate::CallState::kError;
      waker.WakeUp();
    }
  };
  peergate::ServeCall({context, &main_thread, &waker, pc, writer.get(), &statistics, set_up_srtp},
                      force_exit);
  statistics.Finish();
  ShutDown(writer.get(), &waker);
  return 0;
}
