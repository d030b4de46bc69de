// The entity binary file and the progressive loader.
#include "entScriptFixture.h"

#include <fstream>

#include "Corvel/fs/fsFacade.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/entity/entRegistry.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// The tests never list this file themselves, yet a load registers it as "error", so it has to
// exist before any load runs.
const char kErrorFile[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";

// Gives each test a script state, the error entity and a counter for DeleteAnimMoments, with
// helpers that write descriptions, drive a progressive load to its end and read a binary file
// back.
class EntityFile : public EntityScriptTest
{
protected:
  void SetUp() override
  {
    EntityScriptTest::SetUp();
    Write(kErrorFile, R"(<entity><state id="idle"/></entity>)");
    // The script function is replaced by one that only counts its calls, which lets a test see how
    // often a load asked for the old moments to be dropped.
    Run("deleted = 0  function DeleteAnimMoments() deleted = deleted + 1 end");
  }

  // Runs a prepared load to its end; the number of steps it took.
  static int RunLoad(std::unique_ptr<EntityFileMap> pFiles)
  {
    // The map is moved into the load, so the caller's pointer is empty afterwards. The calls must
    // come in this order: Begin, Step until IsDone, then End.
    EntityManagerProgressiveLoad* pLoad = PrepareEntityLoad(std::move(pFiles));
    pLoad->Begin();
    int nSteps = 0;
    // The limit of 100 turns a load that never finishes into a wrong step count instead of a
    // hanging test.
    while (!pLoad->IsDone() && nSteps < 100) {
      pLoad->Step();
      ++nSteps;
    }
    pLoad->End();
    return nSteps;
  }

  // Writes each description below Ent/ and maps the entity name to that path, the same kind of map
  // a folder scan fills.
  std::unique_ptr<EntityFileMap> Files(std::initializer_list<std::pair<const char*, const char*>> entities)
  {
    auto pFiles = std::make_unique<EntityFileMap>();
    for (const auto& [pName, pXml] : entities) {
      std::string path = std::string("Ent/") + pName + ".ent.xml";
      Write(path, pXml);
      (*pFiles)[StrID(pName)] = path;
    }
    return pFiles;
  }

  // A null result means success. Otherwise it is the error from opening the file or the one from
  // reading the entities.
  Corvel::ErrorCategory LoadFile(const char* pPath)
  {
    Corvel::RCPtr<Corvel::IBlock> file;
    if (Corvel::ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ))
      return err;
    return Entity::LoadAllFromFile(file);
  }

  // Both the fixture's pointer and the global one must move to the new state, as the closed one
  // can no longer be used. Script globals set by an earlier load are gone after this.
  void FreshScriptState()
  {
    LuaCloseState();
    L = LuaCreateState();
    g_pLuaState = L;
  }
};

// A copy by value of the global entity tables, so that the state before a save can be compared
// with the state after a reset and a load.
struct Tables
{
  std::vector<StrID> states, entities, spotNames;
  std::map<std::string, int32_t> spots;
  int32_t nSpotCount, nExtent, nRadius, nOrigin;
  Corvel::Box box;
  std::vector<std::vector<float>> matrices;

  static Tables Now()
  {
    // The values are given in the order the members are declared, so a new or moved member needs
    // the same change here. The two empty braces are filled by the loops below.
    Tables t{g_StateNames, g_EntityNames, g_SpotTypeNames, {}, g_nSpotTypeCount, g_nMaxEntityExtent,
             g_nMaxEntityRadius, g_nOriginSpotType, g_MaxEntityBox, {}};
    for (const auto& [name, nIndex] : g_SpotTypes)
      t.spots[name.c_str()] = nIndex;
    for (int32_t i = 0; i < g_SpotMatrices.GetCount(); ++i) {
      // Each matrix is copied as 16 floats, and they are later compared exactly: the file must
      // give back the same values, not close ones.
      const float* p = reinterpret_cast<const float*>(g_SpotMatrices.Get(i));
      t.matrices.emplace_back(p, p + 16);
    }
    return t;
  }
  // Being defaulted, it compares each member, so a table added to the struct is checked without
  // further work.
  bool operator==(const Tables&) const = default;
};

} // namespace

TEST_F(EntityFile, AChildBeforeItsParentLoadsInTheSecondPassAndSkippedNamesNever)
{
  SetEntitySkipList({"Skipped"});
  int nSteps = RunLoad(Files({{"Child", R"(<entity><inherit entity="Parent"/><state id="work"/></entity>)"},
                              {"Parent", R"(<entity><state id="idle"/></entity>)"},
                              {"Skipped", R"(<entity><state id="idle"/></entity>)"}}));
  // In the first pass Child finds no parent and waits, Parent loads, and Skipped uses up a step
  // without loading. The second pass has only Child left: 3 + 1 = 4.
  EXPECT_EQ(nSteps, 4) << "three in the first pass, the child again in the second";
  EXPECT_NE(Entity::Find(StrID("Child")), nullptr);
  EXPECT_EQ(Entity::Find(StrID("Skipped")), nullptr);
  EXPECT_NE(Entity::Find(StrID("error")), nullptr);
  // The script table and the C++ name table must agree on the index, because scripts pass these
  // numbers on.
  EXPECT_EQ(Global("EntityStates.work"), "2");
  EXPECT_EQ(Global("deleted"), "1");
  EXPECT_EQ(Entity::GetStateName(2), StrID("work"));
  // The skip list outlives the load, so it is emptied here to keep it from reaching later tests.
  SetEntitySkipList({});
}

TEST_F(EntityFile, EntriesWhoseParentsNeverComeEndTheLoad)
{
  int nSteps = RunLoad(Files({{"Orphan", R"(<entity><inherit entity="Ghost"/></entity>)"},
                              {"Parent", R"(<entity><state id="idle"/></entity>)"}}));
  // Two entries in the first pass and Orphan once more in the second. That pass loads nothing, so
  // a third could not help either; the entity is reported once and the load ends.
  EXPECT_EQ(nSteps, 3) << "a second pass loads nothing and the load ends";
  EXPECT_EQ(Entity::Find(StrID("Orphan")), nullptr);
  EXPECT_EQ(Count("entity Orphan not loaded"), 1u);
}

TEST_F(EntityFile, SavedTablesComeBackEqualAndArePublishedByTheLoadOnly)
{
  MountRoot(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d");
  auto pFiles = std::make_unique<EntityFileMap>();
  ScanEntityFolder(*pFiles, "Entities");
  RunLoad(std::move(pFiles));
  Tables saved = Tables::Now();
  // Guards against comparing two almost empty sets of tables, which would pass without proving
  // anything.
  ASSERT_GT(saved.entities.size(), 5u);
  // The root goes back to the test folder, so the save lands there and not in the demo pack.
  MountRoot(m_Dir.string());
  // The load above has already published its tables to the script. Only a new state can show that
  // saving does not publish.
  FreshScriptState();
  ASSERT_EQ(Entity::SaveAllToFile("Entities.dat"), nullptr);
  EXPECT_EQ(Global("EntityStates"), "nil") << "saving publishes nothing";
  // No temporary file may remain next to the finished one.
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "Entities.dat.tmp"));
  // Read before the reset, since the registry that holds this entity is emptied next.
  int32_t nHouseSpots = Entity::Find(StrID("House"))->GetSpotCount();
  // With the tables cleared, the equality below can only come from the file.
  ResetEntityTables();
  ASSERT_EQ(LoadFile("Entities.dat"), nullptr);
  EXPECT_TRUE(Tables::Now() == saved);
  EXPECT_EQ(Entity::Find(StrID("House"))->GetSpotCount(), nHouseSpots);
  EXPECT_EQ(Global("EntityStates.work"), std::to_string(Entity::GetStateIdx(StrID("work"))));
  EXPECT_EQ(Global("EntitySpots.Door"), std::to_string(GetSpotTypeId(StrID("Door"))));
}

TEST_F(EntityFile, OtherVersionsAndDamagedFilesChangeNothing)
{
  // The length is given because the bytes include zeros, at which a text write would stop.
  std::ofstream(m_Dir / "Old.dat", std::ios::binary).write("\x02\x01\x00\x00", 4);
  EXPECT_EQ(LoadFile("Old.dat"), Err::EntityVersion);
  EXPECT_EQ(Count("ERROR: Loading entities failed: Entity binary file version mismatch, loading cancelled!"), 1u);
  EXPECT_EQ(Entity::GetEntityCount(), 0);

  RunLoad(Files({{"Parent", R"(<entity><state id="idle"/><state id="work"/></entity>)"}}));
  ASSERT_EQ(Entity::SaveAllToFile("Good.dat"), nullptr);
  std::ifstream good(m_Dir / "Good.dat", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  // Losing the last 20 bytes makes the read fail late, after much of the file has already been
  // taken in.
  std::ofstream(m_Dir / "Cut.dat", std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  int32_t nEntities = Entity::GetEntityCount();
  EXPECT_NE(LoadFile("Cut.dat"), nullptr);
  // For this to hold, nothing read may replace the live registry until the whole file has been
  // read.
  EXPECT_EQ(Entity::GetEntityCount(), nEntities) << "a file read only in part takes no effect";
  EXPECT_NE(Entity::Find(StrID("Parent")), nullptr);
}

TEST_F(EntityFile, TheScriptFunctionReportsItsArgumentsAndUnopenablePaths)
{
  RegisterEntityPersistFunctions(L);
  Run("PersistEntitiesToFile('No/Such/Folder/Entities.dat')");
  // A path that cannot be opened goes to the log, while a wrong number of arguments, tested below,
  // goes to the console and makes the call return nil.
  EXPECT_EQ(Count("Can't open entity persist file No/Such/Folder/Entities.dat"), 1u);
  ConsoleCount("");
  Run("result = PersistEntitiesToFile()");
  EXPECT_EQ(Global("result"), "nil");
  EXPECT_EQ(ConsoleCount("Pelgin::l_PersistEntitiesToFile: Invalid number of arguments - 1 expected, got 0"), 1u);
}

TEST_F(EntityFile, ALoadOverARegistryLeavesNoClassOnAnEntityThatWent)
{
  RunLoad(Files({{"Parent", R"(<entity><state id="idle"/></entity>)"}}));
  ASSERT_EQ(Entity::SaveAllToFile("Good.dat"), nullptr);
  // Registered after the save, so the file knows nothing of this entity.
  auto pExtra = std::make_unique<Entity>();
  pExtra->m_Name = StrID("Extra");
  g_Entities[pExtra->m_Name] = std::move(pExtra);
  // Binds a class record to the entity registered at this moment. The registry of classes takes
  // ownership, and the returned pointer stays usable for the checks after the load.
  auto Bound = [](const char* pClass, const char* pEntity) {
    auto pRecord = std::make_unique<ClassRecord>();
    pRecord->m_Name = StrID(pClass);
    pRecord->m_pEntity = Entity::Find(StrID(pEntity));
    return AddClassRecord(std::move(pRecord));
  };
  ClassRecord* pParent = Bound("ParentClass", "Parent");
  ClassRecord* pExtraClass = Bound("ExtraClass", "Extra");
  Entity* pOld = pParent->m_pEntity;
  ASSERT_NE(pOld, nullptr);
  ASSERT_NE(pExtraClass->m_pEntity, nullptr);

  ASSERT_EQ(LoadFile("Good.dat"), nullptr);
  EXPECT_NE(Entity::Find(StrID("Parent")), nullptr);
  // Loading replaces the registry, so a class must be bound again by name; a pointer kept from
  // before would refer to an entity that is gone.
  EXPECT_EQ(pParent->m_pEntity, Entity::Find(StrID("Parent"))) << "the class finds its entity in the new registry";
  EXPECT_EQ(pExtraClass->m_pEntity, nullptr) << "an entity the file does not hold is gone";
}

TEST_F(EntityFile, AnEntityListedTwiceOrAnotherClassIsRefusedAndFreedOnce)
{
  RunLoad(Files({{"Parent", R"(<entity><state id="idle"/></entity>)"}}));
  ASSERT_EQ(Entity::SaveAllToFile("Good.dat"), nullptr);
  std::ifstream good(m_Dir / "Good.dat", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  // The entity list: its count, then entries of a name and an entity, each
  // entity written under its class tag. The first entry's entity is the
  // stream's object 0.
  auto Word = [](uint32_t u) { return std::string(reinterpret_cast<const char*>(&u), 4); };
  size_t uFirst = std::string::npos;
  // Either entity may come first in the list, so both are searched and the lower position wins.
  // npos is the largest value, so a name that is not found never wins over one that is.
  for (const char* pName : {"error", "Parent"}) {
    std::string entry = Word(uint32_t(strlen(pName))) + pName + Word(Entity().GetTag());
    uFirst = std::min(uFirst, bytes.find(entry));
  }
  ASSERT_NE(uFirst, std::string::npos);
  // The word before the first entry must be the count: error and Parent make 2. This confirms that
  // the list itself was found and not the same bytes elsewhere.
  ASSERT_EQ(bytes.substr(uFirst - 4, 4), Word(2));
  // Raises the count from 2 to 3 and appends the extra entry at the end of the file, which works
  // because the entity list comes last. The count keeps its four bytes, so no other offset shifts.
  auto WithSecondEntry = [&](const std::string& entry) {
    std::string damaged = bytes;
    damaged.replace(uFirst - 4, 4, Word(3));
    return damaged + entry;
  };
  // The first entry, "Again" with its length 5, refers back to object 0. Accepting it would give
  // one entity two owners and free it twice. The second is a stored object of another class, which
  // must not be taken for an entity.
  const struct
  {
    const char* pWhat;
    std::string entry;
  } cases[] = {
      {"the same entity again", Word(5) + "Again" + Word(Corvel::PersistTagBackRef) + Word(0)},
      {"an object map", Word(3) + "Map" + Word(Corvel::MakePersistTag("_map")) + Word(4800)},
  };
  int32_t nEntities = Entity::GetEntityCount();
  for (const auto& c : cases) {
    std::ofstream(m_Dir / "Bad.dat", std::ios::binary) << WithSecondEntry(c.entry);
    EXPECT_NE(LoadFile("Bad.dat"), nullptr) << c.pWhat;
    // A refused file leaves the registry with as many entities as before.
    EXPECT_EQ(Entity::GetEntityCount(), nEntities) << c.pWhat;
  }
}
