-- wrk script: SCORE writes, each from a pilot key of its own, so that every
-- request is a new row and no per-key limit applies (the run raises the
-- per-address limit on new pilots). Turns from 20: no universe 1 win is faster.
local function hex(n)
  local parts = {}
  for i = 1, n do parts[i] = string.format("%04x", math.random(0, 65535)) end
  return table.concat(parts)
end

function init(args)
  math.randomseed(os.time() + math.floor(os.clock() * 1000000))
end

function request()
  local body = "SCORE " .. hex(8) .. " 1 0 " .. math.random(1, 10) .. " " .. math.random(20, 500) .. " " ..
               math.random(0, 99)
  return wrk.format("POST", "/varnstar/v1", {["Content-Type"] = "text/plain"}, body)
end
