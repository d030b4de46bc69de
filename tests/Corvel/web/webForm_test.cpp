// Form bodies: url-encoded and multipart bytes, the escapes, the boundary
// that a part holds, the size limit, and the status and error texts.
#include "Corvel/web/webRequest.h"
#include "Corvel/web/webTexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Corvel/fs/fsMemBlock.h"

namespace {

using Corvel::BugReportParam;
using Corvel::CWebRequest;
using Corvel::WebPair;

// Builds requests without starting them and looks at the finished body and boundary, or at the
// null pointer that stands for a refused request. Make passes the variables, files and headers to
// CreateWebRequest, and Block supplies the file contents from memory. A last test checks the
// status and error texts, whose reported lengths include the terminating zero.
Corvel::RCPtr<Corvel::IBlock> Block(const std::string& bytes)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  block->SetSize(uint32_t(bytes.size()));
  block->Write(0, bytes.data(), uint32_t(bytes.size()));
  return block;
}

// Takes ownership of the new request. A refusal comes back as a null pointer, so callers assert on
// the pointer before they read the body.
std::unique_ptr<CWebRequest> Make(const std::vector<WebPair>& vars, const std::vector<BugReportParam>& files = {},
                                  const std::vector<WebPair>& headers = {}, uint32_t uMaxPost = 0)
{
  return std::unique_ptr<CWebRequest>(Corvel::CreateWebRequest("http://127.0.0.1:1/", vars, files, headers, 64, uMaxPost));
}

TEST(WebForm, UrlEncodedBodies)
{
  struct Case
  {
    std::vector<WebPair> vars;
    const char* pBody;
  };
  // Variables keep the order given, not sorted by name. A space becomes %20 rather than a plus
  // sign, and escaping goes byte by byte, so the two UTF-8 bytes of one letter give two escapes.
  const Case cases[] = {
      {{{"b", "2"}, {"a", "1"}}, "b=2&a=1"},
      {{{"x&y", "1 2"}}, "x%26y=1%202"},
      {{{"k=", "a+b/c?\xC3\xA9"}}, "k%3D=a%2Bb%2Fc%3F%C3%A9"},
      {{{"safe-._~", "AZaz09"}}, "safe-._~=AZaz09"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto pRequest = Make(c.vars);
    ASSERT_TRUE(pRequest);
    EXPECT_EQ(pRequest->GetBody(), c.pBody);
    // An empty boundary marks a body that is url-encoded and not multipart.
    EXPECT_TRUE(pRequest->GetBoundary().empty());
  }
}

TEST(WebForm, MultipartBytesOfOneVariableAndOneFile)
{
  // Binary mode keeps the line endings as stored, because the body is compared byte for byte.
  std::ifstream in(VERDANO_SOURCE_DIR "/tests/Corvel/web/fixtures/multipart.txt", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  // The second file has a null block, and the request must still be made.
  std::vector<BugReportParam> files = {{"upload", "notes/a.txt", "text/plain", Block("first line\nsecond line\n")},
                                       {"missing", "b.txt", "text/plain", nullptr}};
  auto pRequest = Make({{"title", "A short note"}}, files);
  ASSERT_TRUE(pRequest);
  EXPECT_EQ(pRequest->GetBody(), expected.str());
  EXPECT_EQ(pRequest->GetBoundary(), Corvel::kFormBoundary);
}

TEST(WebForm, NamesAreEscapedAndHeldBoundariesReplaced)
{
  std::vector<BugReportParam> files = {{"f\"x", "a\r\nb\".txt", "binary", Block("data")}};
  auto pRequest = Make({{"n\"\n", "v"}}, files);
  ASSERT_TRUE(pRequest);
  const std::string& body = pRequest->GetBody();
  // Quotes and line breaks are escaped, so a name cannot end its quoted field or its header line
  // early.
  EXPECT_NE(body.find("name=\"n%22%0A\"\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"f%22x\"; filename=\"a%0D%0Ab%22.txt\"\n"), std::string::npos);

  // The default boundary sits inside the content, once in a variable and once in a file.
  std::string held = std::string("x\n--") + Corvel::kFormBoundary + "--\ny";
  for (auto& form : {Make({{"v", held}}, {{"f", "f", "binary", Block("d")}}),
                     Make({{"v", "1"}}, {{"f", "f", "binary", Block(held)}})}) {
    ASSERT_TRUE(form);
    std::string boundary = form->GetBoundary();
    // The replacement keeps the default boundary as its start and adds 16 characters. The content
    // itself stays unchanged in the body, and the new boundary must not occur in it.
    EXPECT_EQ(boundary.size(), strlen(Corvel::kFormBoundary) + 16);
    EXPECT_EQ(boundary.rfind(Corvel::kFormBoundary, 0), 0u);
    EXPECT_NE(form->GetBody().find(held), std::string::npos);
    EXPECT_EQ(held.find(boundary), std::string::npos);
  }
}

TEST(WebForm, SizeLimitAndHeaders)
{
  std::vector<BugReportParam> files = {{"f", "f", "binary", Block(std::string(1000, 'z'))}};
  // The file alone fills the limit of 1000 bytes, so the part's own header lines and boundaries
  // push the body over it. With 1300 they fit.
  EXPECT_FALSE(Make({}, files, {}, 1000));
  EXPECT_FALSE(Make({{"v", std::string(2000, 'v')}}, files, {}, 1500)) << "variables count towards the limit";
  EXPECT_TRUE(Make({}, files, {}, 1300));
  // One header with a line break in its value or name refuses the whole request, even beside a
  // good header.
  EXPECT_FALSE(Make({{"a", "1"}}, {}, {{"X-Ok", "1"}, {"X-Bad", "a\r\nInjected: 1"}}));
  EXPECT_FALSE(Make({{"a", "1"}}, {}, {{"X\nBad", "1"}}));
  EXPECT_TRUE(Make({{"a", "1"}}, {}, {{"X-Ok", "value: with colon"}}));
}

TEST(WebTexts, StatusAndErrorTexts)
{
  uint32_t uLength = 0;
  EXPECT_STREQ(Corvel::HttpStatusText(418, uLength), "Invalid HTTP status");
  // The text has 19 characters, and the terminating zero makes 20.
  EXPECT_EQ(uLength, 20u);
  EXPECT_STREQ(Corvel::HttpStatusText(200, uLength), "The request completed successfully.");
  EXPECT_EQ(uLength, 36u);
  Corvel::HttpStatusText(307, uLength);
  EXPECT_EQ(uLength, 71u);
  EXPECT_STREQ(Corvel::WininetErrorText(12029, uLength), "The attempt to connect to the server failed.");
  EXPECT_EQ(uLength, 45u);
  // The codes with a text lie in these ranges.
  const uint32_t aRanges[][2] = {{12001, 12034}, {12036, 12050}, {12052, 12057},
                                 {12110, 12112}, {12130, 12138}, {12150, 12175}};
  uint32_t uCount = 0;
  // The loop runs one code past both ends, so 12000 and 12176 must have no text. The gaps, such as
  // 12035 and 12051, are checked too.
  for (uint32_t uCode = 12000; uCode <= 12176; ++uCode) {
    bool bInRange = false;
    for (const auto& r : aRanges)
      bInRange = bInRange || (uCode >= r[0] && uCode <= r[1]);
    bool bHasText = Corvel::WininetErrorText(uCode, uLength) != nullptr;
    EXPECT_EQ(bHasText, bInRange) << uCode;
    EXPECT_EQ(uLength == 0, !bHasText) << uCode;
    uCount += bHasText;
  }
  EXPECT_EQ(uCount, Corvel::WininetErrorTextCount());
  // The ranges hold 34 + 15 + 6 + 3 + 9 + 26 = 93 codes.
  EXPECT_EQ(uCount, 93u);
}

} // namespace
