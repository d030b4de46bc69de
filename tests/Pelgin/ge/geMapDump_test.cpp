// The map text: which objects are written, the short forms of their lines,
// the follow-up calls, quoting, and the text rebuilding what it describes.
#include <string>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectLua.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

constexpr char kHeader[] = "local c,l,g,f,w,t\nl = PlaceAndInit3\ng = SetSavedCollection\n"
                           "f = OverridePersistentFlags\nw = OnLoadSetCustomFadeGroup\nt = SetObjectOpacity\n";

class MapDumpTest : public ObjectLuaTest
{
protected:
  void SetUp() override
  {
    ObjectLuaTest::SetUp();
    Pelgin::Test::ObjectPools::Class("Rock", Pelgin::efVisible);
    // Crate has a game flag by default, so a crate that has lost it differs from its class, and
    // the dump must record a cleared flag as well as a set one.
    Pelgin::Test::ObjectPools::Class("Crate", Pelgin::efVisible)->m_uGameFlags = Pelgin::gofOccludes;
  }

  // The object the placement call made.
  GameObject* Place3(const std::string& args)
  {
    Run(("PlaceAndInit3(" + args + ")").c_str());
    return Pelgin::GetLastPlacedObject();
  }

  // The text after the header.
  std::string Body()
  {
    std::string text = Pelgin::DumpObjPropsForSave();
    EXPECT_EQ(text.compare(0, sizeof(kHeader) - 1, kHeader), 0);
    // sizeof counts the closing zero byte of the literal, hence the - 1 here and in the
    // comparison.
    return text.substr(sizeof(kHeader) - 1);
  }

  void DoneAll()
  {
    for (GameObject* pObject : MapObjects())
      pObject->Done(false, L);
  }
};

TEST_F(MapDumpTest, AnEmptyMapGivesTheHeaderAlone)
{
  EXPECT_EQ(Body(), "");
  // Lua skips a newline directly after [[, so the literal begins with the header itself.
  EXPECT_EQ(Results(("return __DumpObjPropsForSave() == [[\n" + std::string(kHeader) + "]]").c_str()), "true");
}

TEST_F(MapDumpTest, LinesStopAtTheLastFieldThatDiffers)
{
  Place3("'Rock', 100, 200");
  Place3("'Rock', 300, 400, 50, 0, 100, 0x646464, 0, 0, 4096, 'idle', 12");
  Place3("'Rock', 500, 600, nil, 0, 120");
  Place3("'Rock', 700, 800, nil, 0, 100, 0x646464, 0, 4096, 0");
  // The angle is set in sixtieths of a degree, 5430 / 60 = 90.5, and is written as the whole
  // degrees 90. The next object's -91 is written as 360 - 91 = 269.
  Place3("'Rock', 900, 1000")->SetAngle(5430, 0, 0);
  Place3("'Rock', 1100, 1200, -3, -91, 100, 0x102030");
  // Values equal to the defaults are left out only from the end of a line. The fourth rock differs
  // in its axis, so the default angle, scale and colour before it have to be written too; 6579300
  // is 0x646464.
  EXPECT_EQ(Body(), "c=\"Rock\"\n"
                    "l(c,100,200,nil)\n"
                    "l(c,300,400,50,0,100,6579300,0,0,4096,\"idle\",12)\n"
                    "l(c,500,600,nil,0,120)\n"
                    "l(c,700,800,nil,0,100,6579300,0,4096,0)\n"
                    "l(c,900,1000,nil,90)\n"
                    "l(c,1100,1200,-3,269,100,1056816)\n");
}

TEST_F(MapDumpTest, OnlyPermanentEngineObjectsAreWrittenInClassOrder)
{
  Place3("'Rock', 100, 100");
  Place3("'Crate', 100, 100")->ClearFlags(Pelgin::gofPermanent); // the first Crate is not permanent
  Place3("'Crate', 300, 100");
  Place3("'Crate', 200, 100")->Done(false, L);
  Place3("'House', 100, 100"); // a script object class
  Run("PlaceAndInit2('Rock', 50, 70)"); // permanent, though no PlaceAndInit3 made it
  // Lines within a class need not follow the order of placement: the rock at (50, 70) was made
  // last and is written first.
  EXPECT_EQ(Body(), "c=\"Crate\"\nl(c,300,100,nil)\nc=\"Rock\"\nl(c,50,70,nil)\nl(c,100,100,nil)\n");
}

TEST_F(MapDumpTest, FollowUpCallsCarryFlagsCollectionFadeGroupAndOpacity)
{
  Place3("'Crate', 100, 200")->ClearFlags(Pelgin::gofOccludes);
  GameObject* p = Place3("'Rock', 300, 400");
  p->SetFlags(Pelgin::gofNoSunShadow);
  p->SetEnumFlags(Pelgin::efBlockPass | Pelgin::efWalkable);
  p->SetCollectionIndex(5);
  p->SetCustomFadeGroup(3);
  // Opacity is the top byte of the colour word. The mask keeps the colour below it, so the
  // placement line stays short and only t(40) is added.
  p->m_colorModifier = (p->m_colorModifier & 0xffffff) | (40u << 24);
  Place3("'Rock', 500, 600")->m_collectionIdx = 7; // a word without efInCollection is no collection
  // The first argument of f holds the game flags that differ from the class, whether cleared (1)
  // or set (8). The second does the same for the enumeration flags.
  EXPECT_EQ(Body(), "c=\"Crate\"\nl(c,100,200,nil) f(1,0)\n"
                    "c=\"Rock\"\nl(c,300,400,nil) f(8,3) g(5) w(3) t(40)\nl(c,500,600,nil)\n");
}

TEST_F(MapDumpTest, RunningTheTextRebuildsEveryWrittenObject)
{
  // The quote and the backslash in this name would break the generated Lua string if they were not
  // escaped.
  const char* pOddName = "Od\"d\\x";
  Pelgin::Test::ObjectPools::Class(pOddName, Pelgin::efVisible);
  GameObject* pOdd = Pelgin::CreateObject(Corvel::StrID(pOddName), Point(10, 20, Corvel::InvalidZ));
  ASSERT_NE(pOdd, nullptr);
  // This object is made without a placement call, so the flag is set by hand; otherwise the dump
  // would skip it.
  pOdd->SetFlags(Pelgin::gofPermanent);
  Place3("'Rock', 300, 400, 50, 45, 130, 0x203040, 0, 4096, 0, 'idle', 12");
  Place3("'Crate', 100, 200")->ClearFlags(Pelgin::gofOccludes);
  // These calls name no object and act on the last one placed, the crate. The dumped text relies
  // on the same rule, so its follow-up calls must come right after their l(...) call.
  Run("SetSavedCollection(9) SetObjectOpacity(20) OnLoadSetCustomFadeGroup(4)");
  std::string text = Pelgin::DumpObjPropsForSave();
  EXPECT_NE(text.find("c=\"Od\\\"d\\\\x\"\n"), std::string::npos) << text;
  DoneAll();
  // The map must be empty first, so that whatever the second dump finds was built by the text
  // alone.
  ASSERT_EQ(Body(), "");
  Run(text.c_str());
  EXPECT_EQ(MapObjects().size(), 3u);
  EXPECT_EQ(Pelgin::DumpObjPropsForSave(), text);
}

} // namespace
