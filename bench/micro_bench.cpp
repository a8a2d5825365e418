// Micro-benchmarks of the hot pure code: the ICMP checksum, the telnet
// option negotiation and the profile file. Throughput figures, no goals;
// bench/run puts them into docs/benchmarks.md so that a regression shows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "net/ping_prober.h"
#include "net/telnet_negotiation.h"
#include "platform/profile_file.h"

namespace {

using namespace pingard;

// The fixed seed yields the same bytes on each run, so a change in throughput comes from the code
// and not from its input. Each byte is the low eight bits of one 32-bit draw.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

void BM_InternetChecksum(benchmark::State& state) {
  // The label names the case in docs/benchmarks.md.
  switch (state.range(0)) {
    case 40:
      state.SetLabel("ICMP checksum of an echo request (40 bytes)");
      break;
    case 1500:
      state.SetLabel("checksum of 1,500 bytes");
      break;
    // Takes whatever is neither 40 nor 1500, so a further Arg needs its own case or it is labelled
    // as 65,535 bytes.
    default:
      state.SetLabel("checksum of 65,535 bytes");
  }
  const std::string bytes = RandomBytes(static_cast<size_t>(state.range(0)), 7);
  // The input is built before this loop and so is not timed. DoNotOptimize keeps the compiler from
  // dropping a checksum nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(InternetChecksum(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// An echo request of the default payload, a full Ethernet frame, the largest datagram.
BENCHMARK(BM_InternetChecksum)->Arg(40)->Arg(1500)->Arg(65535);

// A megabyte of what a device sends: text lines with a command every few
// dozen bytes (option requests, escaped 255s, terminal-type sub-negotiations,
// go-aheads).
std::string MixedTelnetStream() {
  using namespace telnet;
  // A fixed seed again: the stream, and with it the mix of commands, is the same in each run.
  std::mt19937 generator(11);
  std::string stream;
  const std::string text = "Lab access point ready, uptime 12 days; type help\r\n";
  while (stream.size() < (1u << 20)) {
    // Appends a prefix of the 51-byte text, 1 to 51 bytes long. The line end is therefore complete
    // only when the full length is drawn.
    stream.append(text, 0, generator() % text.size() + 1);
    // Draws 0 to 4 append a command and 5 appends none, so about one piece in six runs straight
    // into the next text.
    switch (generator() % 6) {
      case 0:
        stream += {static_cast<char>(kIAC), static_cast<char>(kDO), static_cast<char>(kOptionEcho)};
        break;
      case 1:
        stream += {static_cast<char>(kIAC), static_cast<char>(kWILL),
                   static_cast<char>(kOptionSuppressGoAhead)};
        break;
      case 2:
        stream += {static_cast<char>(kIAC), static_cast<char>(kIAC)};
        break;
      case 3:
        stream += {static_cast<char>(kIAC),
                   static_cast<char>(kSB),
                   static_cast<char>(kOptionTerminalType),
                   static_cast<char>(kTerminalTypeSend),
                   static_cast<char>(kIAC),
                   static_cast<char>(kSE)};
        break;
      case 4:
        stream += {static_cast<char>(kIAC), static_cast<char>(kGA)};
        break;
      default:
        break;
    }
  }
  // The loop overshoots, so the stream is cut to exactly 1,048,576 bytes, possibly in the middle
  // of a command. The exact size matters: the argument 1 << 20 then covers it in one chunk and
  // picks the second label.
  stream.resize(1u << 20);
  return stream;
}

// The stream as packets of CHUNK bytes, the parser state carried across.
void BM_NegotiateTelnetBytes(benchmark::State& state) {
  const std::string stream = MixedTelnetStream();
  const size_t chunk = static_cast<size_t>(state.range(0));
  state.SetLabel(chunk < stream.size()
                     ? "telnet negotiation, 1 MiB of text and commands in 1,460-byte packets"
                     : "telnet negotiation, 1 MiB in one chunk");
  size_t replies = 0;
  for (auto _ : state) {
    // A new parser for each pass, so that no pass starts with the state the cut end of the stream
    // left behind.
    TelnetParser parser;
    const std::string_view all(stream);
    // The last substr is clamped to what is left: with 1460-byte chunks that is 718 full packets
    // and one of 296 bytes, 719 calls in a pass.
    for (size_t at = 0; at < all.size(); at += chunk) {
      TelnetChunkOutcome outcome = NegotiateTelnetBytes(parser, all.substr(at, chunk), "VT100");
      replies += outcome.Replies.size();
      benchmark::DoNotOptimize(outcome.Data.data());
      // The advanced state comes back in the outcome and must be moved into parser before the next
      // chunk; otherwise a command split between two packets would not be continued.
      parser = std::move(outcome.Parser);
    }
  }
  benchmark::DoNotOptimize(replies);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_NegotiateTelnetBytes)->Arg(1460)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A large profile file: 200 sections of 50 keys (about 10,000 lines, CR LF).
class LargeProfile {
 public:
  LargeProfile() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/pingard-bench-ini-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    path_ = directory_ + "/large.ini";
    std::ofstream out(path_, std::ios::binary);
    for (int section = 1; section <= 200; ++section) {
      out << "[Section" << section << "]\r\n";
      for (int key = 1; key <= 50; ++key) {
        // The number is distinct for each key, as key stays below 1000: section 200, key 50 gives
        // 200050.
        out << "Key" << key << "=\"value " << section * 1000 + key
            << " with some text to read\"\r\n";
      }
      out << "; a comment line kept as it is\r\n\r\n";
    }
  }
  ~LargeProfile() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  const std::string& Path() const { return path_; }
  // Asks the file system at each call, so after writes it gives the size of the file as it is
  // then.
  int64_t Size() const { return static_cast<int64_t>(std::filesystem::file_size(path_)); }

 private:
  std::string directory_;
  std::string path_;
};

void BM_ProfileReadLastKey(benchmark::State& state) {
  LargeProfile profile;
  const TIniFile file(profile.Path());
  state.SetLabel("profile file (10,000 lines, ~0.5 MB): one read of the last key");
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.ReadString("section200", "key50", ""));
  }
  // Counts the whole file for each iteration, although one value is returned.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * profile.Size());
}
BENCHMARK(BM_ProfileReadLastKey)->Unit(benchmark::kMicrosecond);

void BM_ProfileSnapshotRead1000Keys(benchmark::State& state) {
  LargeProfile profile;
  const TIniFile file(profile.Path());
  state.SetLabel("profile file: one snapshot, 1,000 reads from it");
  for (auto _ : state) {
    // Taken inside the timed loop, so its cost is part of the figure along with the reads.
    const IniSnapshot snapshot = file.Snapshot();
    // Steps through sections 1, 11, ... 191: 20 sections of 50 keys make the 1,000 reads. Building
    // the names is timed too.
    for (int section = 1; section <= 200; section += 10) {
      for (int key = 1; key <= 50; ++key) {
        benchmark::DoNotOptimize(snapshot.ReadString("Section" + std::to_string(section),
                                                     "Key" + std::to_string(key), ""));
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * profile.Size());
}
BENCHMARK(BM_ProfileSnapshotRead1000Keys)->Unit(benchmark::kMicrosecond);

// One write: the whole file is read, changed and replaced atomically.
void BM_ProfileWriteOneKey(benchmark::State& state) {
  LargeProfile profile;
  TIniFile file(profile.Path());
  int32_t value = 0;
  state.SetLabel("profile file: one write (read, change, atomic replace)");
  // The value rises with each iteration, so no write repeats the one before it.
  for (auto _ : state) file.WriteInteger("Section100", "Key25", ++value);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * profile.Size());
}
BENCHMARK(BM_ProfileWriteOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
