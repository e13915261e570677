/*
 * Carries out the booking server's restart and self-update commands through an AdminSystem. Each
 * command writes a script into the program folder and launches it, using batch or shell text as
 * the platform's script kind picks. Errors are caught and returned as reply text instead of
 * thrown. For an update, the new program is downloaded and checked, then saved under the
 * new-program name before the update script is written, so the script finds it.
 */
#include "admin/remote_admin.h"

#include "admin/scripts.h"
#include "core/cp1251_literal.h"
#include "core/error.h"
#include "core/identity.h"
#include "core/text.h"
#include "platform/launch.h"
#include "platform/system.h"

namespace vel {

namespace {

std::string UpdateScript(const std::string& folder) {
  const ProgramFiles files{platform::kProgramFileName, platform::kNewProgramFileName};
  if (platform::kScriptKind == platform::ScriptKind::kBatch) {
    // A batch script gets the folder's first character as its drive, e.g. "d:\vel\" gives 'd', and
    // 'c' when the folder is empty.
    const char drive = folder.empty() ? 'c' : folder.front();
    return UpdateBatchFile(drive, platform::ToOemText(folder), kServiceName, files);
  }
  return UpdateShellScript(folder, kServiceName, files);
}

std::string RestartScript() {
  if (platform::kScriptKind == platform::ScriptKind::kBatch) {
    return RestartBatchFile(kServiceName);
  }
  return RestartShellScript(kServiceName);
}

void LaunchOrFail(AdminSystem& system, const std::string& script) {
  // A script that never started must not be reported as a restart or update under way.
  if (!system.Launch(script)) throw Error("Cannot start the script " + script, "EOSError");
}

}  // namespace

std::string RestartService(AdminSystem& system) {
  try {
    const std::string script = platform::RestartScriptPath(system.ProgramFolder());
    system.WriteFile(script, RestartScript());
    LaunchOrFail(system, script);
    return "restart... " + script;
  } catch (const std::exception& e) {
    return KindOf(e) + std::string(" сообщение: "_cp1251) + e.what();
  }
}

std::string SelfUpdate(AdminSystem& system, std::string_view update_server) {
  std::string answer;
  try {
    const std::string folder = system.ProgramFolder();
    const std::string url =
        std::string(update_server) + "/upload/vel_service.zip?" + ToDecimal(system.Random());
    const std::string body = system.Download(url);
    // The download is refused before anything is written to disk, so a bad download leaves the
    // program folder untouched.
    if (body.size() <= kSmallestUpdate || !platform::IsExecutableImage(body)) {
      return "file load error";
    }
    // The answer grows with each finished step, so the error text can show how far the update got,
    // e.g. "*start load file create " when only the launch failed.
    answer = "start load ";
    system.WriteFile(folder + platform::kNewProgramFileName, body);
    const std::string script = folder + platform::kUpdateScriptName;
    system.WriteFile(script, UpdateScript(folder));
    answer += "file create ";
    LaunchOrFail(system, script);
    answer += "load... Size:" + ToDecimal(static_cast<std::int64_t>(body.size()));
    return answer;
  } catch (const std::exception& e) {
    return KindOf(e) + " message: " + e.what() + " *" + answer;
  }
}

}  // namespace vel
