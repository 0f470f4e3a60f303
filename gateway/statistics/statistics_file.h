#ifndef GATEWAY_STATISTICS_STATISTICS_FILE_H_
#define GATEWAY_STATISTICS_STATISTICS_FILE_H_

#include <cstdint>
#include <string>

// A call's statistics file in a node exporter's textfile directory,
// peergate_call_CALL_ID.prom. Each write goes whole to a hidden temporary
// file in the same directory (a name the collector does not read) and is
// renamed over the last, so that a reader sees one complete file or the one
// before. Readable by all: the collector runs as a user of its own, and the
// service's umask would otherwise keep it out.
class StatisticsFile {
 public:
  StatisticsFile(const std::string& directory, uint32_t call_id);
  StatisticsFile(const StatisticsFile&) = delete;
  StatisticsFile& operator=(const StatisticsFile&) = delete;

  // 0, or -1 with the reason in `error`; nothing is left half written.
  // Something not this process's in the temporary file's place (a symbolic
  // link, another user's file, an empty directory of this user's) is
  // removed, not written through, and named in `warning`; a directory that
  // cannot go is left as it is and named in `error`, and the next write
  // tries again.
  int Write(const std::string& text, std::string* error, std::string* warning);
  // Removes the file (and a temporary one left by a failed write).
  void Remove();

  // How long a file goes unwritten before it counts as stale: a call's
  // process writes its file at least every 5 s, so one this old belongs to
  // a call that ended (kept for the scrapes after its end) or a process that
  // was killed.
  static constexpr int kStaleSeconds = 60;
  // Removes the stale call files (and temporary ones) of `directory`.
  static void RemoveStale(const std::string& directory);

  const std::string& path() const { return path_; }

 private:
  // The temporary file opened for writing, created by this call, or -1
  // with the reason in `error`.
  int CreateTemporary(std::string* error, std::string* warning);

  const std::string path_;
  const std::string temporary_path_;
};

#endif  // GATEWAY_STATISTICS_STATISTICS_FILE_H_
