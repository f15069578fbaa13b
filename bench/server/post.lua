-- wrk script: every connection alternates HELLO (a session id of its own)
-- and POLL (a room token drawn from the file given after "--"); a second
-- argument "hello" or "poll" sends only that one.
local tokens = {}
local session
local verbs = "both"

local function hex(n)
  local parts = {}
  for i = 1, n do parts[i] = string.format("%04x", math.random(0, 65535)) end
  return table.concat(parts)
end

function init(args)
  verbs = args[2] or "both"
  if args[1] then
    for line in io.lines(args[1]) do
      if #line > 0 then tokens[#tokens + 1] = line end
    end
  end
  math.randomseed(os.time() + math.floor(os.clock() * 1000000))
  session = hex(8)
  counter = 0
end

function request()
  counter = counter + 1
  local body
  local hello
  if verbs == "hello" or #tokens == 0 then
    hello = true
  elseif verbs == "poll" then
    hello = false
  else
    hello = counter % 2 == 1
  end
  if hello then
    body = "HELLO " .. session .. " 0.28.8"
  else
    body = "POLL " .. tokens[math.random(#tokens)]
  end
  return wrk.format("POST", "/varnstar/v1", {["Content-Type"] = "text/plain"}, body)
end
