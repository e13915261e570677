// Child processes: environment, output, exit codes, the stop request, and a program that
// cannot start.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, RunsWithTheChangedEnvironmentAndSendsBothOutputsToTheFile) {
  testing::TempDir dir;
  const std::string output = dir.File("out.txt");
  testing::WriteFileBytes(output, "left over from before\n");
  const auto child = StartChildProcess(
      {"/bin/sh", "-c", "echo \"$VEL_CHILD_A ${HOME-unset}\"; echo problem >&2; exit 3"},
      {{"VEL_CHILD_A", "one"}, {"HOME", ""}}, output);
  EXPECT_EQ(child->Wait(30s), std::optional<int>(3));
  EXPECT_EQ(testing::ReadFileBytes(output), "one unset\nproblem\n");
}

TEST(ChildProcess, StopRequestEndsItAndTheSignalShowsInTheExitCode) {
  testing::TempDir dir;
  const auto child = StartChildProcess({"/bin/sleep", "60"}, {}, dir.File("out.txt"));
  EXPECT_EQ(child->Wait(0ms), std::nullopt);
  child->RequestStop();
  EXPECT_EQ(child->Wait(30s), std::optional<int>(128 + 15));
}

TEST(ChildProcess, AProgramThatCannotStartIsAClearError) {
  testing::TempDir dir;
  const auto message = [&](const std::vector<std::string>& argv) {
    try {
      StartChildProcess(argv, {}, dir.File("out.txt"));
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("(started)");
  };
  EXPECT_EQ(message({dir.File("absent")}),
            "Cannot start " + dir.File("absent") + ": No such file or directory");
  EXPECT_EQ(message({}), "Cannot start : Invalid argument");
}

}  // namespace
}  // namespace vel::platform
