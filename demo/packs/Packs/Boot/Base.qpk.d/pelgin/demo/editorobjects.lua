-- The editor's object operations, run by the editor demo while the editor
-- is active: the scripts' undo entries (each keeps its object's scale and
-- colour, and a walker's walk) and a Msg that logs every "EditorCallback";
-- three Crates placed between editor.BegOperation and editor.EndOperation,
-- undone and redone with the Crate count each time; a grouped House and
-- Barn deleted with a loose Crate and brought back by undo, logging the
-- rebuilt group and the House's scale and colour; and DelSelWithUndoRedo on
-- a member of a collection, which asks OpenDlgDeleteGroup instead of
-- deleting.
local demo = {}

local Log

-- The scripts' own undo data per object, handed to the editor by number.
-- A walker (an object given a speed) keeps how it walks as well: one that
-- undo makes anew starts with the engine's defaults, speed 0 among them,
-- and would never take a step. Its walk itself ended with the delete (no
-- order leads the new object on), so one recorded in mid-stride stands: in
-- its wait state, else the state every object starts in.
local entries, next_entry = {}, 0

local function Walking(object)
  local speed = pf.GetSpeed(object)
  if not speed or speed == 0 then
    return nil
  end
  return { speed = speed, anim = pf.GetWalkAnim(object), avoid = pf.GetUseCollisionAvoidance(object),
           destlock = pf.GetDestlockMode(object) }
end

function editor.CreateUndoEntry(object)
  next_entry = next_entry + 1
  entries[next_entry] = { scale = object:GetScale(), color = object:GetColorModifier(), walk = Walking(object) }
  return next_entry
end

function editor.CopyUndoEntry(entry)
  next_entry = next_entry + 1
  local from = entries[entry]
  entries[next_entry] = { scale = from.scale, color = from.color, walk = from.walk }
  return next_entry
end

function editor.FreeUndoEntry(entry)
  entries[entry] = nil
end

function editor.ApplyUndoEntry(object, entry)
  local e = entries[entry]
  object:SetScale(e.scale)
  object:SetColorModifier(e.color)
  local walk = e.walk
  if walk then
    pf.SetWalkAnim(object, walk.anim)
    pf.SetSpeed(object, walk.speed)
    pf.SetUseCollisionAvoidance(object, walk.avoid)
    pf.SetDestlockMode(object, walk.destlock)
    if walk.anim > 0 and object:GetState() == walk.anim then
      local wait = pf.GetWaitAnim(object)
      object:SetState(wait and wait >= 0 and wait or 0)
    end
  end
end

if not Object then
  Object = { SetCollectionIndex = function(object, index) object:_SetCollectionIndex(index) end }
end

-- Wrapped when the demo runs: the start-up script defines Msg after this
-- module is loaded.
local function LogEditorCallbacks()
  local previous_msg = Msg
  function Msg(name, kind, objects, ...)
    if name ~= "EditorCallback" then
      return previous_msg(name, kind, objects, ...)
    end
    local classes = {}
    for i, object in ipairs(objects) do
      classes[i] = object.class
    end
    Log(string.format("Msg(\"EditorCallback\", %q): %d object(s): %s", kind, #objects, table.concat(classes, ", ")))
  end
end

local function MakeObject(class, x, y)
  local object = _G[class]:new()
  object:SetPos(point(x, y))
  object:SetFlags(const.gofEditorCallback)
  return object
end

local function Crates()
  return CountObjects{ class = "Crate", area = point(21500, 13000), arearadius = 2000 }
end

local function ScriptedPlacement()
  local before = {}
  editor.BegOperation(objlist:new(before))
  local made = {}
  for i = 1, 3 do
    made[i] = MakeObject("Crate", 21000 + 400 * i, 13000)
  end
  editor.EndOperation(objlist:new(made))
  Log(string.format("three Crates placed between BegOperation and EndOperation: %d Crates", Crates()))
  editor.Undo()
  Log(string.format("Undo: %d Crates", Crates()))
  editor.Redo()
  Log(string.format("Redo: %d Crates", Crates()))
end

local function GroupedDelete()
  local house, barn = MakeObject("House", 23500, 15000), MakeObject("Barn", 24500, 15000)
  Group(objlist:new({ house, barn }))
  house:SetScale(130)
  house:SetColorModifier(0x4080c0)
  local loose = MakeObject("Crate", 25500, 15000)
  editor.ClearSel()
  editor.AddToSel(objlist:new({ house, barn, loose }))
  editor.DeleteSelectionWithUndoRedo()
  Log(string.format("deleted a grouped House and Barn and a loose Crate: %d selected, House valid %s",
                    #editor.GetSel(), tostring(IsValid(house))))
  editor.Undo()
  local back = GetObjects{ class = "House", area = point(23500, 15000), arearadius = 10 }[1]
  local crate = GetObjects{ class = "Crate", area = point(25500, 15000), arearadius = 10 }[1]
  Log(string.format("Undo: House back %s, grouped %s with %d in its group; loose Crate grouped %s; "
                    .. "House scale %d, colour 0x%06x; %d selected", tostring(back ~= nil),
                    tostring(back and back:IsGrouped()), back and #back:GetObjectsInGroup() or 0,
                    tostring(crate and crate:IsGrouped()), back and back:GetScale() or 0,
                    back and back:GetColorModifier() or 0, #editor.GetSel()))
  editor.ClearSel()
end

local function CollectionDelete()
  local asked = 0
  local previous_dialog = OpenDlgDeleteGroup
  OpenDlgDeleteGroup = function()
    asked = asked + 1
    Log("OpenDlgDeleteGroup: the selection holds a collection member; nothing is deleted")
  end
  local member = MakeObject("Crate", 22000, 16500)
  member:_SetCollectionIndex(5)
  editor.ClearSel()
  editor.AddToSel(objlist:new({ member }))
  editor.DelSelWithUndoRedo()
  Log(string.format("DelSelWithUndoRedo on a member of collection 5: dialog asked %d time(s), member valid %s",
                    asked, tostring(IsValid(member))))
  OpenDlgDeleteGroup = previous_dialog
  editor.ClearSel()
end

function demo.Run(log)
  Log = log
  LogEditorCallbacks()
  ScriptedPlacement()
  GroupedDelete()
  CollectionDelete()
end

return demo
