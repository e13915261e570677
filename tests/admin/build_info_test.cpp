/*
 * Checks that BuildInfoJson puts the version and both folders into fixed JSON text, copying
 * backslashes and quotes unescaped.
 */
#include "admin/build_info.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(InfoJson, FoldersAreInsertedWithoutEscaping) {
  EXPECT_EQ(BuildInfoJson("d:\\base\\", "c:\\prog\\"),
            "{\"version\":\"602\",\"base\":\"d:\\base\\\",\"path\":\"c:\\prog\\\"}");
  EXPECT_EQ(BuildInfoJson("", "/opt/\"q\"/"),
            "{\"version\":\"602\",\"base\":\"\",\"path\":\"/opt/\"q\"/\"}");
}

}  // namespace
}  // namespace vel
