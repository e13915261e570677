#include "standin/booking_standin.h"

#include <algorithm>

#include "core/ascii_case.h"
#include "core/error.h"
#include "core/text.h"

namespace vel::standin {

namespace {

// Each receive and send waits up to 15 seconds, and a request growing past 512 MiB is dropped.
constexpr std::chrono::milliseconds kWait{15000};
constexpr std::size_t kLargestRequest = 512 * 1024 * 1024;

// Fields whose values arrive as zlib streams and are inflated for the record.
bool IsCompressedField(std::string_view name) {
  return name == "spec" || name == "nomer" || name == "busynom";
}

// Searching starts at the first CR LF, so the request line is never taken for a header. Names
// compare without ASCII case, the value is trimmed, and an absent header gives "".
std::string HeaderValue(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    const auto end = head.find("\r\n", at);
    // When no CR LF follows, substr with npos takes the rest of the head.
    const std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && AsciiEqualsNoCase(line.substr(0, colon), name)) {
      return std::string(Trim(line.substr(colon + 1)));
    }
  }
  return {};
}

// Reads until `stop` says the bytes are complete; false when the client went away.
bool ReadUntil(platform::Socket& socket, std::string& bytes,
               const std::function<bool(const std::string&)>& stop) {
  char buffer[65536];
  // stop is checked before each receive, so body bytes that arrived with the head can complete the
  // request without another read.
  while (!stop(bytes)) {
    const auto received = socket.Receive(buffer, kWait);
    // A timeout, a closed connection or any other non-data status abandons the request unanswered.
    if (received.status != platform::ReceiveStatus::kData) return false;
    bytes.append(buffer, received.size);
    if (bytes.size() > kLargestRequest) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ServiceRequest::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.name);
  return names;
}

bool ServiceRequest::Has(std::string_view name) const {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const SentField& f) { return f.name == name; });
}

// The first field with that name wins.
std::string ServiceRequest::Text(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.text();
  }
  return {};
}

// thread_ is declared last, so every other member exists before Serve starts on the new thread.
BookingStandin::BookingStandin(std::uint16_t port)
    : listener_(platform::ListenOnLoopback(port)), thread_([this] { Serve(); }) {}

BookingStandin::~BookingStandin() { Stop(); }

std::string BookingStandin::Url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void BookingStandin::QueueReply(std::string reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void BookingStandin::SetIdleReply(std::string reply) {
  std::lock_guard lock(mutex_);
  idle_reply_ = std::move(reply);
}

void BookingStandin::SetIdleDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  idle_delay_ = delay;
}

void BookingStandin::SetDownload(std::string body) {
  std::lock_guard lock(mutex_);
  download_ = std::move(body);
}

void BookingStandin::OnExchange(std::function<void(const ServiceRequest&)> listener) {
  std::lock_guard lock(mutex_);
  on_exchange_ = std::move(listener);
}

std::vector<ServiceRequest> BookingStandin::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t BookingStandin::queued() const {
  std::lock_guard lock(mutex_);
  return replies_.size();
}

bool BookingStandin::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void BookingStandin::Stop() {
  // exchange lets only the first call proceed, so the destructor's call after an explicit Stop
  // returns at once.
  if (stopping_.exchange(true)) return;
  answered_.notify_all();
  // Serve rechecks stopping_ after each accept attempt, and each attempt waits at most 200 ms.
  listener_->Shutdown();
  if (thread_.joinable()) thread_.join();
}

void BookingStandin::Serve() {
  while (!stopping_) {
    std::unique_ptr<platform::Socket> socket = listener_->Accept(std::chrono::milliseconds(200));
    if (!socket) continue;
    try {
      Handle(*socket);
    } catch (const std::exception&) {
      // A client that breaks off its request is no reason to stop serving.
    }
  }
}

void BookingStandin::Handle(platform::Socket& socket) {
  std::string bytes;
  if (!ReadUntil(socket, bytes,
                 [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; })) {
    return;
  }
  // The head keeps its closing blank line, and the body starts right after it.
  const std::size_t head_end = bytes.find("\r\n\r\n") + 4;
  ServiceRequest request;
  request.head = bytes.substr(0, head_end);
  const std::string request_line = request.head.substr(0, request.head.find("\r\n"));
  request.method = request_line.substr(0, request_line.find(' '));
  const auto target_at = request_line.find(' ') + 1;
  // The target lies between the first and last spaces: "POST /a?b=1 HTTP/1.0" gives "/a?b=1".
  request.target = request_line.substr(target_at, request_line.rfind(' ') - target_at);
  const auto length = ParseInt64(HeaderValue(request.head, "Content-Length"));
  // A missing, unreadable or non-positive Content-Length means no body is read.
  const std::size_t body_length = length && *length > 0 ? static_cast<std::size_t>(*length) : 0;
  if (!ReadUntil(socket, bytes,
                 [&](const std::string& b) { return b.size() >= head_end + body_length; })) {
    return;
  }
  const std::string body = bytes.substr(head_end, body_length);

  std::string reply;
  std::function<void(const ServiceRequest&)> listener;
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    if (request.method == "GET") {
      reply = download_;
    } else if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    } else {
      reply = idle_reply_;
      delay = idle_delay_;
    }
    listener = on_exchange_;
  }
  if (delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // Waiting on answered_ instead of sleeping releases the lock and lets Stop end the delay at
    // once.
    answered_.wait_for(lock, delay, [&] { return stopping_.load(); });
  }
  if (request.method == "POST") {
    try {
      const auto boundary = BoundaryOf(HeaderValue(request.head, "Content-Type"));
      if (!boundary) throw Error("the request names no boundary");
      for (auto& field : DecodeForm(body, *boundary)) {
        SentField sent{field.name, field.value, IsCompressedField(field.name), {}};
        if (sent.compressed) sent.inflated = Inflate(sent.value);
        request.fields.push_back(std::move(sent));
      }
    } catch (const std::exception& e) {
      // A form that cannot be decoded or inflated is still recorded and answered, keeping the
      // fields decoded before the failure and giving the reason.
      request.error = e.what();
    }
  }
  request.reply = reply;
  // Recorded before the answer goes out: once the service has its reply, the request is there.
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(reply.size()) + "\r\n\r\n" + reply;
  // Shutdown after sending, with Content-Length, tells the client the reply is complete.
  socket.SendAll(answer, kWait);
  socket.Shutdown();
  if (listener) listener(request);
  // Wakes WaitForRequests now that requests_ has grown.
  answered_.notify_all();
}

}  // namespace vel::standin
