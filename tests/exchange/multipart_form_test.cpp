/*
 * Pins down the body MultipartForm builds: a boundary derived from the creation time, the exact
 * bytes of each part and of the closing line, and values carried as raw binary. It also checks
 * field order and a content length equal to the body size for random forms. Field names that could
 * break a part header are refused, and nothing is added when that happens.
 */
#include "exchange/multipart_form.h"

#include <gtest/gtest.h>

#include <random>

#include "core/error.h"

namespace vel::exchange {
namespace {

const DateTime kCreated = DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42});

TEST(MultipartForm, ExampleFormHasTheExactBodyOf191Bytes) {
  MultipartForm form(kCreated);
  form.AddField("version", "602");
  form.AddField("data", "pong");
  // Each part is its delimiter line (27 bytes), a header line, a blank line, and the value plus
  // CRLF: 82 bytes for version and 80 for data. Adding the 29-byte closing line gives 191.
  const std::string expected =
      "----------120826210507042\r\n"
      "Content-Disposition: form-data; name=\"version\"\r\n"
      "\r\n"
      "602\r\n"
      "----------120826210507042\r\n"
      "Content-Disposition: form-data; name=\"data\"\r\n"
      "\r\n"
      "pong\r\n"
      "----------120826210507042--\r\n";
  EXPECT_EQ(form.Body(), expected);
  EXPECT_EQ(form.ContentLength(), 191u);
  EXPECT_EQ(form.Body().size(), 191u);
  EXPECT_EQ(form.ContentType(), "multipart/form-data; boundary=--------120826210507042");
}

TEST(MultipartForm, BoundaryIsEightHyphensAndTheCreationTime) {
  struct Case {
    CivilDate date;
    CivilTime time;
    const char* boundary;
  };
  // The boundary is eight hyphens followed by zero-padded month, day, two-digit year, hour, minute
  // and second, then three-digit milliseconds: 8 + 15 = 23 characters.
  const Case cases[] = {
      {{2026, 12, 8}, {21, 5, 7, 42}, "--------120826210507042"},
      {{2001, 1, 2}, {3, 4, 5, 6}, "--------010201030405006"},
      {{2000, 2, 29}, {0, 0, 0, 0}, "--------022900000000000"},
      {{2099, 12, 31}, {23, 59, 59, 999}, "--------123199235959999"},
      {{1999, 7, 4}, {12, 30, 0, 500}, "--------070499123000500"},
  };
  for (const Case& c : cases) {
    const std::string boundary = BoundaryFor(DateTime::FromParts(c.date, c.time));
    EXPECT_EQ(boundary, c.boundary);
    EXPECT_EQ(boundary.size(), 23u);
    EXPECT_EQ(MultipartForm(DateTime::FromParts(c.date, c.time)).boundary(), c.boundary);
  }
}

TEST(MultipartForm, ValuesTravelAsRawBytes) {
  MultipartForm form(kCreated);
  // The explicit length of 20 keeps the embedded NUL and the bytes after it.
  const std::string awkward("line1\r\nline2\0\xC0\xFF\x80 end", 20);
  form.AddField("data", awkward);
  form.AddField("sess", "");
  const std::string expected =
      "----------120826210507042\r\n"
      "Content-Disposition: form-data; name=\"data\"\r\n\r\n" +
      awkward +
      "\r\n"
      "----------120826210507042\r\n"
      "Content-Disposition: form-data; name=\"sess\"\r\n\r\n"
      "\r\n"
      "----------120826210507042--\r\n";
  EXPECT_EQ(form.Body(), expected);
  EXPECT_EQ(form.ContentLength(), expected.size());
}

TEST(MultipartForm, EmptyFormIsTheClosingLineAlone) {
  const MultipartForm form(kCreated);
  // Two hyphens, the 23-character boundary, two more hyphens and CRLF make 29 bytes.
  EXPECT_EQ(form.Body(), "----------120826210507042--\r\n");
  EXPECT_EQ(form.ContentLength(), 29u);
}

TEST(MultipartForm, ContentLengthMatchesTheBodyForAnyFields) {
  // The fixed seed gives the same 50 random forms on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    MultipartForm form(kCreated);
    const int fields = static_cast<int>(random() % 6);
    for (int i = 0; i < fields; ++i) {
      std::string value(random() % 3000, '\0');
      for (char& c : value) c = static_cast<char>(random());
      form.AddField("f" + std::to_string(i), std::move(value));
    }
    EXPECT_EQ(form.ContentLength(), form.Body().size());
  }
}

TEST(MultipartForm, FieldsKeepTheirOrder) {
  MultipartForm form(kCreated);
  for (const char* name : {"version", "soft", "spec", "nomer", "busynom", "sess", "data"}) {
    form.AddField(name, name);
  }
  const std::string body = form.Body();
  std::size_t at = 0;
  for (const char* name : {"version", "soft", "spec", "nomer", "busynom", "sess", "data"}) {
    const auto found = body.find("name=\"" + std::string(name) + "\"", at);
    ASSERT_NE(found, std::string::npos) << name;
    // Each search starts from the previous match, so each name must appear after the one before
    // it.
    at = found;
  }
}

TEST(MultipartForm, NamesThatWouldBreakThePartHeaderAreRefused) {
  MultipartForm form(kCreated);
  // A quote, CR/LF, bytes above 0x7F or a NUL in a name each make AddField throw Error.
  for (const std::string& name : {std::string("a\"b"), std::string("a\r\nb"),
                                  std::string("\xC0\xE1"), std::string("a\0b", 3)}) {
    EXPECT_THROW(form.AddField(name, "x"), Error) << name;
  }
  EXPECT_TRUE(form.fields().empty());
}

}  // namespace
}  // namespace vel::exchange
