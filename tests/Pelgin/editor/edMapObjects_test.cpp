// The map's own script objects (pelgin/demo/mapsave.lua, placed by
// pelgin/demo/demomap.lua): the generated map's crossroad, roads and bridge
// deck go into objects.lua after the engine's dump, then the props the
// editor puts down, and a load of the map text places them again, the old
// ones replaced; a bad line is an error the load reports. Over stand-ins of
// the engine's objects and files.
#include <gtest/gtest.h>

#include <string>

#include "../luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "common/testLuaStandIns.h"

namespace {

// Objects as tables kept in the stand-ins' list, files as strings in a table.
constexpr char kMapObjectsStandIns[] = R"(
logged, disk, shapes, road_updates = {}, {}, {}, 0
function ConsolePrint(text) logged[#logged + 1] = text end
local methods = {}
function methods:SetAngle(a) self.angle = a end
function methods:GetAngle() return self.angle or 0 end
function methods:SetAxis(p) self.axis = p end
function methods:GetAxis() return self.axis or point(0, 0, 4096) end
function methods:SetScale(n) self.scale = n end
function methods:GetScale() return self.scale or 100 end
function methods:SetColorModifier(c) self.color = c end
function methods:GetColorModifier() return self.color or 0x646464 end
function methods:Road_UpdateShape()
  local s = self.RoadSpline
  shapes[#shapes + 1] = string.format("%s %d,%d..%d,%d", self.class, s[1]:x(), s[1]:y(), s[#s]:x(), s[#s]:y())
end
function methods:delete()
  for i, other in ipairs(objects) do
    if other == self then table.remove(objects, i) return end
  end
end
local function Class(name) return StandInClass(name, methods) end
Bridge, RoadBase, Crossroad, House = Class("Bridge"), Class("RoadBase"), Class("Crossroad"), Class("House")
Fence, Rock = Class("Fence"), Class("Rock")
-- The editor's placing brush keeps its cursor objects in the world.
cursor = {}
editor = { GetDraggingObjects = function() return cursor end }
function UpdateRoadSystem() road_updates = road_updates + 1 end
function EngineChangeMap(folder) return folder == "Maps/Demo/" end
io = { open = function(path, mode)
  if mode == "rb" then
    return disk[path] and { read = function() return disk[path] end, close = function() end }
  end
  return { write = function(_, bytes) disk[path] = bytes end, close = function() end }
end }
)";

class MapObjectsTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Run(Pelgin::Test::kLuaPointAndObjectStandIns);
    Run(kMapObjectsStandIns);
    for (const char* pModule : {"mapsave", "demomap"})
      ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, pModule, pModule), "");
  }
  std::string Lua(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk, " "); }
};

constexpr char kDemoMapObjects[] = "-- the map's script objects\n"
                                   "MapObject(\"Bridge\",44000,48000,490,5400)\n"
                                   "MapObject(\"Crossroad\",44000,36000,nil,0)\n"
                                   "MapObject(\"RoadBase\",38400,36000,nil,0,{38400,36000,40300,36000,42100,36000,44000,36000})\n"
                                   "MapObject(\"RoadBase\",44000,30300,nil,0,{44000,30300,44000,32200,44000,34100,44000,36000})\n"
                                   "MapObject(\"RoadBase\",44000,36000,nil,0,{44000,36000,44000,37800,44000,39700,44000,41500})\n"
                                   "MapObject(\"RoadBase\",44000,36000,nil,0,{44000,36000,54100,36000,64300,36000,74400,36000})\n"
                                   "MapObject(\"RoadBase\",44000,54500,nil,0,{44000,54500,44000,61100,44000,67800,44000,74400})\n";

// The map script's objects give the same sorted text however they were
// placed; the map text opened with the map places them again (one road
// system update), in place of those already there, and the text of the
// loaded world is the text saved.
TEST_F(MapObjectsTest, TheDemoMapsRoadsAndBridgeGoIntoTheMapTextAndComeBackWithTheMap)
{
  Lua("demomap.PlaceObjects() House:new():SetPos(point(1, 2))");
  EXPECT_EQ(Lua("return mapsave.MapObjectsText()"), kDemoMapObjects) << "the house is not a map object";
  EXPECT_EQ(Lua("return shapes[1], #shapes, road_updates"), "RoadBase 38400,36000..44000,36000 5 1");
  // Placed in another order, the same text.
  Lua("for i = #objects, 1, -1 do objects[i]:delete() end "
      "for i = #demomap.objects, 1, -1 do local o = demomap.objects[i] "
      "  mapsave.PlaceMapObject(o[1], o[2], o[3], o.z, o.angle or 0, o.spline) end "
      "House:new():SetPos(point(1, 2))");
  EXPECT_EQ(Lua("return mapsave.MapObjectsText()"), kDemoMapObjects);

  Lua("disk['Maps/Demo/objects.lua'] = 'local c,l\\n' .. mapsave.MapObjectsText() "
      "shapes, road_updates = {}, 0 logged = {}");
  EXPECT_EQ(Lua("return mapsave.ChangeMap('Maps/Demo/'), #objects, road_updates, #shapes"), "true 8 1 5")
      << "the objects placed before are replaced, the house kept";
  EXPECT_EQ(Lua("return mapsave.MapObjectsText()"), kDemoMapObjects);
  EXPECT_EQ(Lua("return GetObjects{class = 'Bridge'}[1]:GetPos():z(), GetObjects{class = 'Bridge'}[1]:GetAngle()"),
            "490 5400");
  EXPECT_EQ(Lua("return logged[1]"),
            "map objects: Maps/Demo/ objects.lua: loaded; Bridge at (44000, 48000), Crossroad at (44000, 36000), "
            "RoadBase at (38400, 36000), RoadBase at (44000, 30300), RoadBase at (44000, 36000), "
            "RoadBase at (44000, 36000), RoadBase at (44000, 54500)");
  EXPECT_EQ(Lua("return GetObjects{class = 'RoadBase'}[1].RoadSpline"), "nil") << "save games need no points";
  // Made anew from their own lines: new objects, the same text.
  EXPECT_EQ(Lua("local old = GetObjects{class = 'Bridge'}[1] shapes = {} "
                "return mapsave.PlaceMapObjectsAgain(), #objects, #shapes, GetObjects{class = 'Bridge'}[1] ~= old"),
            "true 8 5 true");
  EXPECT_EQ(Lua("return mapsave.MapObjectsText()"), kDemoMapObjects);

  // A map without objects.lua: the world opens, the log says why none came.
  EXPECT_EQ(Lua("disk['Maps/Demo/objects.lua'] = nil logged = {} return mapsave.ChangeMap('Maps/Demo/'), "
                "logged[1]"),
            "true map objects: Maps/Demo/ objects.lua: no objects.lua in Maps/Demo/; Bridge at (44000, 48000), "
            "Crossroad at (44000, 36000), RoadBase at (38400, 36000), RoadBase at (44000, 30300), "
            "RoadBase at (44000, 36000), RoadBase at (44000, 36000), RoadBase at (44000, 54500)");
}

// The props (what the editor's brushes put down) follow the map objects in
// the map text with their place, turn, tilt, size and tint; the placing
// brush's cursor object stays out. Loaded, the map's props take the place
// of the world's, and the world's text is the text saved.
TEST_F(MapObjectsTest, PropsGoIntoTheMapTextAndALoadPutsThemBack)
{
  Lua("demomap.PlaceObjects() House:new():SetPos(point(1, 2)) "
      "local f = Fence:new() f:SetPos(point(1000, 1200)) f:SetAngle(5400) "
      "local r = Rock:new() r:SetPos(point(1500, 1600, 1234)) r:SetAxis(point(0, 410, 4075)) r:SetScale(150) "
      "r:SetColorModifier(0x808080) "
      "cursor[1] = Fence:new() cursor[1]:SetPos(point(7000, 7000))");
  const std::string props = "-- the map's props\nProp(\"Fence\",1000,1200,nil,5400)\n"
                            "Prop(\"Rock\",1500,1600,1234,0,{axis={0,410,4075},scale=150,color=8421504})\n";
  EXPECT_EQ(Lua("return mapsave.PropsText()"), props);
  // Setting an axis again may move it by a unit: the text holds the axis as
  // a scratch object takes it, and the rock keeps its own.
  Lua("empty = {} "
      "function empty:new() local o = {} function o:SetAxis(p) self.axis = point(p:x(), p:y(), p:z() + 1) end "
      "function o:GetAxis() return self.axis end function o:delete() probes_deleted = (probes_deleted or 0) + 1 end "
      "return o end");
  EXPECT_EQ(Lua("return mapsave.PropLine(GetObjects{class = 'Rock'}[1]), GetObjects{class = 'Rock'}[1]:GetAxis():z(), "
                "probes_deleted"),
            "Prop(\"Rock\",1500,1600,1234,0,{axis={0,410,4076},scale=150,color=8421504}) 4075 1");
  Lua("empty = nil");
  Lua("disk['m/objects.lua'] = 'local c,l\\n' .. mapsave.MapObjectsText() .. mapsave.PropsText()");

  // Another world's props: the fence moved, the rock gone, one more fence.
  Lua("GetObjects{class = 'Fence'}[1]:SetPos(point(3000, 3000)) "
      "for _, r in ipairs(GetObjects{class = 'Rock'}) do r:delete() end Fence:new():SetPos(point(4000, 4000))");
  Lua("disk['Maps/Demo/objects.lua'] = disk['m/objects.lua'] logged = {}");
  EXPECT_EQ(Lua("return mapsave.ChangeMap('Maps/Demo/')"), "true");
  EXPECT_NE(Lua("return logged[1]").find("RoadBase at (44000, 54500); 2 props"), std::string::npos)
      << Lua("return logged[1]") << ": the map's two props, not the cursor object";
  EXPECT_EQ(Lua("return #GetObjects{class = 'Fence'}, #GetObjects{class = 'Rock'}, #GetObjects{class = 'House'}"),
            "2 1 1")
      << "the map's fence and the cursor object; the house is no prop";
  EXPECT_EQ(Lua("return mapsave.PropsText()"), props);
  EXPECT_EQ(Lua("local r = GetObjects{class = 'Rock'}[1] return r:GetAxis():y(), r:GetScale(), r:GetColorModifier()"),
            "410 150 8421504");
  // The map's script objects made again leave the props alone.
  EXPECT_EQ(Lua("local r = GetObjects{class = 'Rock'}[1] "
                "return mapsave.PlaceMapObjectsAgain(), GetObjects{class = 'Rock'}[1] == r"),
            "true true");
}

// A map text is outside input: a line the loader cannot place is reported
// with the file's name, and nothing outside the map object classes is made.
TEST_F(MapObjectsTest, ABadMapObjectLineIsReportedNotPlaced)
{
  struct Case
  {
    const char* pLine;
    const char* pError;
  };
  const Case cases[] = {
      {"MapObject('House',1,2,nil,0)", "not a map object class: House"},
      {"MapObject('Spawner',1,2,nil,0)", "not a map object class: Spawner"},
      {"MapObject('Bridge','x',2,nil,0)", "bad position or angle for Bridge"},
      {"MapObject('Bridge',1,2,nil,2000000)", "bad position or angle for Bridge"},
      {"MapObject('Bridge',1,-2000000,nil,0)", "bad position or angle for Bridge"},
      {"MapObject('RoadBase',1,2,nil,0,{1,2,3})", "bad spline for RoadBase"},
      {"MapObject('RoadBase',1,2,nil,0,'1,2,3,4')", "bad spline for RoadBase"},
      {"MapObject('RoadBase',1,2,nil,0,{1,2,3,4})", "bad spline for RoadBase"},
      {"MapObject('RoadBase',1,2,nil,0,{1,2,3,4,5,6,7,'y'})", "bad spline point for RoadBase"},
      {"Prop('House',1,2,nil,0)", "not a prop class: House"},
      {"Prop('Fence',1,'y',nil,0)", "bad position or angle for Fence"},
      {"Prop('Fence',1,2,nil,0,'tall')", "bad axis, scale or colour for Fence"},
      {"Prop('Fence',1,2,nil,0,{axis={0,4096}})", "bad axis, scale or colour for Fence"},
      {"Prop('Fence',1,2,nil,0,{scale=0})", "bad axis, scale or colour for Fence"},
      {"Prop('Fence',1,2,nil,0,{scale=65536})", "bad axis, scale or colour for Fence"},
      {"Prop('Fence',1,2,nil,0,{color=16777216})", "bad axis, scale or colour for Fence"},
  };
  for (const Case& c : cases) {
    Lua(std::string("objects = {} disk['m/objects.lua'] = \"") + c.pLine + "\"");
    const std::string result = Lua("local ok, err = mapsave.LoadObjects('m/') return ok, err, #objects");
    EXPECT_NE(result.find("false m/objects.lua:"), std::string::npos) << c.pLine << ": " << result;
    EXPECT_NE(result.find(c.pError), std::string::npos) << c.pLine << ": " << result;
    EXPECT_EQ(result.substr(result.size() - 2), " 0") << c.pLine << ": " << result;
  }
  EXPECT_EQ(Lua("disk['m/objects.lua'] = 'MapObject(' return mapsave.LoadObjects('m/')"),
            "false m/objects.lua: [string \"objects.lua\"]:1: unexpected symbol near '<eof>'")
      << "a text that does not compile";
}

} // namespace
