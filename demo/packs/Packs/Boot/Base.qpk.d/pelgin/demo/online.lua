-- The online scenario, one step per rendered frame once online.Start() is
-- called (the course runs it after the world's scenarios): an SRP login between a
-- server and a client coroutine over loopback TCP, waited on with
-- socket.select_ms; two answers of the absent online services; and, when
-- the engine was given "-webport <port>", a download and a form post to the
-- local web server. Keys and passwords never reach the log.
local frames = require("pelgin.demo.frames")
local socket = require("socket.core")
local SrpLogin = require("pelgin.demo.srplogin")

local function Log(format, ...)
  ConsolePrint("demo online: " .. string.format(format, ...))
end

-- The account of a random password, the listener and both coroutines.
local function StartLogin()
  local account = { name = "demo", password = srp.random_key(128) }
  account.verifier, account.salt = srp.generate_account_data(nil, account.name, account.password)
  if not account.verifier then
    Log("login skipped: %s", select(2, srp.read_conf_info()) or "no account")
    return nil
  end
  local listener, err = socket.tcp()
  local ok = listener and listener:bind("127.0.0.1", 0) and listener:listen(1)
  if not ok then
    Log("login skipped: no loopback listener: %s", tostring(err))
    if listener then listener:close() end
    return nil
  end
  listener:settimeout(0)
  local _, port = listener:getsockname()
  local login = { listener = listener, result = {}, frames = 0, selects = 0, ready = 0 }
  login.tasks = SrpLogin.Tasks(listener, account, login.result)
  Log("login: server on 127.0.0.1:%d, client connecting", port)
  return login
end

local function ReportLogin(login)
  local r = login.result
  if r.serverKey and r.serverKey == r.clientKey and r.serverOk and r.clientOk then
    Log("login ok: keys match (%d frames)", login.frames)
  else
    Log("login failed: account set %s, server proof %s, client proof %s", tostring(r.accountSet),
        tostring(r.serverOk), tostring(r.clientOk))
  end
end

-- Steps both coroutines, then polls their sockets without waiting; true
-- once the login has ended.
local function StepLogin(login)
  login.frames = login.frames + 1
  local reads, writes = SrpLogin.Step(login.tasks)
  if not reads then
    Log("login failed: %s", writes)
    return true
  end
  if #reads + #writes == 0 then
    Log("select: socket.select_ms polled the login's sockets %d times, %d found ready", login.selects, login.ready)
    ReportLogin(login)
    return true
  end
  local ready_reads, ready_writes = socket.select_ms(reads, writes, 0)
  login.selects = login.selects + 1
  login.ready = login.ready + #(ready_reads or {}) + #(ready_writes or {})
  return false
end

local function LogInertServices()
  local deleted, code = XPlayerIsContentDeleted()
  Log("XPlayerIsContentDeleted() = %s, %s", tostring(deleted), tostring(code))
  Log("xlast.Query_Friends = %s", tostring(xlast.Query_Friends))
end

-- The web part: a download of motd.txt into memory, then a form post to /echo.
local function WebSteps(server)
  local steps = {}
  steps[1] = function()
    Log("web: DownloadBeginMemory(%s/motd.txt) = %s", server, tostring(DownloadBeginMemory(server .. "/motd.txt", 65536)))
    return true
  end
  steps[2] = function()
    local running, failed = DownloadStatus()
    if running then return false end
    local size = DownloadSize()
    local text = DownloadEndMemory()
    if failed or not text then
      Log("web: motd.txt download failed")
    else
      Log("web: motd.txt downloaded, %d bytes: %s", size, text:match("[^\n]*"))
    end
    return true
  end
  steps[3] = function()
    local fields = { greeting = "hello from Verdano", frame = tostring(GetFrameNo()) }
    Log("web: PostBegin(%s/echo) = %s", server, tostring(PostBegin(server .. "/echo", fields, {}, {}, 4096, 0, "text/plain")))
    return true
  end
  steps[4] = function()
    local running, failed = PostStatus()
    if running then return false end
    local status, text = PostHTTPStatus()
    Log("web: /echo answered %d bytes, HTTP status %d %s%s", #PostBuffer(), status, tostring(text),
        failed and " (failed)" or "")
    PostEnd()
    return true
  end
  return steps
end

local online = {}
local started, login, web, web_step = false, nil, nil, 1

-- Starts the scenario; its steps run on the frames from then on.
function online.Start()
  if started then
    return
  end
  started = true
  local port = GetAppCmdLine():match("%-webport%s+(%d+)")
  if port then
    web = WebSteps("http://127.0.0.1:" .. port)
    frames.Hold("web", true)
  else
    Log("web: no -webport on the command line, web requests skipped")
  end
  frames.Hold("login", true)
  LogInertServices()
end

-- True once the login has ended and the web requests are answered.
function online.IsDone()
  return started and login == false and web == nil
end

frames.OnFrame(function()
  if not started then
    return
  end
  if login == nil then
    login = StartLogin() or false
    if not login then frames.Hold("login", false) end
  elseif login and StepLogin(login) then
    login.listener:close()
    login = false
    frames.Hold("login", false)
  end
  if web and web[web_step]() then
    web_step = web_step + 1
    if not web[web_step] then
      web = nil
      frames.Hold("web", false)
    end
  end
end)

return online
