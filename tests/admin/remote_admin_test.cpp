/*
 * Drives SelfUpdate and RestartService through FakeAdminSystem, which records each download URL,
 * written file and launched script, and can be told to fail at one step. The cases check the
 * update URL with its random suffix, and the saved program and shell script. They also check the
 * size and format test, which refuses a body before any disk write. Finally they check the answer
 * text, which names the exception kind and the progress reached when a step fails.
 */
#include "admin/remote_admin.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/cp1251_literal.h"
#include "core/error.h"

namespace vel {
namespace {

class FakeAdminSystem final : public AdminSystem {
 public:
  std::string ProgramFolder() override { return folder; }
  std::string Download(const std::string& url) override {
    urls.push_back(url);
    // The URL is recorded before the throw, so a failed download still shows which address was
    // asked for.
    if (download_error) throw *download_error;
    return body;
  }
  void WriteFile(const std::string& path, std::string_view bytes) override {
    // Only the path named in refused_path fails, so a case can let the program save succeed and
    // make the script write fail.
    if (path == refused_path) throw Error("Cannot create file \"" + path + "\".", "EFCreateError");
    files[path] = std::string(bytes);
  }
  bool Launch(const std::string& script_path) override {
    launched.push_back(script_path);
    return launch_works;
  }
  // A fixed random number makes the "?4711" suffix of the download URL predictable.
  std::uint32_t Random() override { return 4711; }

  std::string folder = "/opt/vel/";
  std::string body;
  std::optional<Error> download_error;
  std::string refused_path;
  bool launch_works = true;
  std::vector<std::string> urls;
  std::map<std::string, std::string> files;
  std::vector<std::string> launched;
};

// Builds a body that starts with the ELF magic and is filled with 'p'; at 100001 bytes SelfUpdate
// takes it as a program.
std::string Program(std::size_t size) {
  std::string bytes(size, 'p');
  bytes.replace(0, 4,
                "\x7F"
                "ELF");
  return bytes;
}

TEST(SelfUpdate, SavesTheProgramWritesTheScriptAndStartsIt) {
  FakeAdminSystem system;
  system.body = Program(100001);
  EXPECT_EQ(SelfUpdate(system, "http://updates.example:8080"),
            "start load file create load... Size:100001");
  EXPECT_EQ(system.urls,
            (std::vector<std::string>{"http://updates.example:8080/upload/vel_service.zip?4711"}));
  EXPECT_EQ(system.files.at("/opt/vel/vel_servicenew"), system.body);
  // Every path and the service name are single-quoted. The new program is made executable after
  // the move and before the start.
  EXPECT_EQ(system.files.at("/opt/vel/serv.sh"),
            "#!/bin/sh\n"
            "cd '/opt/vel/'\n"
            "systemctl stop 'ZezUvozizo2'\n"
            "sleep 10\n"
            "rm -f '/opt/vel/vel_service'\n"
            "mv '/opt/vel/vel_servicenew' '/opt/vel/vel_service'\n"
            "chmod 755 '/opt/vel/vel_service'\n"
            "systemctl start 'ZezUvozizo2'\n");
  EXPECT_EQ(system.launched, (std::vector<std::string>{"/opt/vel/serv.sh"}));
}

TEST(SelfUpdate, RefusesSmallOrForeignDownloadsWithoutTouchingTheDisk) {
  struct Case {
    std::string body;
  };
  // 100000 bytes is refused while 100001 is taken, so the limit lies strictly above 100000. A body
  // of M's and one starting with MZ fail the format check despite their size, as does the empty
  // body.
  const Case cases[] = {{Program(100000)},
                        {Program(5)},
                        {""},
                        {std::string(200000, 'M')},
                        {"MZ" + std::string(200000, 'x')}};
  for (const auto& c : cases) {
    FakeAdminSystem system;
    system.body = c.body;
    EXPECT_EQ(SelfUpdate(system, "http://u"), "file load error") << c.body.size();
    EXPECT_TRUE(system.files.empty());
    EXPECT_TRUE(system.launched.empty());
  }
}

TEST(SelfUpdate, FailuresNameTheirKindAndTheAnswerSoFar) {
  {
    FakeAdminSystem system;
    system.download_error = Error("HTTP/1.1 404 Not Found", "EIdHTTPProtocolException");
    // A download failure answers the exception kind, " message: ", its text and " *" with nothing
    // after, since no step was reached.
    EXPECT_EQ(SelfUpdate(system, "http://u"),
              "EIdHTTPProtocolException message: HTTP/1.1 404 Not Found *");
  }
  {
    FakeAdminSystem system;
    system.body = Program(100001);
    system.refused_path = "/opt/vel/vel_servicenew";
    EXPECT_EQ(
        SelfUpdate(system, "http://u"),
        "EFCreateError message: Cannot create file \"/opt/vel/vel_servicenew\". *start load ");
    EXPECT_TRUE(system.launched.empty());
  }
  {
    FakeAdminSystem system;
    system.body = Program(100001);
    system.refused_path = "/opt/vel/serv.sh";
    EXPECT_EQ(SelfUpdate(system, "http://u"),
              "EFCreateError message: Cannot create file \"/opt/vel/serv.sh\". *start load ");
    // The program file stays on disk when the script write fails; nothing removes it.
    EXPECT_EQ(system.files.count("/opt/vel/vel_servicenew"), 1u) << "saved before the failure";
  }
  {
    FakeAdminSystem system;
    system.body = Program(100001);
    system.launch_works = false;
    EXPECT_EQ(
        SelfUpdate(system, "http://u"),
        "EOSError message: Cannot start the script /opt/vel/serv.sh *start load file create ");
  }
}

TEST(RestartService, WritesAndStartsTheRestartScript) {
  FakeAdminSystem system;
  // The restart script lies in the program folder as restart.sh, and the answer names its path.
  EXPECT_EQ(RestartService(system), "restart... /opt/vel/restart.sh");
  EXPECT_EQ(system.files.at("/opt/vel/restart.sh"),
            "#!/bin/sh\nsystemctl stop 'ZezUvozizo2'\nsystemctl start 'ZezUvozizo2'\n");
  EXPECT_EQ(system.launched, (std::vector<std::string>{"/opt/vel/restart.sh"}));
}

TEST(RestartService, FailuresAnswerKindAndMessage) {
  FakeAdminSystem system;
  system.launch_works = false;
  // RestartService's failure text uses a Cyrillic word in Windows-1251 and has no "*" progress
  // part, unlike SelfUpdate's answers.
  EXPECT_EQ(RestartService(system),
            "EOSError сообщение: Cannot start the script /opt/vel/restart.sh"_cp1251);
  FakeAdminSystem refusing;
  refusing.refused_path = "/opt/vel/restart.sh";
  EXPECT_EQ(RestartService(refusing),
            "EFCreateError сообщение: Cannot create file \"/opt/vel/restart.sh\"."_cp1251);
  // A failed write stops before any launch.
  EXPECT_TRUE(refusing.launched.empty());
}

}  // namespace
}  // namespace vel
