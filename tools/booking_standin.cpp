// booking_standin: a stand-in for the booking server, for demonstrations and manual tests.
//
//   booking_standin --script FILE [--port N] [--port-file FILE] [--transcript FILE]
//                   [--download FILE] [--idle-delay MS] [--done-file FILE] [--raw]
//
// Listens on 127.0.0.1 and answers each request of the service with the next line of the
// script (lines are UTF-8 and go out in Windows-1251 unless --raw; blank lines and lines
// starting with '#' are skipped; "<empty>" is the empty reply). Once the script is used up, the
// request after it carries the answer to the last command: then the stand-in ends, or with
// --done-file it writes that file and goes on answering "1" (held back --idle-delay ms, 250 by
// default, like a server with nothing to say) until it is stopped. The
// transcript shows each request: its address, every field with its size, compressed fields
// inflated and shown by their first lines, and the reply.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "core/cp1251.h"
#include "standin/booking_standin.h"

namespace {

constexpr int kShownLines = 4;

void Usage() {
  std::cerr << "usage: booking_standin --script FILE [--port N] [--port-file FILE]"
               " [--transcript FILE] [--download FILE] [--idle-delay MS] [--done-file FILE]"
               " [--raw]\n";
}

std::string ReadFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first lines of a text, for people: CR dropped, Windows-1251 shown as UTF-8.
std::string Shown(const std::string& text, const std::string& indent) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  int n = 0;
  int more = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n++ < kShownLines) {
      out += indent + vel::cp1251::ToUtf8(line) + "\n";
    } else {
      ++more;
    }
  }
  if (more > 0) out += indent + "... (" + std::to_string(more) + " more lines)\n";
  return out;
}

std::string Transcript(const vel::standin::ServiceRequest& request, int number) {
  std::ostringstream out;
  out << "-- request " << number << ": " << request.method << " "
      << vel::cp1251::ToUtf8(request.target) << "\n";
  if (!request.error.empty()) out << "   the form could not be read: " << request.error << "\n";
  for (const auto& field : request.fields) {
    out << "   " << field.name << ": " << field.value.size() << " bytes";
    if (field.compressed) out << " compressed, " << field.inflated.size() << " bytes inflated";
    const std::string& text = field.text();
    if (text.find('\n') == std::string::npos && text.size() <= 100) {
      out << ": " << vel::cp1251::ToUtf8(text) << "\n";
    } else {
      out << "\n" << Shown(text, "      ");
    }
  }
  out << "   reply: " << (request.reply.empty() ? "(empty)" : vel::cp1251::ToUtf8(request.reply))
      << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string script_file, port_file, transcript_file, download_file, done_file;
  int port = 0;
  int idle_delay = 250;
  bool raw = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--script" && has_value) {
      script_file = argv[++i];
    } else if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--port-file" && has_value) {
      port_file = argv[++i];
    } else if (arg == "--transcript" && has_value) {
      transcript_file = argv[++i];
    } else if (arg == "--download" && has_value) {
      download_file = argv[++i];
    } else if (arg == "--idle-delay" && has_value) {
      idle_delay = std::atoi(argv[++i]);
    } else if (arg == "--done-file" && has_value) {
      done_file = argv[++i];
    } else if (arg == "--raw") {
      raw = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (script_file.empty() || port < 0 || port > 65535 || idle_delay < 0) {
    Usage();
    return 2;
  }
  bool ok = false;
  const std::string script = ReadFile(script_file, ok);
  if (!ok) {
    std::cerr << "booking_standin: cannot read " << script_file << "\n";
    return 1;
  }
  try {
    vel::standin::BookingStandin server(static_cast<std::uint16_t>(port));
    server.SetIdleDelay(std::chrono::milliseconds(idle_delay));
    std::size_t replies = 0;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      if (line == "<empty>") line.clear();
      server.QueueReply(raw ? line : vel::cp1251::FromUtf8(line));
      ++replies;
    }
    if (!download_file.empty()) {
      const std::string body = ReadFile(download_file, ok);
      if (!ok) {
        std::cerr << "booking_standin: cannot read " << download_file << "\n";
        return 1;
      }
      server.SetDownload(body);
    }
    std::ofstream transcript_out;
    if (!transcript_file.empty()) transcript_out.open(transcript_file, std::ios::binary);
    std::ostream& transcript = transcript_file.empty() ? std::cout : transcript_out;
    int number = 0;
    server.OnExchange([&](const vel::standin::ServiceRequest& request) {
      transcript << Transcript(request, ++number) << std::flush;
    });
    if (!port_file.empty()) std::ofstream(port_file) << server.port() << "\n";
    std::cerr << "booking_standin: listening on " << server.Url() << ", " << replies
              << " scripted replies\n";
    // The request after the last scripted reply carries the answer to the last command.
    while (true) {
      std::size_t posts = 0;
      for (const auto& request : server.requests()) posts += request.method == "POST" ? 1 : 0;
      if (posts >= replies + 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done_file.empty()) {
      server.Stop();
      return 0;
    }
    std::ofstream(done_file) << "done\n";
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
  } catch (const std::exception& e) {
    std::cerr << "booking_standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
