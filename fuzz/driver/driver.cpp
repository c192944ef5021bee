// The fuzz driver: one binary per target, linked with the target's fuzz_one().
//
//   fuzz_<target> fuzz   [--root=DIR] [--seconds=N] [--seed=N] [--runs=N]
//       Coverage-guided fuzzing: starts from the saved corpus and writes every input that reaches
//       new coverage to DIR/corpus/<target>/. A failing input goes to DIR/crashes/<target>/; a
//       broken invariant or an exception is reported once per check and fuzzing goes on, any
//       other failure ends the process. The exit status is 1 when anything failed.
//   fuzz_<target> merge  [--root=DIR]
//       Minimises the saved corpus: keeps the seeds ("seed-*") and, smallest first, only the files
//       that reach edges the files before them did not.
//   fuzz_<target> replay [--root=DIR]
//       Runs every file of DIR/corpus/<target>/ and DIR/regressions/<target>/ (the CTest test).
//   fuzz_<target> run FILE...
//       Runs the given inputs (to reproduce a failure).
//
// Common options: --timeout=S (one input, default 10), --malloc-limit-mb=N (one allocation,
// default 512), --max-len=N (longest mutated input).
//
// A failure is a sanitizer report, an uncaught exception (a fatal error of the code under test
// included), a broken invariant (fail()), an input that runs longer than the timeout, an
// allocation over the limit, or memory the input leaks.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/driver/coverage.hpp"
#include "fuzz/driver/fuzz.hpp"

// Sanitizer runtime entry points; absent (null) in builds without sanitizers.
extern "C" {
void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*))
    __attribute__((weak));
int __lsan_do_recoverable_leak_check() __attribute__((weak));
}

namespace qelvish::fuzz {

// The target's name ("url"), defined by a source the build writes for each target: the driver is
// compiled once and linked into every target.
extern const char* const target_name;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the input being run, for the failure handlers ----

// A failure fuzzing goes on after: a broken invariant, or an exception out of the code under test.
struct Broken {
  std::string site;  // the check, or the exception's message
  std::string what;
};

struct Current {
  bool recover = false;  // fuzzing: fail() throws Broken instead of aborting
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string file;       // replay and run: where the input came from
  std::string crash_dir;  // fuzz: where failing inputs go (empty: not saved)
  std::atomic<bool> in_run{false};
  std::atomic<std::int64_t> started_ns{0};
  int timeout_s = 10;
  std::size_t malloc_limit = std::size_t{512} << 20;
  std::atomic<std::size_t> mallocs{0}, frees{0}, largest{0};
  std::atomic<bool> reported{false};
};
Current cur;

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void write_err(const char* s) {
  ssize_t r = ::write(2, s, std::strlen(s));
  (void)r;
}

std::uint64_t fnv1a(const std::uint8_t* d, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 0x100000001b3ull;
  return h;
}

void hex64(std::uint64_t v, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i, v >>= 4) out[i] = digits[v & 15];
  out[16] = 0;
}

std::string hex_name(const std::string& s) {
  char name[17];
  hex64(fnv1a(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), name);
  return name;
}

// Says where the failing input is, saving it first when fuzzing. Runs inside signal handlers and
// the sanitizers' death callback, so it keeps to plain system calls.
void report_failure(const char* kind) {
  if (cur.reported.exchange(true)) return;
  write_err("\nfuzz: ");
  write_err(kind);
  if (!cur.file.empty()) {
    write_err(" while running ");
    write_err(cur.file.c_str());
    write_err("\n");
    return;
  }
  if (cur.crash_dir.empty() || !cur.in_run.load()) {
    write_err("\n");
    return;
  }
  char name[17];
  hex64(fnv1a(cur.data, cur.size), name);
  std::string path = cur.crash_dir + "/" + kind + "-" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::size_t off = 0;
    while (off < cur.size) {
      ssize_t n = ::write(fd, cur.data + off, cur.size - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(fd);
    write_err("; input saved to ");
    write_err(path.c_str());
  }
  write_err("\n");
}

void on_sanitizer_death() {
  report_failure("crash");
}

void on_signal(int sig) {
  if (sig == SIGALRM) {
    if (!cur.in_run.load()) return;
    if (now_ns() - cur.started_ns.load() < static_cast<std::int64_t>(cur.timeout_s) * 1000000000)
      return;
    report_failure("timeout");
    ::_exit(70);
  }
  report_failure("crash");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_malloc(const volatile void*, std::size_t size) {
  if (!cur.in_run.load(std::memory_order_relaxed)) return;
  cur.mallocs.fetch_add(1, std::memory_order_relaxed);
  if (size > cur.largest.load(std::memory_order_relaxed))
    cur.largest.store(size, std::memory_order_relaxed);
  if (size > cur.malloc_limit) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "\nfuzz: allocation of %zu bytes over the limit of %zu\n", size,
                  cur.malloc_limit);
    write_err(buf);
    report_failure("oom");
    ::_exit(71);
  }
}

void on_free(const volatile void*) {
  if (cur.in_run.load(std::memory_order_relaxed)) cur.frees.fetch_add(1, std::memory_order_relaxed);
}

void install_handlers() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_sanitizer_death);
  if (__sanitizer_install_malloc_and_free_hooks)
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  // SIGSEGV, SIGBUS and SIGFPE are the sanitizer's (it reports and calls the death callback).
  for (int sig : {SIGABRT, SIGILL, SIGALRM}) sigaction(sig, &sa, nullptr);
  itimerval tv{};
  tv.it_interval.tv_sec = 1;
  tv.it_value.tv_sec = 1;
  setitimer(ITIMER_REAL, &tv, nullptr);
  std::set_terminate([] {
    write_err("\nfuzz: terminate called\n");
    std::abort();
  });
}

// ---- running one input ----

// One pass of fuzz_one; sets `unbalanced` when the pass freed fewer blocks than it allocated.
std::optional<Broken> run_once(const std::uint8_t* data, std::size_t size, bool& unbalanced) {
  cur.mallocs = 0;
  cur.frees = 0;
  cur.largest = 0;
  cov::reset();
  cur.started_ns = now_ns();
  cur.in_run = true;
  std::optional<Broken> broken;
  try {
    try {
      fuzz_one(data, size);
    } catch (const Broken&) {
      throw;
    } catch (const std::exception& e) {
      fail(std::string("uncaught exception: ") + e.what(), e.what());
    } catch (...) {
      fail("uncaught exception of an unknown type", "unknown exception");
    }
  } catch (Broken& b) {
    broken = std::move(b);
  }
  cur.in_run = false;
  unbalanced = cur.mallocs.load() > cur.frees.load();
  return broken;
}

// Runs the input from a buffer of exactly its size, so that reads past its end are caught.
std::optional<Broken> run_input(const std::string& input) {
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(buf.get(), input.data(), input.size());
  cur.data = buf.get();
  cur.size = input.size();
  bool unbalanced = false;
  std::optional<Broken> broken = run_once(buf.get(), input.size(), unbalanced);
  // Blocks left allocated may be a cache filled on first use: a second pass tells, and only
  // when that one leaves blocks too does the leak checker scan the heap.
  if (!broken && unbalanced && __lsan_do_recoverable_leak_check) {
    broken = run_once(buf.get(), input.size(), unbalanced);
    if (!broken && unbalanced && __lsan_do_recoverable_leak_check() != 0) {
      cur.in_run = true;
      report_failure("leak");
      ::_exit(72);
    }
  }
  cur.data = nullptr;
  cur.size = 0;
  return broken;
}

// Saves an input that broke an invariant, once per check; true when the check is new.
bool keep_broken(const Broken& b, const std::string& input, std::set<std::string>& sites) {
  if (!sites.insert(b.site).second) return false;
  const fs::path path = fs::path(cur.crash_dir) / ("fail-" + hex_name(input));
  std::ofstream(path, std::ios::binary) << input;
  std::fprintf(stderr, "fuzz: %s\nfuzz: input saved to %s\n", b.what.c_str(), path.c_str());
  return true;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.') out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- coverage bookkeeping ----

// Hit counts fall into eight buckets (1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+); an input is
// interesting when it reaches an edge, or a bucket of an edge, never seen before.
class Seen {
 public:
  Seen() : bits_(cov::kMapSize, 0) {}

  // Adds the current run's coverage; returns how many (edge, bucket) pairs were new, or with
  // `edges_only` how many edges.
  std::size_t merge(bool edges_only = false) {
    std::size_t added = 0;
    const auto* words = reinterpret_cast<const std::uint64_t*>(cov::counters);
    for (std::size_t w = 0; w < cov::kMapSize / 8; ++w) {
      if (words[w] == 0) continue;
      for (std::size_t i = w * 8; i < w * 8 + 8; ++i) {
        const std::uint8_t c = cov::counters[i];
        if (c == 0) continue;
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << bucket(c));
        if (bits_[i] & bit) continue;
        const bool new_edge = bits_[i] == 0;
        edges_ += new_edge;
        bits_[i] |= bit;
        added += !edges_only || new_edge;
      }
    }
    return added;
  }
  std::size_t edges() const { return edges_; }

 private:
  static unsigned bucket(std::uint8_t c) {
    if (c <= 3) return c - 1u;
    if (c < 8) return 3;
    if (c < 16) return 4;
    if (c < 32) return 5;
    if (c < 128) return 6;
    return 7;
  }
  std::vector<std::uint8_t> bits_;
  std::size_t edges_ = 0;
};

// ---- mutation ----

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<std::string> dict, std::size_t max_len)
      : rng_(seed), dict_(std::move(dict)), max_len_(max_len) {}

  // Applies one to eight random edits; `corpus` supplies splice partners.
  void mutate(std::string& d, const std::vector<std::string>& corpus) {
    const std::size_t limit = std::max(max_len_, d.size());
    const int n = 1 << below(4);
    for (int i = 0; i < n; ++i) {
      one(d, corpus);
      if (d.size() > limit) d.resize(limit);
    }
  }

 private:
  std::uint64_t rnd() { return rng_(); }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rnd() % n); }
  std::size_t pos(const std::string& d) { return below(d.size() + 1); }
  // A length, mostly short.
  std::size_t span(std::size_t most) {
    std::size_t n = below(8) == 0 ? below(most + 1) : 1 + below(std::min<std::size_t>(most, 8));
    return std::min(n, most);
  }

  void one(std::string& d, const std::vector<std::string>& corpus) {
    switch (below(13)) {
      case 0:  // flip a bit
        if (d.empty()) break;
        d[below(d.size())] ^= static_cast<char>(1u << below(8));
        return;
      case 1:  // a random byte
        if (d.empty()) break;
        d[below(d.size())] = static_cast<char>(rnd());
        return;
      case 2: {  // an interesting byte
        static const char bytes[] = {0,    1,    0x7f, '\x80', '\xff', '\n', '\r', '\t', ' ', '"',
                                     '\\', '\'', '`',  '0',    '9',    '/',  '%',  '{',  '}', '(',
                                     ')',  '[',  ']',  ':',    ';',    ',',  '.',  '*'};
        char b = bytes[below(sizeof bytes)];
        if (!d.empty() && below(2))
          d[below(d.size())] = b;
        else
          d.insert(pos(d), 1, b);
        return;
      }
      case 3: {  // insert a few random or repeated bytes
        std::size_t n = 1 + below(4);
        std::string s;
        char rep = static_cast<char>(rnd());
        for (std::size_t i = 0; i < n; ++i) s += below(2) ? rep : static_cast<char>(rnd());
        d.insert(pos(d), s);
        return;
      }
      case 4: {  // erase a range
        if (d.empty()) break;
        std::size_t at = below(d.size());
        d.erase(at, span(d.size() - at));
        return;
      }
      case 5: {  // duplicate a range somewhere else
        if (d.empty()) break;
        std::size_t at = below(d.size());
        std::string piece = d.substr(at, span(d.size() - at));
        d.insert(pos(d), piece);
        return;
      }
      case 6: {  // copy a range over another place
        if (d.size() < 2) break;
        std::size_t from = below(d.size()), to = below(d.size());
        std::size_t n = std::min({span(d.size()), d.size() - from, d.size() - to});
        std::string piece = d.substr(from, n);
        d.replace(to, n, piece);
        return;
      }
      case 7:
      case 8: {  // a dictionary piece, inserted or written over
        if (dict_.empty()) break;
        const std::string& w = dict_[below(dict_.size())];
        std::size_t at = pos(d);
        if (below(3) == 0 && at + w.size() <= d.size())
          d.replace(at, w.size(), w);
        else
          d.insert(at, w);
        return;
      }
      case 9: {  // splice: a prefix of this input and a suffix of another
        if (corpus.empty()) break;
        const std::string& o = corpus[below(corpus.size())];
        std::size_t a = pos(d), b = below(o.size() + 1);
        if (below(2))
          d = d.substr(0, a) + o.substr(b);
        else
          d.insert(a, o.substr(b, span(o.size() - b)));
        return;
      }
      case 10:
        if (cmp_operand(d)) return;
        break;
      case 11:
        if (number(d)) return;
        break;
      case 12:  // truncate
        if (d.empty()) break;
        d.resize(below(d.size()));
        return;
    }
    d.insert(pos(d), 1, static_cast<char>(rnd()));
  }

  // Writes an operand of a comparison the code under test made: raw little-endian bytes of its
  // width, or its decimal text.
  bool cmp_operand(std::string& d) {
    const cov::CmpOperands& c = cov::cmps[below(cov::kCmpSlots)];
    if (c.width == 0) return false;
    const std::uint64_t v = below(2) ? c.b : c.a;
    std::string s;
    if (below(2)) {
      s = std::to_string(v);
    } else {
      for (unsigned i = 0; i < c.width && i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    }
    std::size_t at = pos(d);
    if (below(2) && at + s.size() <= d.size())
      d.replace(at, s.size(), s);
    else
      d.insert(at, s);
    return true;
  }

  // Rewrites a run of decimal digits: a boundary value, a step from it, or a random one.
  bool number(std::string& d) {
    if (d.empty()) return false;
    std::size_t at = below(d.size());
    std::size_t b = d.find_first_of("0123456789", at);
    if (b == std::string::npos) b = d.find_first_of("0123456789");
    if (b == std::string::npos) return false;
    std::size_t e = d.find_first_not_of("0123456789", b);
    if (e == std::string::npos) e = d.size();
    unsigned long long v = 0;
    for (std::size_t i = b; i < e && i < b + 19; ++i)
      v = v * 10 + static_cast<unsigned>(d[i] - '0');
    static const unsigned long long special[] = {0,
                                                 1,
                                                 127,
                                                 128,
                                                 255,
                                                 256,
                                                 65535,
                                                 65536,
                                                 2147483647,
                                                 2147483648u,
                                                 4294967295u,
                                                 4294967296ull,
                                                 268435456,
                                                 268435457,
                                                 9223372036854775807ull,
                                                 18446744073709551615ull};
    std::string s;
    switch (below(5)) {
      case 0:
        s = std::to_string(special[below(std::size(special))]);
        break;
      case 1:
        s = std::to_string(v + 1);
        break;
      case 2:
        s = std::to_string(v - (v > 0));
        break;
      case 3:
        s = std::to_string(d.size());
        break;
      default:
        s = std::to_string(rnd() % 1000);
        break;
    }
    if (below(16) == 0) s = "1" + std::string(20, '0');  // past 64 bits
    d.replace(b, e - b, s);
    return true;
  }

  std::mt19937_64 rng_;
  std::vector<std::string> dict_;
  std::size_t max_len_;
};

// ---- modes ----

struct Options {
  std::string mode;
  fs::path root = "fuzz";
  double seconds = 60;
  std::uint64_t seed = 0;
  std::uint64_t runs = 0;  // 0: no limit
  std::size_t max_len = 0;
  std::vector<std::string> files;
};

fs::path dir_of(const Options& o, const char* kind) {
  return o.root / kind / target_name;
}

int replay(const Options& o) {
  const fs::path corpus = dir_of(o, "corpus"), regressions = dir_of(o, "regressions");
  std::vector<fs::path> files = files_in(corpus);
  const std::vector<fs::path> more = files_in(regressions);
  files.insert(files.end(), more.begin(), more.end());
  if (files.empty()) {
    std::fprintf(stderr, "fuzz: no saved inputs in %s\n", corpus.c_str());
    return 1;
  }
  for (const fs::path& f : files) {
    cur.file = f.string();
    run_input(read_file(f));
  }
  cur.file.clear();
  std::printf("%s: replayed %zu inputs\n", target_name, files.size());
  return 0;
}

int run_files(const Options& o) {
  for (const std::string& f : o.files) {
    cur.file = f;
    run_input(read_file(f));
    std::printf("%s: ran %s\n", target_name, f.c_str());
  }
  return 0;
}

int merge(const Options& o) {
  Seen seen;
  for (const fs::path& f : files_in(dir_of(o, "regressions"))) {
    cur.file = f.string();
    run_input(read_file(f));
    seen.merge();
  }
  // Hand-written seeds ("seed-*") stay; they count as covered first.
  std::vector<std::pair<std::string, fs::path>> files;
  for (const fs::path& f : files_in(dir_of(o, "corpus"))) {
    if (f.filename().string().starts_with("seed-")) {
      cur.file = f.string();
      run_input(read_file(f));
      seen.merge();
      continue;
    }
    files.emplace_back(read_file(f), f);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  std::size_t kept = 0;
  for (const auto& [data, path] : files) {
    cur.file = path.string();
    run_input(data);
    if (!cov::instrumented()) {
      std::fprintf(stderr, "fuzz: merge needs the instrumented build (make fuzz)\n");
      return 1;
    }
    if (seen.merge(true) > 0) {
      ++kept;
    } else {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
  cur.file.clear();
  std::printf("%s: kept %zu of %zu corpus files (%zu edges)\n", target_name, kept, files.size(),
              seen.edges());
  return 0;
}

int fuzz_loop(const Options& o) {
  const fs::path corpus_dir = dir_of(o, "corpus"), crash_dir = dir_of(o, "crashes");
  std::error_code ec;
  fs::create_directories(corpus_dir, ec);
  fs::create_directories(crash_dir, ec);
  cur.crash_dir = crash_dir.string();
  cur.recover = true;

  Seen seen;
  std::set<std::string> sites;
  std::size_t failures = 0;
  std::vector<std::string> corpus;
  std::vector<fs::path> seeds = files_in(corpus_dir);
  const std::vector<fs::path> regs = files_in(dir_of(o, "regressions"));
  seeds.insert(seeds.end(), regs.begin(), regs.end());
  for (const fs::path& f : seeds) {
    std::string data = read_file(f);
    if (auto b = run_input(data)) {
      failures += keep_broken(*b, data, sites);
      continue;
    }
    if (seen.merge() > 0) corpus.push_back(std::move(data));
  }
  if (corpus.empty()) {
    run_input("");
    seen.merge();
    corpus.emplace_back();
  }
  if (!cov::instrumented()) {
    std::fprintf(stderr, "fuzz: the code under test is not instrumented; build with make fuzz\n");
    return 1;
  }
  const std::uint64_t seed =
      o.seed ? o.seed : static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  std::printf("%s: %zu seeds, %zu kept, %zu edges, seed %llu\n", target_name, seeds.size(),
              corpus.size(), seen.edges(), static_cast<unsigned long long>(seed));
  std::fflush(stdout);

  Mutator mut(seed, dictionary(), o.max_len ? o.max_len : max_input_len());
  const auto start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  auto next_status = start + std::chrono::seconds(10);
  std::uint64_t runs = 0, added = 0;
  std::mt19937_64 pick(seed ^ 0x5bd1e995);
  while (Clock::now() < deadline && (o.runs == 0 || runs < o.runs)) {
    // Half the time one of the newest quarter of the corpus, else any.
    std::size_t i = pick() % corpus.size();
    if (pick() % 2 == 0) i = corpus.size() - 1 - pick() % (corpus.size() / 4 + 1);
    std::string input = corpus[i];
    mut.mutate(input, corpus);
    ++runs;
    if (auto b = run_input(input)) {
      failures += keep_broken(*b, input, sites);
      continue;
    }
    if (seen.merge() > 0) {
      ++added;
      std::ofstream(corpus_dir / hex_name(input), std::ios::binary) << input;
      corpus.push_back(std::move(input));
    }
    if (Clock::now() >= next_status) {
      next_status += std::chrono::seconds(10);
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%s: %llu runs (%.0f/s), %zu edges, corpus %zu (+%llu)\n", target_name,
                  static_cast<unsigned long long>(runs), runs / secs, seen.edges(), corpus.size(),
                  static_cast<unsigned long long>(added));
      std::fflush(stdout);
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s: done, %llu runs in %.0f s, %zu edges, %llu new inputs, %zu failures\n",
              target_name, static_cast<unsigned long long>(runs), secs, seen.edges(),
              static_cast<unsigned long long>(added), failures);
  return failures == 0 ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: fuzz_%s fuzz|merge|replay [--root=DIR] [--seconds=N] [--seed=N] [--runs=N]\n"
               "       fuzz_%s run FILE...\n"
               "options: --timeout=S --malloc-limit-mb=N --max-len=N\n",
               target_name, target_name);
  return 2;
}

}  // namespace

void fail(std::string_view what, std::string_view site) {
  if (cur.recover && cur.in_run.load())
    throw Broken{std::string(site.empty() ? what : site), std::string(what)};
  std::string msg = "\nfuzz: invariant broken: " + std::string(what) + "\n";
  write_err(msg.c_str());
  std::abort();
}

std::size_t largest_alloc() {
  return cur.largest.load();
}

}  // namespace qelvish::fuzz

int main(int argc, char** argv) {
  using namespace qelvish::fuzz;
  if (argc < 2) return usage();
  Options o;
  o.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string_view flag) -> std::optional<std::string> {
      if (a.rfind(flag, 0) == 0) return a.substr(flag.size());
      return std::nullopt;
    };
    if (auto v = value("--root="))
      o.root = *v;
    else if (auto v = value("--seconds="))
      o.seconds = std::stod(*v);
    else if (auto v = value("--seed="))
      o.seed = std::stoull(*v);
    else if (auto v = value("--runs="))
      o.runs = std::stoull(*v);
    else if (auto v = value("--max-len="))
      o.max_len = std::stoull(*v);
    else if (auto v = value("--timeout="))
      cur.timeout_s = std::stoi(*v);
    else if (auto v = value("--malloc-limit-mb="))
      cur.malloc_limit = std::stoull(*v) << 20;
    else if (a.rfind("--", 0) == 0)
      return usage();
    else
      o.files.push_back(a);
  }
  install_handlers();
  if (o.mode == "fuzz") return fuzz_loop(o);
  if (o.mode == "merge") return merge(o);
  if (o.mode == "replay") return replay(o);
  if (o.mode == "run" && !o.files.empty()) return run_files(o);
  return usage();
}
