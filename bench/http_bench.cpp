// The transport against its peer, libcurl, in the same run on the same loopback server:
// 1000 sequential POSTs of a 100 KB multipart form (each on a new connection, as the service
// posts), and CompressText on 10 MB of export-like text (MB/s and the ratio).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "exchange/compress_text.h"
#include "exchange/http_client.h"
#include "support/loopback_http_server.h"

namespace {

using vel::exchange::HttpClient;
using vel::exchange::MultipartForm;
using vel::testing::LoopbackHttpServer;

// Lines like the service's table exports: dates, times, numbers, Cyrillic names, TABs.
std::string ExportLikeText(std::size_t size) {
  // Raw byte strings, picked at random into each line as they stand.
  static const char* const kSurnames[] = {"\xC8\xE2\xE0\xED\xEE\xE2", "\xCF\xE5\xF2\xF0\xEE\xE2",
                                          "\xD1\xE8\xE4\xEE\xF0\xEE\xE2\xE0",
                                          "\xCA\xF3\xE7\xED\xE5\xF6\xEE\xE2"};
  static const char* const kNames[] = {"\xC8\xE2\xE0\xED", "\xCC\xE0\xF0\xE8\xFF",
                                       "\xCF\xE5\xF2\xF0", "\xC0\xED\xED\xE0"};
  // A fixed seed makes every call produce the same text, so both clients post and compress
  // identical bytes.
  std::mt19937 random(2026);
  std::string text;
  // The extra 256 bytes cover the last line running past size before the cut below.
  text.reserve(size + 256);
  while (text.size() < size) {
    const unsigned day = 1 + random() % 28;
    const unsigned month = 1 + random() % 12;
    // One line of TAB-separated date, time, number, name and amount, ended by CRLF; month 3 and
    // day 7 give 20260307, hours run 8 to 17 and minutes 10 to 59.
    text += "2026" + std::string(month < 10 ? "0" : "") + std::to_string(month) +
            (day < 10 ? "0" : "") + std::to_string(day) + "\t" + std::to_string(8 + random() % 10) +
            ":" + std::to_string(10 + random() % 50) + "\t" + std::to_string(random() % 100000) +
            "\t" + kSurnames[random() % 4] + " " + kNames[random() % 4] + "\t" +
            std::to_string(random() % 1000) + "," + std::to_string(random() % 100) + "\r\n";
  }
  // Cut to exactly size bytes, which may end the text mid-line.
  text.resize(size);
  return text;
}

MultipartForm HundredKilobyteForm() {
  // A fixed time instead of the clock, so the form is the same in every run.
  MultipartForm form(vel::DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}));
  form.AddField("version", "602");
  form.AddField("soft", "1");
  // 102,400 bytes of text make up most of the form.
  form.AddField("nomer", ExportLikeText(100 * 1024));
  form.AddField("data", "pong");
  return form;
}

// Answers each POST and closes, as the booking server behind a HTTP/1.0 request does.
LoopbackHttpServer::Handler BookingServer() {
  // Content-Length 15 is the length of 123&nomer&1&2&3, which is why both clients check for a
  // 15-byte reply; kClose ends the connection after each answer.
  return vel::testing::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n123&nomer&1&2&3",
                                  vel::testing::AfterReply::kClose);
}

constexpr int kPosts = 1000;

void BM_PostForm_vel(benchmark::State& state) {
  LoopbackHttpServer server(BookingServer());
  const MultipartForm form = HundredKilobyteForm();
  const std::string url = server.Url("/medic/server.php?id=12&pass=abc");
  HttpClient client;
  for (auto _ : state) {
    const std::string reply = client.PostForm(url, form);
    if (reply.size() != 15) state.SkipWithError("unexpected reply");
  }
  // Bytes processed count the form's content length per POST; the reply is not counted.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(form.ContentLength()));
}
BENCHMARK(BM_PostForm_vel)
    ->Iterations(kPosts)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// libcurl's write callback: appends each piece of the reply to the string passed as WRITEDATA and
// returns the full byte count, since a smaller return makes libcurl abort the transfer.
std::size_t CollectReply(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl set up to post the very bytes our client posts: HTTP/1.0, the form's Content-Type,
// no 100-continue round trip, a fresh connection each time.
class CurlPoster {
 public:
  CurlPoster(const std::string& url, const MultipartForm& form)
      : url_(url), body_(form.Body()), curl_(curl_easy_init()) {
    if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
    // The header list stays in headers_ until the destructor, as libcurl reads it on every
    // perform.
    headers_ = curl_slist_append(headers_, ("Content-Type: " + form.ContentType()).c_str());
    // An Expect header with no value removes the one libcurl would add for a body of this size.
    headers_ = curl_slist_append(headers_, "Expect:");
    headers_ = curl_slist_append(headers_, "Accept: text/html, */*");
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
    // The explicit size keeps libcurl from taking the body's length with strlen.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CollectReply);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
    // A new connection per perform, matching the server closing after each reply.
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
  }
  ~CurlPoster() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  CurlPoster(const CurlPoster&) = delete;
  CurlPoster& operator=(const CurlPoster&) = delete;

  // True when the expected reply came; otherwise false, with curl's reason in `error`.
  bool Post(std::string& error) {
    // Cleared first so the size check sees only this reply.
    reply_.clear();
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc != CURLE_OK) error = curl_easy_strerror(rc);
    // A transfer that succeeds but returns other than 15 bytes gives false with error left as it
    // was.
    return rc == CURLE_OK && reply_.size() == 15;
  }
  std::size_t body_size() const { return body_.size(); }

 private:
  std::string url_;
  std::string body_;
  std::string reply_;
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

void BM_PostForm_libcurl(benchmark::State& state) {
  LoopbackHttpServer server(BookingServer());
  // The handle is built once, outside the loop; each iteration is one perform.
  CurlPoster curl(server.Url("/medic/server.php?id=12&pass=abc"), HundredKilobyteForm());
  std::string error;
  for (auto _ : state) {
    if (!curl.Post(error)) state.SkipWithError(error.empty() ? "unexpected reply" : error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(curl.body_size()));
}
BENCHMARK(BM_PostForm_libcurl)
    ->Iterations(kPosts)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Both clients in turns, each timed on its own: other work on the machine then weighs on both
// alike. Counters: microseconds per POST of each and their ratio.
void BM_PostForm_interleaved(benchmark::State& state) {
  LoopbackHttpServer server(BookingServer());
  const MultipartForm form = HundredKilobyteForm();
  const std::string url = server.Url("/medic/server.php?id=12&pass=abc");
  HttpClient client;
  CurlPoster curl(url, form);
  std::string error;
  // Each client's total sums only its own half of every iteration.
  std::chrono::steady_clock::duration vel_time{}, curl_time{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (client.PostForm(url, form).size() != 15) state.SkipWithError("unexpected reply");
    const auto middle = std::chrono::steady_clock::now();
    if (!curl.Post(error)) state.SkipWithError(error.empty() ? "unexpected reply" : error.c_str());
    curl_time += std::chrono::steady_clock::now() - middle;
    vel_time += middle - start;
  }
  const double posts = static_cast<double>(state.iterations());
  // Turns a total into microseconds per POST: 350 ms over 1000 POSTs gives 350.
  const auto us = [posts](auto duration) {
    return std::chrono::duration<double, std::micro>(duration).count() / posts;
  };
  state.counters["vel_us"] = us(vel_time);
  state.counters["curl_us"] = us(curl_time);
  // Below 1 means our client took less time per POST than libcurl.
  state.counters["vel_per_curl"] = us(vel_time) / us(curl_time);
}
BENCHMARK(BM_PostForm_interleaved)
    ->Iterations(kPosts)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CompressText_10MB(benchmark::State& state) {
  const std::string text = ExportLikeText(10 * 1024 * 1024);
  std::size_t compressed = 0;
  for (auto _ : state) {
    // Compressed anew each iteration from the same 10 MB input.
    const std::string stream = vel::exchange::CompressText(text);
    compressed = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  // Input over output: 10,485,760 bytes compressed to 2,097,152 gives 5.
  state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(compressed);
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
// Three iterations, each compressing the full 10 MB.
BENCHMARK(BM_CompressText_10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Its own main instead of BENCHMARK_MAIN, so libcurl is set up before any handle is made and
// cleaned up after the last benchmark.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
