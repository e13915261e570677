// A stand-in for the booking server on 127.0.0.1: it answers every request of the service
// with the next reply of its queue and records what the service sent, with the form's fields
// decoded and the compressed ones inflated. It also serves a program file for self-update.
//
// Used by the stand-in tool (a scripted session with a readable transcript) and by tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "standin/form_decoder.h"

namespace vel::standin {

struct SentField {
  std::string name;
  std::string value;  // as sent
  bool compressed = false;
  std::string inflated;  // for "spec", "nomer" and "busynom": the text inside
  // The field's text: inflated for compressed fields, the value for the others.
  const std::string& text() const { return compressed ? inflated : value; }
};

struct ServiceRequest {
  std::string method;  // "POST", "GET"
  std::string target;  // path and query as written
  std::string head;    // request line and headers
  std::vector<SentField> fields;
  std::string reply;  // what the stand-in answered
  std::string error;  // why the form could not be read, if it could not

  std::vector<std::string> FieldNames() const;
  bool Has(std::string_view name) const;
  // The text of a field (inflated when compressed); "" when absent.
  std::string Text(std::string_view name) const;
};

class BookingStandin {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port) at once.
  explicit BookingStandin(std::uint16_t port = 0);
  ~BookingStandin();
  BookingStandin(const BookingStandin&) = delete;
  BookingStandin& operator=(const BookingStandin&) = delete;

  std::uint16_t port() const { return listener_->port(); }
  // "http://127.0.0.1:<port>"
  std::string Url() const;

  // Replies to the coming requests, in order; once they are used up, `idle_reply` answers.
  void QueueReply(std::string reply);
  void SetIdleReply(std::string reply);
  // Holds an idle reply back this long, as a real server does between commands; the service
  // polls as fast as it is answered.
  void SetIdleDelay(std::chrono::milliseconds delay);
  // The body of GET requests (the program file of a self-update).
  void SetDownload(std::string body);
  // Called after each request has been answered (from the server's thread).
  void OnExchange(std::function<void(const ServiceRequest&)> listener);

  std::vector<ServiceRequest> requests() const;
  std::size_t queued() const;
  // Waits until `count` requests have been answered; false after `timeout`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  void Stop();

 private:
  void Serve();
  void Handle(platform::Socket& socket);

  std::unique_ptr<platform::Listener> listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::deque<std::string> replies_;
  std::string idle_reply_ = "1";
  std::chrono::milliseconds idle_delay_{0};
  std::string download_;
  std::vector<ServiceRequest> requests_;
  std::function<void(const ServiceRequest&)> on_exchange_;
  std::thread thread_;
};

}  // namespace vel::standin
