-- An SRP login over loopback TCP between a server and a client coroutine
-- that speak lines of hexadecimal text. Used by the demo's online scenario
-- and by the engine's tests; the caller waits on the sockets (socket.select_ms).
local socket = require("socket.core")
local login = {}

local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local function unhex(h)
  return (h:gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end

local function words(line)
  local t = {}
  for w in line:gmatch("%S+") do t[#t + 1] = unhex(w) end
  return t
end

-- Each coroutine yields the socket it waits on, and true to wait for
-- writing; it yields false and a text when it fails (the engine's error()
-- and assert() only report), and is not resumed again.
local function Fail(text)
  coroutine.yield(false, text)
end

local function receive(sock)
  local got = ""
  while true do
    local line, err, partial = sock:receive("*l")
    if line then return got .. line end
    if err ~= "timeout" then Fail("receive: " .. err) end
    got = got .. partial
    coroutine.yield(sock)
  end
end

local function send(sock, line)
  local data, from = line .. "\n", 1
  while from <= #data do
    local last, err, partial = sock:send(data, from)
    if last then return end
    if err ~= "timeout" then Fail("send: " .. err) end
    from = partial + 1
    coroutine.yield(sock, true)
  end
end

local function Accept(listener)
  while true do
    local conn = listener:accept()
    if conn then
      conn:settimeout(0)
      return conn
    end
    coroutine.yield(listener)
  end
end

local function ServerSide(listener, account, result)
  local conn = Accept(listener)
  local ctx = srp.init_server()
  local name = receive(conn)
  result.accountSet = srp.set_account_data(ctx, name, account.verifier, account.salt)
  local B = srp.generate_keys(ctx)
  local N, g = srp.get_params(ctx)
  send(conn, hex(N) .. " " .. hex(g) .. " " .. hex(account.salt) .. " " .. hex(B))
  local reply = words(receive(conn))
  result.serverKey = srp.get_session_key(ctx, reply[1])
  result.serverOk = srp.verify_key(ctx, reply[2])
  send(conn, hex(srp.get_key_verifier(ctx) or "") .. " 00")
  srp.done_server(ctx)
  conn:close()
end

local function ClientSide(port, account, result)
  local conn = socket.tcp()
  conn:settimeout(2)
  local connected, err = conn:connect("127.0.0.1", port)
  if not connected then Fail("connect: " .. tostring(err)) end
  conn:settimeout(0)
  send(conn, account.name)
  local params = words(receive(conn))
  local ctx = srp.init_client()
  srp.set_username(ctx, account.name)
  srp.set_params(ctx, params[1], params[2], params[3])
  srp.set_password(ctx, account.password)
  local A = srp.generate_keys(ctx)
  result.clientKey = srp.get_session_key(ctx, params[4])
  send(conn, hex(A) .. " " .. hex(srp.get_key_verifier(ctx)))
  result.clientOk = srp.verify_key(ctx, words(receive(conn))[1] or "")
  srp.done_client(ctx)
  conn:close()
end

-- The server and client coroutines of a login to the listener (bound and
-- listening, not blocking). account: name, password, verifier, salt; the
-- keys and proofs of both sides land in result.
function login.Tasks(listener, account, result)
  local _, port = listener:getsockname()
  return {
    coroutine.create(function() ServerSide(listener, account, result) end),
    coroutine.create(function() ClientSide(port, account, result) end),
  }
end

-- Resumes each live coroutine once. Returns the sockets they wait on for
-- reading and for writing (both empty once the login has ended), or nil
-- and a text when one of them failed.
function login.Step(tasks)
  local reads, writes = {}, {}
  for _, co in ipairs(tasks) do
    if coroutine.status(co) ~= "dead" then
      local ok, sock, toWrite = coroutine.resume(co)
      if not ok or sock == false then
        return nil, tostring(ok and toWrite or sock)
      end
      if sock then table.insert(toWrite and writes or reads, sock) end
    end
  end
  return reads, writes
end

return login
