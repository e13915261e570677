// The transport against its peer, libcurl, in the same run on the same loopback server:
// 1000 sequential POSTs of a 100 KB multipart form (each on a new connection, as the service
// posts), and CompressText on 10 MB of export-like text (MB/s and the ratio).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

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
  static const char* const kSurnames[] = {"\xC8\xE2\xE0\xED\xEE\xE2", "\xCF\xE5\xF2\xF0\xEE\xE2",
                                          "\xD1\xE8\xE4\xEE\xF0\xEE\xE2\xE0",
                                          "\xCA\xF3\xE7\xED\xE5\xF6\xEE\xE2"};
  static const char* const kNames[] = {"\xC8\xE2\xE0\xED", "\xCC\xE0\xF0\xE8\xFF",
                                       "\xCF\xE5\xF2\xF0", "\xC0\xED\xED\xE0"};
  std::mt19937 random(2026);
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    const unsigned day = 1 + random() % 28;
    const unsigned month = 1 + random() % 12;
    text += "2026" + std::string(month < 10 ? "0" : "") + std::to_string(month) +
            (day < 10 ? "0" : "") + std::to_string(day) + "\t" + std::to_string(8 + random() % 10) +
            ":" + std::to_string(10 + random() % 50) + "\t" + std::to_string(random() % 100000) +
            "\t" + kSurnames[random() % 4] + " " + kNames[random() % 4] + "\t" +
            std::to_string(random() % 1000) + "," + std::to_string(random() % 100) + "\r\n";
  }
  text.resize(size);
  return text;
}

MultipartForm HundredKilobyteForm() {
  MultipartForm form(vel::DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}));
  form.AddField("version", "602");
  form.AddField("soft", "1");
  form.AddField("nomer", ExportLikeText(100 * 1024));
  form.AddField("data", "pong");
  return form;
}

// Answers each POST and closes, as the booking server behind a HTTP/1.0 request does.
LoopbackHttpServer::Handler BookingServer() {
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
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(form.ContentLength()));
}
BENCHMARK(BM_PostForm_vel)
    ->Iterations(kPosts)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

std::size_t CollectReply(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_PostForm_libcurl(benchmark::State& state) {
  LoopbackHttpServer server(BookingServer());
  const MultipartForm form = HundredKilobyteForm();
  const std::string body = form.Body();
  const std::string url = server.Url("/medic/server.php?id=12&pass=abc");
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + form.ContentType()).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  headers = curl_slist_append(headers, "Accept: text/html, */*");
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
  for (auto _ : state) {
    reply.clear();
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK || reply.size() != 15) state.SkipWithError(curl_easy_strerror(rc));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_PostForm_libcurl)
    ->Iterations(kPosts)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CompressText_10MB(benchmark::State& state) {
  const std::string text = ExportLikeText(10 * 1024 * 1024);
  std::size_t compressed = 0;
  for (auto _ : state) {
    const std::string stream = vel::exchange::CompressText(text);
    compressed = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(compressed);
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_CompressText_10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
