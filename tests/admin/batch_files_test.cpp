// The Windows program's restart and update: the exact bytes of both batch files for a program
// folder with Cyrillic letters, the download check and the detached start of a real batch file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "admin/remote_admin.h"
#include "core/cp1251_literal.h"
#include "core/error.h"
#include "platform/launch.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

// Records every written file and every launch, and answers with fixed values: the folder and body
// set by the test, and 7 as the random number.
class RecordingSystem final : public AdminSystem {
 public:
  std::string ProgramFolder() override { return folder; }
  std::string Download(const std::string&) override { return body; }
  void WriteFile(const std::string& path, std::string_view bytes) override {
    files[path] = std::string(bytes);
  }
  bool Launch(const std::string& script_path) override {
    launched.push_back(script_path);
    return true;
  }
  std::uint32_t Random() override { return 7; }

  std::string folder;
  std::string body;
  std::map<std::string, std::string> files;
  std::vector<std::string> launched;
};

// A minimal Windows program image: "MZ", the PE header's offset at 0x3C, "PE\0\0" there.
std::string WindowsImage(std::size_t size) {
  // Example: size 100001 gives a zero-filled body whose byte 0x3C is 0x80 and whose bytes 0x80 to
  // 0x83 are "PE\0\0". The size stays above the 100000 bytes that the update refuses.
  std::string bytes(size, '\0');
  bytes.replace(0, 2, "MZ");
  bytes[0x3C] = '\x80';
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  return bytes;
}

// "C:\Программы\Вел\" in Windows-1251 and in the OEM code page 866 of a Russian system.
const std::string kFolder = std::string("C:\\Программы\\Вел\\"_cp1251);
const std::string kFolderOem866 = "C:\\\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xEB\\\x82\xA5\xAB\\";

TEST(WindowsBatchFiles, UpdateFileHoldsTheFolderInTheOemCodePage) {
  // The assert stops the test at once if the conversion gives other bytes, since every later
  // comparison would then fail for the same reason.
  ASSERT_EQ(platform::ToOemText(kFolder), kFolderOem866)
      << "the tests run with the Russian OEM code page 866 (scripts/lib/wine-run sets the "
         "locale)";
  RecordingSystem system;
  system.folder = kFolder;
  system.body = WindowsImage(100001);
  // The answer gathers the steps reached and ends with the size of the saved program.
  EXPECT_EQ(SelfUpdate(system, "http://u"), "start load file create load... Size:100001");
  EXPECT_EQ(system.files.at(kFolder + "vel_servicenew.exe"), system.body);
  // The batch file first switches to the drive and then cds into the folder. The folder appears in
  // the OEM bytes, not in the Windows-1251 bytes of kFolder. The drive letter follows the folder
  // text, an upper-case C here.
  EXPECT_EQ(system.files.at(kFolder + "serv.bat"),
            "C:\r\n"
            "cd \"" +
                kFolderOem866 +
                "\"\r\n"
                "%systemroot%\\system32\\net stop ZezUvozizo2\r\n"
                "TIMEOUT /T 10 /NOBREAK\r\n"
                "del \"" +
                kFolderOem866 +
                "vel_service.exe\"\r\n"
                "rename \"" +
                kFolderOem866 +
                "vel_servicenew.exe\" vel_service.exe\r\n"
                "%systemroot%\\system32\\net start ZezUvozizo2\r\n");
  // The launch uses the batch file's path under its Windows-1251 name, not the OEM one.
  EXPECT_EQ(system.launched, std::vector<std::string>{kFolder + "serv.bat"});
}

TEST(WindowsBatchFiles, RestartFileIsTheFixedTwoLineFile) {
  RecordingSystem system;
  system.folder = kFolder;
  // The restart file goes to the fixed path c:\serv.bat whatever the program folder is, and the
  // answer names that path.
  EXPECT_EQ(RestartService(system), "restart... c:\\serv.bat");
  EXPECT_EQ(system.files.at("c:\\serv.bat"),
            "%systemroot%\\system32\\net stop ZezUvozizo2\r\n"
            "%systemroot%\\system32\\net start ZezUvozizo2\r\n");
  EXPECT_EQ(system.launched, std::vector<std::string>{"c:\\serv.bat"});
}

TEST(WindowsBatchFiles, OnlyAWindowsProgramIsTakenAsAnUpdate) {
  struct Case {
    const char* what;
    std::string body;
    bool taken;
  };
  std::string no_pe = WindowsImage(100001);
  // Overwrites the second byte of "PE", so the signature check fails although MZ and the offset
  // are intact.
  no_pe[0x81] = 'X';
  std::string far_offset = WindowsImage(100001);
  far_offset.replace(0x3C, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  // An ELF body of an accepted size is still refused here.
  std::string elf(100001, 'p');
  elf.replace(0, 4,
              "\x7F"
              "ELF");
  const Case cases[] = {
      {"a Windows program", WindowsImage(100001), true},
      {"MZ without the PE header", no_pe, false},
      {"a header offset beyond the file", far_offset, false},
      {"an ELF program", elf, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh RecordingSystem, so files from one case cannot spoil the next case's
    // empty check.
    RecordingSystem system;
    system.folder = "C:\\vel\\";
    system.body = c.body;
    const std::string answer = SelfUpdate(system, "http://u");
    if (c.taken) {
      EXPECT_EQ(answer, "start load file create load... Size:100001") << c.what;
    } else {
      EXPECT_EQ(answer, "file load error") << c.what;
      // A refused body must leave no file behind, not even the downloaded program.
      EXPECT_TRUE(system.files.empty()) << c.what;
    }
  }
}

TEST(WindowsLaunch, StartsABatchFileDetachedAndReportsAMissingOne) {
  testing::TempDir dir;
  const std::string marker = dir.File("ran.txt");
  const std::string script = dir.File("start me.bat");
  testing::WriteFileBytes(script, "@echo started> \"" + marker + "\"\r\n");
  // The wait below is pointless if the launch already failed, so the test stops here.
  ASSERT_TRUE(platform::LaunchDetached(script));
  // The batch file runs on its own; give it time to leave its mark.
  for (int i = 0; i < 1000 && testing::ReadFileBytes(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // With no blank before the redirection, echo writes "started" followed only by CR LF.
  EXPECT_EQ(testing::ReadFileBytes(marker), "started\r\n");
  // A missing batch file must come back as false rather than as a started process.
  EXPECT_FALSE(platform::LaunchDetached(dir.File("absent.bat")));
}

}  // namespace
}  // namespace vel
