// peergate: carries one call between a browser (WebRTC) and an IP audio
// device. Started by the call-control system as `peergate CALL_ID`; reports
// the call's progress only through the call row, and exits 0 on every path.
// A start-up failure also says why in one line on standard error.
// `peergate --token CALL_ID [SECONDS]` serves no call: it mints a call token.

#include <libwebsockets.h>
#include <mysql.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio_bridge/device_voice_opus_encoder.h"
#include "gateway/command_line.h"
#include "gateway/logging/log_line_writer.h"
#include "gateway/logging/log_lines.h"
#include "gateway/peer/webrtc_peer_connection.h"
#include "gateway/settings.h"
#include "gateway/signalling/per_session_data_echo.h"
#include "gateway/startup_failure.h"
#include "gateway/statistics/call_statistics_reporter.h"
#include "gateway/store/call_record_store.h"
#include "gateway/store/call_state.h"
#include "gateway/store/store_failure.h"
#include "gateway/token_command.h"
#include "gateway/websocket/client_warnings.h"
#include "gateway/websocket/connection_budget.h"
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

constexpr int64_t kRefreshIntervalMs = 5000;
// A session that has sent nothing the call accepts by then is closed: it
// would only hold a connection (and 128 KiB of message areas) from others.
constexpr lws_usec_t kFirstAcceptedMessageUs = 10 * LWS_US_PER_SEC;

Webrtc_peer_connection* pc = nullptr;
volatile std::sig_atomic_t force_exit = 0;
// Set before the websocket context exists; the callback asks them about
// every connection and every handshake.
WebsocketAdmission* admission = nullptr;
peergate::ConnectionBudget* connection_budget = nullptr;

lws_context* context = nullptr;
// The context while the loop serves the call: a stop signal ends the
// service's wait (lws_cancel_service may be called in a signal handler: it
// writes to the service's pipe). Only the main thread takes stop signals
// (every other thread starts with them blocked, see main), so the handler
// never runs beside the context's destruction, which follows the clearing
// of this pointer on the same thread.
std::atomic<lws_context*> context_to_wake{nullptr};
void sighandler(int) {
  force_exit = 1;
  if (lws_context* serving = context_to_wake.load()) {
    lws_cancel_service(serving);
  }
}

int callback_echo(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
      return connection_budget != nullptr && connection_budget->Admit() ? 0 : -1;
    case LWS_CALLBACK_WSI_CREATE:
      if (connection_budget != nullptr) {
        connection_budget->OnConnectionCreated();
      }
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      if (connection_budget != nullptr) {
        connection_budget->OnConnectionDestroyed();
      }
      return 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return admission != nullptr && admission->Admits(wsi) ? 0 : -1;
    case LWS_CALLBACK_HTTP:
      return AnswerPlainVisit(wsi);
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      // The media library posted to the main thread (or a stop signal came):
      // the service returns, and the loop dispatches right after it.
      return 0;
    default:
      break;
  }
  auto* session = static_cast<per_session_data__echo*>(user);
  if (session == nullptr || pc == nullptr) {
    return 0;  // not one of our connections' events
  }
  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
      session->final_fragment = 0;
      session->rx_len = 0;
      session->wsi = wsi;
      session->warnings = 0;
      session->accepted = false;
      admission->OnSessionOpen();
      lws_set_timer_usecs(wsi, kFirstAcceptedMessageUs);
      pc->OnSocketOpen(session);
      break;
    case LWS_CALLBACK_RECEIVE:
      switch (AppendFragment(session, in, len, lws_is_final_fragment(wsi) != 0)) {
        case FragmentResult::kComplete:
          // The library's timer cannot be cancelled (a cancel fires it at
          // once), so the timer looks at this flag.
          session->accepted = pc->OnSocketData(session, ReceivedText(session)) || session->accepted;
          session->rx_len = 0;
          break;
        case FragmentResult::kIncomplete:
          break;
        case FragmentResult::kTooBig:
          RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session))
              << peergate::kMessageTooLong << kMessageAreaBytes - 1
              << peergate::kMessageTooLongAction;
          lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
          return -1;
        case FragmentResult::kInvalid:
          RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session)) << peergate::kPieceWithoutBytes;
          lws_close_reason(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, nullptr, 0);
          return -1;
      }
      break;
    case LWS_CALLBACK_TIMER:
      if (session->accepted) {
        break;
      }
      RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session))
          << peergate::kWebsocketFrom << peergate::ClientAddress(wsi)
          << peergate::kIdleSessionClosed;
      lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, nullptr, 0);
      return -1;
    case LWS_CALLBACK_CLOSED:
      // The library reports a close also for a handshake that was refused
      // (by the admission) and never became a session; that one must not
      // take the current session away.
      if (session->wsi != nullptr) {
        peergate::ReportUnloggedWarnings(wsi, session);
        admission->OnSessionClose();
        pc->OnSocketClose(session);
      }
      break;
    default:
      break;
  }
  return 0;
}

lws_protocols protocols[] = {
    {"", callback_echo, sizeof(per_session_data__echo), kMessageAreaBytes, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

bool CopyPath(const std::string& path, char (&buffer)[peergate::kTlsPathBufferBytes]) {
  if (path.size() >= sizeof buffer) {
    return false;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

// Writes the state into the call row; false when the process has to end
// (the row's status reads "idle", or a statement failed).
bool WriteStatus(MYSQL* mysql, CallInfo_t* call, peergate::CallState state) {
  if (UpdateCallInfo(mysql, call, state) < 0) {
    RTC_LOG(LS_ERROR) << peergate::kUpdateCallInfoFailed;
    return false;
  }
  return true;
}

// The loop of the call: websocket service (until a socket, a message for the
// main thread or the waker's deadline wakes it), WebRTC's
// messages for the main thread, and the status write-back on every change
// and otherwise after more than 5 s, each with a refresh of the call's
// statistics.
void ServeCall(MYSQL* mysql, CallInfo_t* call, rtc::Thread* main_thread,
               WebsocketServiceWaker* waker, CallStatisticsReporter* statistics) {
  // None before the first write, so that the first turn writes whatever
  // state the session is in, the error state of a failed start too.
  std::optional<peergate::CallState> written_state;
  int64_t last_write_ms = rtc::TimeMillis();
  while (!force_exit) {
    const int timeout = waker->ArmDeadline(
        main_thread->GetDelay(), last_write_ms + kRefreshIntervalMs + 1 - rtc::TimeMillis());
    const int serviced = lws_service(context, timeout);
    main_thread->ProcessMessages(0);
    const peergate::CallState state = pc->state_;
    if (state != written_state) {
      last_write_ms = rtc::TimeMillis();
      if (!WriteStatus(mysql, call, state)) {
        return;
      }
      statistics->Refresh();
      written_state = state;
    }
    if (state == peergate::CallState::kError || state == peergate::CallState::kIdle) {
      return;
    }
    if (rtc::TimeMillis() - last_write_ms > kRefreshIntervalMs) {
      last_write_ms = rtc::TimeMillis();
      if (!WriteStatus(mysql, call, state)) {
        return;
      }
      statistics->Refresh();
    }
    if (serviced < 0) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  lws_set_log_level(0, lwsl_emit_syslog);

  // Nothing is read or written before the command line has been understood.
  const peergate::CommandLine command = peergate::ParseCommandLine(argc, argv);
  switch (command.action) {
    case peergate::CommandAction::kHelp:
      std::fputs(peergate::HelpText().c_str(), stdout);
      return 0;
    case peergate::CommandAction::kVersion:
      std::printf("peergate %s\n", peergate::kVersion);
      return 0;
    case peergate::CommandAction::kUsageError:
      std::fprintf(stderr, "peergate: %s\n%s(peergate --help lists the settings)\n",
                   command.problem.c_str(), peergate::UsageText().c_str());
      return command.usage_exit_status;
    case peergate::CommandAction::kToken:
    case peergate::CommandAction::kServeCall:
      break;
  }

  peergate::Settings settings;
  std::vector<std::string> setting_errors;
  peergate::LoadSettings(std::getenv, &settings, &setting_errors);
  if (command.action == peergate::CommandAction::kToken) {
    return peergate::RunTokenCommand(command.call_id, command.seconds, settings, setting_errors);
  }
  // Before anything logs: every line from here on carries the call id.
  const peergate::LogLineWriter log_lines(STDERR_FILENO, command.call_id,
                                          settings.log.value_or(peergate::LogThreshold::kNone));
  const auto report_failure = [&settings, &command](const std::string& cause) {
    peergate::ReportStartupFailure(STDERR_FILENO, settings.log, command.call_id, cause);
  };

  char cert_path[peergate::kTlsPathBufferBytes] = "";
  char key_path[peergate::kTlsPathBufferBytes] = "";
  // LoadSettings has refused longer paths already.
  CopyPath(settings.tls_cert, cert_path);
  CopyPath(settings.tls_key, key_path);

  if (!setting_errors.empty()) {
    for (const std::string& error : setting_errors) {
      report_failure(error);
    }
    return 0;
  }
  CallInfo_t call;
  call.call_id = command.call_id;
  RTC_LOG(LS_ERROR) << peergate::kCallId << call.call_id;

  MYSQL mysql;
  peergate::StoreFailure store_failure;
  if (open_db_connection(&mysql, settings.db, &store_failure) == -1) {
    RTC_LOG(LS_ERROR) << peergate::kOpenDbFailed;
    report_failure(peergate::DescribeStoreFailure(store_failure, settings.db));
    return 0;
  }
  RTC_LOG(LS_ERROR) << peergate::kOpenDbConnection;
  if (GetCallInfo(&mysql, &call, &store_failure) == -1) {
    RTC_LOG(LS_ERROR) << peergate::kGetCallInfoError;
    report_failure(peergate::DescribeStoreFailure(store_failure, settings.db));
    mysql_close(&mysql);
    return 0;
  }
  RTC_LOG(LS_ERROR) << peergate::kGetCallInfo;

  if (settings.tls_key == peergate::kTestServerKeyPath) {
    RTC_LOG(LS_WARNING) << peergate::kPublicTestKey << peergate::kTestServerKeyPath
                        << peergate::kPublicTestKeyAdvice;
  }

  WebsocketAdmission websocket_admission(settings.allowed_origins, settings.signalling_secret,
                                         settings.max_connections, call.call_id);
  admission = &websocket_admission;
  peergate::ConnectionBudget budget = peergate::ConnectionBudget::ForThisProcess();
  connection_budget = &budget;

  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = call.ws_port;
  info.iface = nullptr;
  info.protocols = protocols;
  info.ssl_cert_filepath = cert_path;
  info.ssl_private_key_filepath = key_path;
  info.gid = -1;
  info.uid = -1;
  // No client certificates are asked for, so the system's CA store would
  // only cost about a tenth of a second of start-up to load.
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_VALIDATE_UTF8 |
                 LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS;
  peergate::HardenWebsocketServer(&info);
  context = lws_create_context(&info);
  if (context == nullptr) {
    RTC_LOG(LS_ERROR) << peergate::kWebsocketInitFailed;
    report_failure(peergate::DescribeWebsocketServerFailure(settings.tls_cert, settings.tls_key,
                                                            call.ws_port));
    mysql_close(&mysql);
    return 0;
  }

  // A supervisor or `kill` sends SIGTERM, a closed terminal SIGHUP: each
  // ends the call as cleanly as the unit's SIGINT.
  for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(stop_signal, sighandler);
  }
  rtc::InitializeSSL();

  // The settings take no other packet time than the encoder's.
  RTC_CHECK(webrtc::DeviceVoiceOpusEncoder::SetPacketMsToUse(settings.opus_ptime_ms));
  // The main thread becomes WebRTC's signalling thread over a socket server
  // that wakes the websocket service; the peer session's assembly takes it
  // as it is.
  WebsocketServiceWaker waker(context);
  rtc::AutoSocketServerThread main_thread(&waker);
  context_to_wake.store(context);
  // The media library's threads start here, and the bridge's later from one
  // of them: all inherit this mask, so that a stop signal is the main
  // thread's alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stop_signals, stop_signal);
  }
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  pc = new Webrtc_peer_connection(call.audio_port, call.device_address, settings.audio_processing);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);

  CallStatisticsReporter statistics(*pc, call.call_id, settings.stats_dir);
  ServeCall(&mysql, &call, &main_thread, &waker, &statistics);
  statistics.Finish();

  mysql_close(&mysql);
  context_to_wake.store(nullptr);
  waker.Detach();
  lws_context_destroy(context);
  delete pc;
  rtc::CleanupSSL();
  closelog();
  return 0;
}
