-- Sends the requests of one benchmark path: one body per line of a file,
-- taken in turn (each thread starts at its own place), so a path can spread
-- over many sessions or users. An empty file, or none, sends a bodiless GET.
--
--   wrk ... -s bodies.lua URL -- BODIES_FILE [OFFSET]
--
-- At the end the latency percentiles and counts go to the file named by
-- BENCH_WRK_OUT as one JSON object, for the harness to read.

local threads = {}
local counter = 0

function setup(thread)
  thread:set("thread_number", counter)
  counter = counter + 1
  table.insert(threads, thread)
end

local requests = {}
local next_request = 1

function init(args)
  local file = args[1]
  local offset = tonumber(args[2] or "0") or 0
  local path = wrk.path
  local headers = { ["Content-Type"] = "application/json" }
  if file and file ~= "" then
    local f = io.open(file, "r")
    if f then
      for line in f:lines() do
        if line ~= "" then
          table.insert(requests, wrk.format("POST", path, headers, line))
        end
      end
      f:close()
    end
  end
  if #requests == 0 then
    table.insert(requests, wrk.format("GET", path))
  end
  -- Threads start far apart so that no two send the same body together.
  local spread = math.floor(#requests / 8) + 1
  next_request = ((offset + thread_number * spread) % #requests) + 1
end

function request()
  local r = requests[next_request]
  next_request = next_request + 1
  if next_request > #requests then next_request = 1 end
  return r
end

function done(summary, latency, requests_made)
  local out = os.getenv("BENCH_WRK_OUT")
  if not out then return end
  local f = io.open(out, "w")
  local e = summary.errors
  f:write(string.format(
    '{"requests":%d,"duration_us":%d,"bytes":%d,"p50_us":%d,"p90_us":%d,"p99_us":%d,"max_us":%d,' ..
    '"mean_us":%.1f,"connect_errors":%d,"read_errors":%d,"write_errors":%d,"status_errors":%d,"timeouts":%d}\n',
    summary.requests, summary.duration, summary.bytes,
    latency:percentile(50), latency:percentile(90), latency:percentile(99), latency.max, latency.mean,
    e.connect, e.read, e.write, e.status, e.timeout))
  f:close()
end
