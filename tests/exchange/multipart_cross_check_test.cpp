// The form as an independent parser sees it: Python's standard email package reads the body
// that went over the wire, with the Content-Type the request carried, and zlib in Python
// inflates the compressed field.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/compress_text.h"
#include "exchange/http_client.h"
#include "platform/system.h"
#include "support/loopback_http_server.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel::exchange {
namespace {

// Two lowercase hex digits per byte, high nibble first, so byte 10 becomes "0a"; embedded NULs and
// CR/LF then survive a text comparison.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

TEST(MultipartCrossCheck, PythonRecoversEveryFieldByteForByte) {
  // The Python helper script is located under this source directory.
  const auto source_dir = platform::GetEnvironment("VEL_SOURCE_DIR");
  ASSERT_TRUE(source_dir) << "VEL_SOURCE_DIR is not set";

  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  std::string export_text;
  for (int i = 0; i < 3000; ++i) {
    export_text += "20261208\t9:" + std::to_string(10 + i % 50) + "\t\xC8\xE2\xE0\xED\xEE\xE2\t" +
                   std::to_string(i) + "\r\n";
  }
  // sizeof minus one keeps the embedded NUL and every byte after it, dropping only the terminator.
  static constexpr char kAwkward[] = "ok\r\nline two\0after NUL \xC0\xFF\r\n\r\n";
  // Covers an empty value, CR/LF runs that resemble part delimiters, all 256 byte values twice,
  // and a compressed field.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"version", "602"},
      {"soft", "1"},
      {"nomer", CompressText(export_text)},
      {"sess", ""},
      {"data", std::string(kAwkward, sizeof(kAwkward) - 1)},
      {"busynom", all_bytes + all_bytes},
  };
  MultipartForm form(DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}));
  for (const auto& [name, value] : fields) form.AddField(name, value);

  testing::LoopbackHttpServer server(
      testing::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  HttpClient client;
  client.PostForm(server.Url("/medic/server.php?id=1&pass=2"), form);
  ASSERT_EQ(server.requests().size(), 1u);
  const testing::CapturedRequest request = server.requests()[0];

  testing::TempDir dir;
  // Body and Content-Type are passed as files so that arbitrary bytes reach the script unaltered.
  testing::WriteFileBytes(dir.File("body"), request.body);
  testing::WriteFileBytes(dir.File("type"), request.Header("Content-Type"));
  const auto result = testing::RunProgram(
      "", "/usr/bin/python3",
      testing::ShellQuote(*source_dir + "/tests/exchange/multipart_check.py") + " " +
          testing::ShellQuote(dir.File("body")) + " " + testing::ShellQuote(dir.File("type")));
  ASSERT_EQ(result.exit_code, 0) << result.err;

  // The script must print one line per field in form order: the name, the value in hex, then the
  // inflated text in hex for nomer or a hyphen for any other field.
  std::ostringstream expected;
  for (const auto& [name, value] : fields) {
    expected << name << "\t" << Hex(value) << "\t"
             << (name == "nomer" ? Hex(export_text) : std::string("-")) << "\n";
  }
  EXPECT_EQ(result.out, expected.str());
}

}  // namespace
}  // namespace vel::exchange
