// dns-bench-upstream THREADS
//
// The benchmark's upstream: the tests' resolver (one A record to every name) on a free loopback
// port, answering on THREADS threads. Prints "listening 127.0.0.1:PORT" and answers until
// SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "support/test_dns_upstream.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before the threads start, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  vantrel::testing::TestDnsUpstream upstream(300, threads > 0 ? threads : 1);
  std::printf("listening %s\n", upstream.address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  return 0;
}
