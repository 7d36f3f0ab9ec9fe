// Cost of serving one input line while many other sockets sit idle: buffered lines
// and output flushes must not walk the idle sockets. Run: build/bench/server_bench.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "net/line_buffer.h"
#include "net/socket_table.h"

namespace {

void BM_LineBufferCut(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() + 40 < READ_CHUNK) chunk += "f 1 !33445566778899:;<=>?@ABCDEFGH\xff";
  for (auto _ : state) {
    LineBuffer buffer;
    auto first = buffer.take_chunk(chunk);
    benchmark::DoNotOptimize(first);
    while (buffer.has_line()) benchmark::DoNotOptimize(buffer.take_buffered_line());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_LineBufferCut);

// One busy socket among `idle` others: each iteration takes one buffered line and
// flushes output, as one pass of the main loop does.
void BM_BufferedLineAmongIdleSockets(benchmark::State& state) {
  set_log_verbosity(0);
  SocketTable table;
  std::vector<Socket> owned;
  std::vector<int> peers;
  for (int i = 0; i < state.range(0); ++i) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) break;
    owned.push_back(table.add(fds[0], 0));
    peers.push_back(fds[1]);
  }
  int busy[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, busy);
  const Socket busy_socket = table.add(busy[0], 0);
  std::string burst;
  for (int i = 0; i < 50; ++i) burst += "pline 1 hello\xff";

  std::string line;
  for (auto _ : state) {
    state.PauseTiming();
    if (::write(busy[1], burst.data(), burst.size()) < 0) break;
    table.wait_for_ready();
    benchmark::DoNotOptimize(table.take_line(busy[0], line));  // reads the burst
    state.ResumeTiming();
    for (int i = 1; i < 50; ++i) {
      // A pass: the socket holding a buffered line is ready without the kernel.
      table.wait_for_ready();
      for (const int fd : table.ready_sockets()) {
        benchmark::DoNotOptimize(table.take_line(fd, line));
      }
      table.flush_output();
    }
  }
  state.SetItemsProcessed(state.iterations() * 49);
  owned.clear();
  for (int fd : peers) ::close(fd);
  ::close(busy[1]);
}
BENCHMARK(BM_BufferedLineAmongIdleSockets)->Arg(10)->Arg(1000)->Arg(5000);

// A pass over a peer that never reads, with `megabytes` queued for it: the flush
// costs one failed write, whatever the size of the queue.
void BM_FlushToPeerThatNeverReads(benchmark::State& state) {
  set_log_verbosity(0);
  SocketTable table;
  int stuck[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, stuck);
  const Socket stuck_socket = table.add(stuck[0], 0);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < state.range(0); ++i) table.send_text(stuck[0], block);
  for (auto _ : state) {
    table.flush_output();
    table.send_text(stuck[0], "pline 1 hello\xff");
  }
  ::close(stuck[1]);
}
BENCHMARK(BM_FlushToPeerThatNeverReads)->Arg(1)->Arg(64);

}  // namespace
