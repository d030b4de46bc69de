// Bracketed texts, placeholders and the date-time texts, with a fake script
// translator.
#include <map>

#include <gtest/gtest.h>

#include "Corvel/core/crDebug.h"
#include "Corvel/loc/locTranslate.h"

using namespace Corvel;

namespace {

// Checks how Loc recognises bracketed texts, fills placeholders and formats date-times. Tests on
// the LocTest fixture put keys and their translations into this map, and the code under test
// reaches it through FakeTranslator, which SetUp installs before it creates the translation table.
// The LocBrackets tests call the parsing functions directly and need no table.
std::map<std::string, std::string> s_Dictionary;

bool FakeTranslator(const char* pText, std::string& out)
{
  auto it = s_Dictionary.find(pText);
  if (it == s_Dictionary.end())
    return false;
  out = it->second;
  return true;
}

struct LocTest : ::testing::Test
{
  void SetUp() override
  {
    // The map outlives a test, so entries left by the one before must go first.
    s_Dictionary.clear();
    Loc::SetScriptTranslator(&FakeTranslator);
    Loc::CreateTranslationTable();
  }
  void TearDown() override
  {
    Loc::DestroyTranslationTable();
    Loc::SetScriptTranslator(nullptr);
  }
};

} // namespace

TEST(LocBrackets, BracketTest)
{
  EXPECT_TRUE(Loc::IsBracketed(""));
  EXPECT_TRUE(Loc::IsBracketed("[[CORVEL_1537][am][datetime_am]]"));
  // Two parts are too few: a bracketed text has three. The empty text above passes without any.
  EXPECT_FALSE(Loc::IsBracketed("[[CORVEL_1][only default]]"));
  EXPECT_FALSE(Loc::IsBracketed("plain"));
  EXPECT_FALSE(Loc::IsBracketed("]][[x][y]["));
}

TEST(LocBrackets, ArgumentIndexSkipsTildes)
{
  uint32_t uIndex = 0, uDigits = 0;
  // The result is the number of characters read, tildes included: "~12x" gives 3 with index 12.
  EXPECT_EQ(Loc::ParseArgIndex("~12x", uIndex, uDigits), 3u);
  EXPECT_EQ(uIndex, 12u);
  EXPECT_EQ(Loc::ParseArgIndex("1~2 ", uIndex, uDigits), 3u);
  EXPECT_EQ(uIndex, 12u);
  EXPECT_EQ(Loc::ParseArgIndex("x", uIndex, uDigits), 0u);
  EXPECT_EQ(uDigits, 0u);
}

TEST_F(LocTest, PlaceholdersOfTranslatedTexts)
{
  // The arguments' kinds come from the untranslated default text.
  s_Dictionary["[[A][%s1 of %d2][c]]"] = "%s1 of %d2";
  s_Dictionary["[[B][b][c]]"] = "bee";
  EXPECT_EQ(Loc::Format("[[A][%s1 of %d2][c]]", "[[B][b][c]]", 5), "bee of 5");

  s_Dictionary["[[P][%r1%%][c]]"] = "%r1%%";
  EXPECT_EQ(Loc::Format("[[P][%r1%%][c]]", "abc"), "abc%");

  // Index 3 with two arguments inserts nothing; "%s~12" and "%s1~2" read 12.
  s_Dictionary["[[Q][%r1 %r2][c]]"] = "%r1<%r3>%r2";
  EXPECT_EQ(Loc::Format("[[Q][%r1 %r2][c]]", "a", "b"), "a<>b");
  // Placeholders count from 1, so element 11 is argument 12.
  std::vector<std::string> twelve(12);
  twelve[11] = "L";
  s_Dictionary["[[T][x][c]]"] = "%r~12/%r1~2";
  EXPECT_EQ(Loc::FormatTextArgs("[[T][x][c]]", twelve), "L/L");
}

TEST_F(LocTest, FormattingErrorsAndUnbracketedTexts)
{
  s_Dictionary["[[X][x][c]]"] = "ab%x1";
  EXPECT_EQ(Loc::Format("[[X][x][c]]"), "Wrong formatting of text 'ab%x1' at pos 2!!!");
  s_Dictionary["[[Z][x][c]]"] = "%s0";
  // An index of 0 is refused at the letter, offset 1, while the unknown kind above is reported at
  // its percent sign, offset 2.
  EXPECT_EQ(Loc::Format("[[Z][x][c]]"), "Wrong formatting of text '%s0' at pos 1!!!");
  EXPECT_EQ(Loc::Format("plain %d1", 3), "[[NOT_IN_BRACKETS][plain %d1][]]");
  // Without a script answer the key itself is the translation.
  EXPECT_EQ(Loc::Translate("[[N][n][c]]"), "[[N][n][c]]");
  EXPECT_EQ(Loc::GetTranslationTable()->Translate(""), "");
}

TEST_F(LocTest, DateTimeTextsAndFormat)
{
  const Loc::DateTimeTexts& t = Loc::InitDateTimeTable();
  EXPECT_EQ(t.am, "[[CORVEL_1537][am][datetime_am]]");
  // The key numbers run on from table to table: days[31] is 1538 + 31 = 1569 and months[12] is
  // 1569 + 12 = 1581. Years are indexed from 2000.
  EXPECT_EQ(t.days[31], "[[CORVEL_1569][31][datetime_day]]");
  EXPECT_EQ(t.months[12], "[[CORVEL_1581][Dec][datetime_month]]");
  EXPECT_EQ(t.years[40], "[[CORVEL_1622][2040][datetime_year]]");
  EXPECT_EQ(t.hours[23], "[[CORVEL_1646][23][datetime_hour]]");
  EXPECT_TRUE(t.days[0].empty());

  // Each bracketed text translates to its default part here.
  for (const std::string* p : {&t.pm, &t.days[7], &t.months[3], &t.years[24], &t.hours[15]}) {
    // Cuts out the middle part: in "[[CORVEL_1581][Dec][datetime_month]]" the first "][" is at 13,
    // so the part starts at 15 and ends before the next "][" at 18.
    size_t uStart = p->find("][") + 2;
    s_Dictionary[*p] = p->substr(uStart, p->find("][", uStart) - uStart);
  }
  s_Dictionary["[[CORVEL_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]"] = "%s1-%s2-%s3 %s4:%r5:%r6 %s7";
  DateTime time;
  time.year = 2024;
  time.month = 3;
  time.day = 7;
  time.hour = 15;
  time.minute = 4;
  time.second = 9;
  EXPECT_EQ(Loc::FormatDateTime(time), "07-Mar-2024 15:04:09 pm");
}
