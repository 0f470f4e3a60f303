// The driver of a libFuzzer target where the compiler has none (the media
// library's build is gcc's): it runs the target on each input file named
// (every file of a named directory), then on inputs of random bytes until
// the time is up. It takes libFuzzer's spelling of the options it knows, so
// that a test can run either kind of build the same way:
//
//   target [-max_total_time=SECONDS] [-max_len=BYTES] [-seed=N]
//          [-artifact_prefix=PATH] [FILE|DIR...]
//
// Each random input is written to PATHlast-input before it runs, so that
// the one that brought the process down can be run again and kept as a
// seed; without -artifact_prefix, PATH is the program's own path and a dash
// (beside it in the build tree, never in the folder it was started from).
// Coverage does not guide it: the target itself has to turn random bytes
// into structured input.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

struct Options {
  double max_total_time_s = 0;
  size_t max_len = 4096;
  uint64_t seed = 0;
  std::optional<std::string> artifact_prefix;
  std::vector<std::string> paths;
};

std::string OwnPathPrefix() {
  std::error_code error;
  const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : own.string() + "-";
}

bool TakeOption(std::string_view argument, std::string_view name, std::string* value) {
  if (!argument.starts_with(name)) return false;
  *value = std::string(argument.substr(name.size()));
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string value;
    if (TakeOption(argument, "-max_total_time=", &value)) {
      options->max_total_time_s = std::atof(value.c_str());
    } else if (TakeOption(argument, "-max_len=", &value)) {
      options->max_len = std::strtoul(value.c_str(), nullptr, 10);
    } else if (TakeOption(argument, "-seed=", &value)) {
      options->seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (TakeOption(argument, "-artifact_prefix=", &value)) {
      options->artifact_prefix = value;
    } else if (argument.starts_with("-")) {
      std::cerr << "unknown option " << argument << "\n";
      return false;
    } else {
      options->paths.emplace_back(argument);
    }
  }
  return true;
}

void RunFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  size_t files = 0;
  for (const std::string& path : options.paths) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) {
          RunFile(entry.path());
          ++files;
        }
      }
    } else {
      RunFile(path);
      ++files;
    }
  }

  if (options.seed == 0) {
    options.seed =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::cerr << "fuzz driver: " << files << " files run; random inputs with -seed=" << options.seed
            << " for " << options.max_total_time_s << " s\n";
  const std::string last_input = options.artifact_prefix.value_or(OwnPathPrefix()) + "last-input";
  std::mt19937_64 random(options.seed);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(options.max_total_time_s);
  size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string bytes(random() % (options.max_len + 1), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(last_input, std::ios::binary | std::ios::trunc) << bytes;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++runs;
  }
  std::cerr << "fuzz driver: " << runs << " random inputs run\n";
  return 0;
}
